#pragma once
// The window a program shows while it waits at the database's gate for a
// restore another program is finishing: what is under way, in the user's
// language, and how much of the longest wait has passed. The screen keeps
// being painted meanwhile; the user's clicks and keys wait, so nothing
// else of the program runs before the database is open.
#include "app/ui/QorvForm.h"
#include "base/db/DatabaseGate.h"

#include <QPointer>

class QLabel;
class QProgressBar;

namespace qorv {

class TDlgEsperaRestauracion : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgEsperaRestauracion(int limitMs, QWidget* parent = nullptr);
    QLabel* lblEspera;
    QProgressBar* pbEspera;
};

// Shows the window for every wait at the gate of this program's GUI thread
// for as long as it lives (a wait on another thread shows nothing).
class RestoreWaitWindow : public GateWaitView {
public:
    RestoreWaitWindow();
    ~RestoreWaitWindow() override;
    RestoreWaitWindow(const RestoreWaitWindow&) = delete;
    RestoreWaitWindow& operator=(const RestoreWaitWindow&) = delete;

    void waitBegins(int limitMs) override;
    void stillWaiting(int elapsedMs) override;
    void waitEnds() override;

private:
    QPointer<TDlgEsperaRestauracion> m_window;
};

} // namespace qorv
