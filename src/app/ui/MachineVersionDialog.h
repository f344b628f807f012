#pragma once
// The machine software version dialog ("CONFIRMACIONES"): shown at start-up
// when the machine runs software below version 3. "CONTINUAR" waits for the
// machine to be idle, fetches the 3.1 package from the update server,
// uploads it and waits for the machine to report the new version; every
// wait is bounded and "CANCELAR" ends it.
#include "app/ui/QorvForm.h"
#include "settings/UpdateCheck.h"
#include "settings/UpdateCheckMachine.h"

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qorv {

class TDlgNewMquinaVersion : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgNewMquinaVersion(MachineSoftwareService& service, QWidget* parent = nullptr);
    ~TDlgNewMquinaVersion() override;

    QString Msg;
    int version = 3;

    QPushButton* btnAceptar;
    QPushButton* lblAceptar;
    QPushButton* btnCancelar;
    QPushButton* Label1;
    QLabel* Text;
    QLabel* Text2;
    QProgressBar* ProgressBar1;

    // The procedure behind "CONTINUAR" (tests replace its download and
    // shorten its bounds).
    MachineVersionUpgrade& upgrade() { return *m_upgrade; }
    bool running() const { return m_running; }

public Q_SLOTS:
    void continuar();
    void cancelar();
    void reject() override; // Escape and the window's close button: "CANCELAR"

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Prompter;
    std::unique_ptr<Prompter> m_prompter;
    std::unique_ptr<MachineVersionUpgrade> m_upgrade;
    bool m_running = false;
    bool m_cancelled = false;
};

// Creates the dialog with the message and shows it: modally (freed
// afterwards, returns its result) or without waiting (freed when closed,
// returns 0).
int MostrarCambioVersionMaquina(const QString& message, bool modal, MachineSoftwareService& service);

// The update routines' prompter for the running program: the common message
// dialogs, and waits that show a small window with "CANCELAR".
class DialogUpdatePrompter : public UpdatePrompter {
public:
    DialogUpdatePrompter();
    ~DialogUpdatePrompter() override;
    void message(const QString& text) override;
    void error(const QString& text) override;
    bool confirm(const QString& text) override;
    bool confirmContinue(const QString& text) override;
    void notice(const QString& text) override;
    bool pause(int ms) override;

private:
    class WaitWindow;
    std::unique_ptr<WaitWindow> m_wait;
};

} // namespace qorv
