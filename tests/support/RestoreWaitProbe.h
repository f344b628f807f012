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

struct RestoreWaitProbe : QObject {
    QString waitText; // the waiting window's text, once seen
    QString message; // the error dialog's text, once answered
    // Runs once the waiting window is up and its progress has moved.
    std::function<void()> onWaitSeen;

    void arm()
    {
        // The first window a test program shows loads its fonts and style;
        // on a busy machine that alone can take the whole wait. Shown once
        // here, the program's window then comes at once.
        {
            TDlgEsperaRestauracion warm(1000);
            warm.show();
            QApplication::processEvents();
        }
        // The progress is read as the program sets it, not by a timer that
        // the program's wait may never let run.
        qApp->installEventFilter(this);
        QTimer* timer = newModalHook();
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [this, timer] {
            if (auto* error = qobject_cast<TDlgError*>(QApplication::activeModalWidget());
                error && error->isVisible()) {
                message = error->Text->text();
                timer->stop();
                timer->deleteLater();
                error->lblAceptar->click();
            }
        });
        timer->start();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* dlg = qobject_cast<TDlgEsperaRestauracion*>(watched))
                QObject::connect(dlg->pbEspera, &QProgressBar::valueChanged, this, [this, dlg](int value) {
                    if (value > 0 && waitText.isEmpty()) {
                        waitText = dlg->lblEspera->text();
                        if (onWaitSeen)
                            onWaitSeen();
                    }
                });
        return false;
    }
};

} // namespace qorv::test
