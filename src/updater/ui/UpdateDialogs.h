#pragma once
// The updater's dialogs, both captioned "ACTUALIZACION DE SOFTWARE": the
// module grid TUMainUpdate of the development mode ("-TODO"), where each
// newer module is a row that can be unticked before INSTALAR, and the
// module list TUMain, which lists what is newer and installs all of it with
// ACEPTAR. Both download and apply on the user-interface thread; the
// downloads and the installer waits keep the dialog painting.
#include "app/ui/QorvForm.h"
#include "data/MemTable.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace qorv {

class TDMU;

namespace upd {
class PackageInstaller;
}

class UpdateDialogBase : public TQorvDlgForm {
    Q_OBJECT
public:
    QLabel* Image1;
    QLabel* Text;
    QLabel* Label4;
    QLabel* Servidor;
    QLabel* Lproceso;
    QProgressBar* Animate1;
    QProgressBar* PBProceso;
    QPushButton* lblAceptar;
    QPushButton* Label1;

    // The data module of host mode 1 (null in mode 2).
    void setDataModule(TDMU* dmu) { m_dmu = dmu; }
    // Tests replace the installer of the installer packages.
    void setInstaller(upd::PackageInstaller* installer) { m_installer = installer; }

Q_SIGNALS:
    // The list has been filled from the server (once, when first shown).
    void listLoaded();

protected:
    UpdateDialogBase(const char* name, const QString& acceptCaption, QWidget* parent);
    // Puts the list widget between the texts and the progress.
    void finishLayout(QWidget* list, QPushButton* extra);
    void showEvent(QShowEvent* event) override;
    virtual void LoadList() = 0;
    // Downloads; then applies when `apply`, telling the result.
    // `download` notes each package due that it did not keep.
    void install(const std::function<void(QStringList*)>& download, bool apply);

    TDMU* m_dmu = nullptr;
    upd::PackageInstaller* m_installer = nullptr;
    bool m_loaded = false;
};

class TUMainUpdate : public UpdateDialogBase {
    Q_OBJECT
public:
    explicit TUMainUpdate(QWidget* parent = nullptr);
    QTableWidget* DBGrid1;
    QPushButton* Label7;
    MemTable CDSUpdate;

    // Toggles Install of the row (a row that is not available stays).
    void toggleRow(int row);

protected:
    void LoadList() override;

private:
    void showRows();
    bool m_syncing = false;
};

class TUMain : public UpdateDialogBase {
    Q_OBJECT
public:
    explicit TUMain(QWidget* parent = nullptr);
    QListWidget* ListBox1;

protected:
    void LoadList() override;
};

// Create the dialog with the result preset to "cancel"; modal: show it and
// answer its result; otherwise show it and answer the preset result.
int ShowUpdateGrid(bool modal, TDMU* dmu = nullptr);
int ShowUpdateList(bool modal, TDMU* dmu = nullptr);

} // namespace qorv
