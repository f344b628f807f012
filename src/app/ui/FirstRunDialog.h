#pragma once
// The first-run dialog: on the first start of an installation the user picks
// the program's language and the pharmacy's country. Each choice is stored
// at once in the program's INI file; the language is also applied to the
// running program and sent to the dispenser.
#include "app/ui/QorvForm.h"

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;

namespace qorv {

class TDlgSelectLanguaje : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgSelectLanguaje(QWidget* parent = nullptr);

    QLabel* lblIdioma;
    QLabel* lblPais;
    QComboBox* cbIdioma;
    QComboBox* CblPais;
    QPushButton* Aceptar;
    bool SoloRegistro = false;
    int IDb = 0;

    // Sends a language index to the dispenser; its answer is not looked at.
    std::function<void(int language)> sendLanguageToMachine;

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void languageChosen(int entry);
    void countryChosen(int index);
    void continueClicked();
    bool anySelection() const;
    int m_languageEntry = -1; // the entry last taken
};

// The show routine of the start-up: logs ": BOOT: Execute_Registro_ini",
// shows the dialog modally with `saveCarDb` as its IDb. The country chosen,
// -1 when none was.
int ShowDlgSelectLanguaje(int saveCarDb, const std::function<void(int)>& sendLanguageToMachine);

} // namespace qorv
