#pragma once
// A restore holding the database's gate in a second program, and what the
// program under test shows meanwhile: the waiting window (its text, once
// its progress has moved while the program waits) and the error dialog it
// shows when the wait ends unfinished (answered). For the GUI tests of a
// start that finds a restore finishing.
#include "app/ui/MessageDialogs.h"
#include "app/ui/RestoreWaitWindow.h"
#include "base/db/DatabaseGate.h"
#include "support/ModalHooks.h"
#include "support/PeerProcess.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>

#include <functional>

namespace qorv::test {

// The peer's side: closes the gate of the database `path` as a restore's
// last step does, says ready and holds it until told to go on.
inline bool holdGateAsARestore(const QString& path)
{
    QString error;
    DatabaseGate gate = DatabaseGate::close(path, 10000, &error);
    if (!gate.held())
        return false;
    peerReadyThenWait();
    return true;
}

struct RestoreWaitProbe {
    QString waitText;  // the waiting window's text, once seen
    QString message;   // the error dialog's text, once answered
    // Runs once the waiting window is up and its progress has moved.
    std::function<void()> onWaitSeen;

    void arm()
    {
        QTimer* timer = newModalHook();
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [this, timer] {
            if (waitText.isEmpty()) {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    auto* dlg = qobject_cast<TDlgEsperaRestauracion*>(w);
                    if (dlg && dlg->isVisible() && dlg->pbEspera->value() > 0) {
                        waitText = dlg->lblEspera->text();
                        if (onWaitSeen)
                            onWaitSeen();
                    }
                }
            }
            if (auto* error = qobject_cast<TDlgError*>(QApplication::activeModalWidget()); error && error->isVisible()) {
                message = error->Text->text();
                timer->stop();
                timer->deleteLater();
                error->lblAceptar->click();
            }
        });
        timer->start();
    }
};

} // namespace qorv::test
