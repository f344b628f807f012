/*
 * Shows a progress window while the gate reports a wait, driven by its calls to waitBegins,
 * stillWaiting and waitEnds. RestoreWaitWindow registers itself as the gate's view for its
 * lifetime and owns the dialog through a QPointer, which turns null once the dialog is deleted.
 * Calls from other threads return before touching a widget.
 */
#include "app/ui/RestoreWaitWindow.h"

#include "base/Language.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QVBoxLayout>

namespace qorv {

namespace {

bool onGuiThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Paints and runs timers; the user's input and the sockets wait until the
// database is open, so nothing of the program runs half started.
void keepPainting()
{
    // Input events left out here stay queued and are delivered by a later event loop pass.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
}

} // namespace

TDlgEsperaRestauracion::TDlgEsperaRestauracion(int limitMs, QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgEsperaRestauracion"));
    setWindowTitle(QApplication::applicationDisplayName());
    // It only tells: the program behind it waits, so it blocks nothing.
    setModal(false);
    lblEspera = namedWidget<QLabel>(this, "lblEspera");
    lblEspera->setText(Lng(QStringLiteral("MSG_ESPERA_RESTAURACION"),
                           QStringLiteral("OTRO PROGRAMA ESTA RESTAURANDO UNA COPIA DE LA BASE DE DATOS. "
                                          "EL PROGRAMA SE ABRIRA EN CUANTO TERMINE...")));
    lblEspera->setWordWrap(true);
    pbEspera = namedWidget<QProgressBar>(this, "pbEspera");
    // At least 1, because a range of 0 to 0 would turn the bar into a busy indicator.
    pbEspera->setRange(0, qMax(1, limitMs));
    pbEspera->setTextVisible(false);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(24, 20, 24, 18);
    v->addWidget(lblEspera);
    v->addWidget(pbEspera);
    setMinimumWidth(420);
    formCreated();
}

RestoreWaitWindow::RestoreWaitWindow()
{
    setGateWaitView(this);
}

RestoreWaitWindow::~RestoreWaitWindow()
{
    // Unregistered first, so the gate no longer holds this view while its window goes.
    setGateWaitView(nullptr);
    delete m_window;
}

void RestoreWaitWindow::waitBegins(int limitMs)
{
    if (!onGuiThread())
        return;
    // A wait that begins before the last one ended replaces its window.
    delete m_window;
    m_window = new TDlgEsperaRestauracion(limitMs);
    m_window->show();
    m_window->raise();
    keepPainting();
}

void RestoreWaitWindow::stillWaiting(int elapsedMs)
{
    if (!onGuiThread() || !m_window)
        return;
    // QProgressBar ignores values beyond its range: with a limit of 30000, an elapsed 30500 is
    // shown as 30000.
    m_window->pbEspera->setValue(qMin(elapsedMs, m_window->pbEspera->maximum()));
    keepPainting();
}

void RestoreWaitWindow::waitEnds()
{
    if (!onGuiThread())
        return;
    delete m_window;
}

} // namespace qorv

#include "moc_RestoreWaitWindow.cpp"
