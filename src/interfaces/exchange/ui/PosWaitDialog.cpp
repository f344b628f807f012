/*
 * Wraps the default point-of-sale runner so that waiting for the program shows a progress dialog
 * with a cancel button. The runner's callbacks share one state object: start resets it, the first
 * pause asks for the dialog, cancelled reads the flag and done closes the dialog. The wait may run
 * in a worker thread, so whatever touches a widget goes through onScreenThread().
 */
#include "interfaces/exchange/ui/PosWaitDialog.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

namespace qorv {

namespace {

// Runs `f` on the screen's thread: at once when called there, queued when
// the wait runs in the import's worker.
template <class F>
void onScreenThread(F f)
{
    // The queued call does not hold up the worker, so `f` must own what it uses; the callers
    // capture the shared state by value for that reason.
    if (QThread::currentThread() == qApp->thread())
        f();
    else
        QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection);
}

// What the wait's worker and the dialog on the screen share.
struct PosWaitShared {
    // Atomic because the dialog sets it on the screen's thread while the waiting thread reads it.
    std::atomic<bool> cancelled{false};
    bool shown = false; // the worker asked for the dialog
    QString program; // the program's file name, as started
    QPointer<QWidget> parent;
    QPointer<QProgressDialog> dialog; // on the screen's thread only
};

} // namespace

PosRunner posRunnerWithWaitDialog(QWidget* parent)
{
    PosRunner r = defaultPosRunner();
    auto shared = std::make_shared<PosWaitShared>();
    shared->parent = parent;
    // Copied before r.start is replaced; the new function calls this copy, not itself.
    auto start = r.start;
    r.start = [start, shared](const QString& program, const QStringList& arguments) {
        shared->program = QFileInfo(program).fileName();
        // Cleared at each start because the runner may be used again, and closing a
        // QProgressDialog also emits canceled().
        shared->cancelled = false;
        shared->shown = false;
        return start(program, arguments);
    };
    auto plain = r.pause;
    r.pause = [plain, shared] {
        if (!shared->shown) {
            shared->shown = true;
            // The text is put together on the waiting thread, so the dialog's code need not read
            // `program` from another thread.
            const QString text = QStringLiteral("Esperando a que termine ") + shared->program;
            onScreenThread([shared, text] {
                if (shared->dialog)
                    return;
                QWidget* owner = shared->parent ? shared->parent.data() : QApplication::activeWindow();
                // The range 0 to 0 gives a busy bar, as the program's running time is unknown.
                auto* d = new QProgressDialog(text, QStringLiteral("CANCELAR"), 0, 0, owner);
                d->setObjectName(QStringLiteral("DlgEsperaPrograma"));
                d->setWindowModality(Qt::ApplicationModal);
                d->setMinimumDuration(0);
                d->setAutoClose(false);
                d->setAutoReset(false);
                // The dialog deletes itself on closing; the QPointer then turns null, which the
                // checks here and in done rely on.
                d->setAttribute(Qt::WA_DeleteOnClose);
                QObject::connect(d, &QProgressDialog::canceled, d, [shared] { shared->cancelled = true; });
                // cancel() called on the dialog, not its button, says nothing:
                // the wait reads it here.
                auto* watch = new QTimer(d);
                QObject::connect(watch, &QTimer::timeout, d, [d, shared] {
                    if (d->wasCanceled())
                        shared->cancelled = true;
                });
                watch->start(100);
                shared->dialog = d;
                d->show();
            });
        }
        plain();
    };
    r.cancelled = [shared] { return shared->cancelled.load(); };
    r.done = [shared] {
        // Queued behind the request made by pause, so even a very short wait creates the dialog
        // before closing it.
        onScreenThread([shared] {
            if (shared->dialog)
                shared->dialog->close();
        });
    };
    return r;
}

PosWait EjecutarProgramaInterfaseConEspera(const PosSettings& settings, QWidget* parent, qint64* startedPid)
{
    PosRunner runner = posRunnerWithWaitDialog(parent);
    const PosWait w = EjecutarProgramaInterfase(settings, runner);
    // The id is read from the runner after the wait, which is why the runner is kept in a
    // variable.
    if (startedPid)
        *startedPid = runner.lastPid;
    return w;
}

PosImport ImportarVentasFarmaciaConEspera(TDM& dm, const PosSettings& settings, int idPaciente, const QString& desde,
                                          const QString& hasta, const QString& dni, QWidget* parent, qint64* startedPid)
{
    PosRunner runner = posRunnerWithWaitDialog(parent);
    PosImport r = ImportarVentasFarmacia(dm, settings, runner, idPaciente, desde, hasta, dni);
    if (startedPid)
        *startedPid = runner.lastPid;
    return r;
}

} // namespace qorv
