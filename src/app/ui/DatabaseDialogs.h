#pragma once
// The database dialogs of the settings screen: where the main database
// lives (beside the program or in a mounted network folder), the restore of
// a backup copy, and the viewer of the version notes. A location change or
// a restore takes effect at the next start: the program ends after it.
#include "app/ui/QorvForm.h"

#include <functional>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QGroupBox;

namespace qorv {

class TDM;

// Ends the program after a location change or a restore (the application
// quits); tests replace it.
void setProgramEnd(std::function<void()> end);

class TDlgSelectNetwork : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgSelectNetwork(TDM* dm, QWidget* parent = nullptr);

    QLabel* lbd;
    QRadioButton* Local;
    QRadioButton* Red;
    QGroupBox* PRed;
    QRadioButton* NoExiste;
    QRadioButton* Existe;
    QPushButton* Conectar;
    QPushButton* Continuar;
    bool HayCambio = false;

    // The folder or file choosers (tests answer them).
    std::function<QString()> chooseFolder;
    std::function<QString()> chooseFile;

    // Outside translation mode the dialog closes only while connected: a
    // link file, or the database the program has open.
    void done(int result) override;

public Q_SLOTS:
    // Connects as chosen, then tests the link the next start will open.
    void ConectarClick();
    void ContinuarClick();

private:
    // False when the choice was refused (and said so) or cancelled.
    bool connectChosen();
    bool linkTo(const QString& database);
    bool testLink();
    bool mayClose();

    TDM* m_dm;
};

void ShowDlgSelectNetwork(TDM* dm);

class TDlgBackupRestaurar : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgBackupRestaurar(TDM* dm, QWidget* parent = nullptr);

    QListWidget* ListBox1;
    QPushButton* Restaurar;

    // Lists the copies of the backup folder beside the main database.
    void CargarCopias();

public Q_SLOTS:
    void RestaurarClick();

private:
    TDM* m_dm;
    QString m_folder;
};

void ShowDlgBackupRestaurar(TDM* dm);

} // namespace qorv
