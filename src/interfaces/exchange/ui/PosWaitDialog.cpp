#include "interfaces/exchange/ui/PosWaitDialog.h"

#include <QApplication>
#include <QFileInfo>
#include <QProgressDialog>

#include <memory>

namespace qorv {

namespace {

// A runner whose wait shows `dialog` after the first step and ends when its
// cancel is pressed.
PosRunner posRunnerShowing(QProgressDialog& dialog)
{
    PosRunner r = defaultPosRunner();
    auto plain = r.pause;
    r.pause = [&dialog, plain] {
        if (!dialog.isVisible())
            dialog.show();
        plain();
    };
    r.cancelled = [&dialog] { return dialog.wasCanceled(); };
    return r;
}

std::unique_ptr<QProgressDialog> posDialog(const PosSettings& s, QWidget* parent)
{
    auto dialog = std::make_unique<QProgressDialog>(QStringLiteral("Esperando a que termine ") + QFileInfo(s.runprog).fileName(),
                                                    QStringLiteral("CANCELAR"), 0, 0, parent ? parent : QApplication::activeWindow());
    dialog->setObjectName(QStringLiteral("DlgEsperaPrograma"));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setMinimumDuration(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->hide();
    return dialog;
}

} // namespace

PosWait EjecutarProgramaInterfaseConEspera(const PosSettings& settings, QWidget* parent, qint64* startedPid)
{
    auto dialog = posDialog(settings, parent);
    PosRunner runner = posRunnerShowing(*dialog);
    const PosWait w = EjecutarProgramaInterfase(settings, runner);
    if (startedPid)
        *startedPid = runner.lastPid;
    return w;
}

PosImport ImportarVentasFarmaciaConEspera(TDM& dm, const PosSettings& settings, int idPaciente, const QString& desde,
                                          const QString& hasta, const QString& dni, QWidget* parent, qint64* startedPid)
{
    auto dialog = posDialog(settings, parent);
    PosRunner runner = posRunnerShowing(*dialog);
    PosImport r = ImportarVentasFarmacia(dm, settings, runner, idPaciente, desde, hasta, dni);
    if (startedPid)
        *startedPid = runner.lastPid;
    return r;
}

} // namespace qorv
