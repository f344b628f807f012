/*
 * Compares the machine's software version with a threshold and, when it is lower, carries a
 * package from the update server to the machine. The start-up check and the procedure are separate
 * entries: the check asks the user and hands a message to a callback, while run() reads the
 * version again and decides for itself. Steps and waits share one cancel flag, set by cancel() or
 * by a pause that returns false, and run() lets it override the steps' result. The flag is a plain
 * bool, so cancel() belongs on the thread that runs the procedure.
 */
#include "settings/UpdateCheckMachine.h"

#include "base/Language.h"
#include "base/Log.h"
#include "settings/Settings.h"
#include "settings/UpdateCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>

namespace qorv {

QString machineVersionText(double version)
{
    // The C locale keeps the decimal separator a point whatever the user's language, which the
    // test below relies on. Twelve significant digits hide binary rounding: 3.1 gives "3.1", while
    // 1 gives "1" and then "1.0".
    QString text = QLocale::c().toString(version, 'g', 12);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString machineUploadPassword(const MachineSoftwareService& service)
{
    const QString paso = inikeys::WorkshopPassword.read();
    return paso.isEmpty() ? service.defaultMaintenancePassword() : paso;
}

QString machineUpgradePackageName()
{
    return QStringLiteral("Qorv_Version_1833.tar.gz");
}
QString machineUpgradeVersionShown()
{
    return QStringLiteral(" 3.1");
}

bool ComprobarVersionMaquinaInicio(MachineSoftwareService& service, UpdatePrompter& ui,
                                   const std::function<void(const QString& message)>& showDialog)
{
    const double v = service.machineSoftwareVersion();
    // Zero means that no machine answered, so an unknown version is never taken for an old one.
    // With the threshold at 3.0, 2.5 goes on to the question and 3.0 stops here.
    if (v == 0 || v >= kMachineVersionThreshold)
        return false;
    const QString question = Lng(QStringLiteral("MSG_PETICION_CAMBIO_VERSION_MAQUINA"),
                                 QStringLiteral("SE REQUIERE CAMBIO DE VERSION SOFTWARE DE MAQUINA."))
        + QStringLiteral("\n\r") + Lng(QStringLiteral("QST_QUIERE_CONTINUAR"), QStringLiteral("¿QUIERE CONTINUAR?"));
    if (!ui.confirmContinue(question))
        return false;
    const QString message = Lng(QStringLiteral("MSG_VERSION_MAQUINA_INSTALADA"),
                                QStringLiteral("LA VERSION DE SOFTWARE MAQUINA INSTALADA ES :"))
        + QStringLiteral("  ") + machineVersionText(v);
    LogWrite(QStringLiteral(": MAQ: machine software ") + machineVersionText(v)
             + QStringLiteral(" below 3, update offered"));
    if (showDialog)
        showDialog(message);
    return true;
}

MachineVersionUpgrade::MachineVersionUpgrade(MachineSoftwareService& service, UpdatePrompter& ui)
    : download([&ui](const QString& name, const QString& target) { return DescargarDelServidor(name, target, ui); })
    , m_service(service)
    , m_ui(ui)
{
}

// `stop` is written only when the result is false. The bound adds up the requested pauses, not the
// time spent inside `done` or the prompter: with the defaults it is reached after 900 pauses of
// 1000 ms, and `done` is asked once more before giving up.
bool MachineVersionUpgrade::waitFor(const std::function<bool()>& done, Result* stop)
{
    int waited = 0;
    while (!done()) {
        if (m_cancel) {
            *stop = Result::Cancelled;
            return false;
        }
        if (waited >= waitLimitMs) {
            LogWrite(QStringLiteral(": MAQ: machine software update: no answer from the machine in time"));
            m_ui.error(Lng(QStringLiteral("ERR_MAQUINA_SIN_RESPUESTA"),
                           QStringLiteral("LA MAQUINA NO RESPONDE. COMPRUEBE LA MAQUINA Y VUELVA A INTENTARLO")));
            *stop = Result::StayOpen;
            return false;
        }
        // A pause that returns false counts as a cancel request. The flag is acted on at the next
        // turn, after `done` has been asked again.
        if (!m_ui.pause(pollMs))
            m_cancel = true;
        waited += pollMs;
    }
    return true;
}

MachineVersionUpgrade::Result MachineVersionUpgrade::run()
{
    // Cleared here so that a retry from the open dialog does not inherit the last cancel; a
    // request made before run() is therefore dropped.
    m_cancel = false;
    const Result result = runSteps();
    // CANCELAR may come while a step runs its own event loop (download,
    // upload, a message): once pressed, the dialog closes with Cancel
    // however the procedure ended, never waits for a second press.
    return m_cancel ? Result::Cancelled : result;
}

MachineVersionUpgrade::Result MachineVersionUpgrade::runSteps()
{
    const QString password = machineUploadPassword(m_service);
    const double a = m_service.machineSoftwareVersion();
    if (a == 0)
        return Result::StayOpen;
    if (a >= kMachineVersionThreshold)
        return Result::Accepted;

    if (onProgress)
        onProgress(Lng(QStringLiteral("MSG_ACTUALIZANDO_A_VERSION"), QStringLiteral("ACTUALIZANDO A LA VERSION :"))
                   + machineUpgradeVersionShown());

    Result stop = Result::StayOpen;
    // The message is shown once, then the wait goes on by itself: the user can make the machine
    // ready without starting the procedure again.
    if (!m_service.machineWaiting()) {
        m_ui.error(Lng(QStringLiteral("ERR_MAQUINA_ESPERA"),
                       QStringLiteral("NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA EN ESPERA")));
        if (!waitFor([this] { return m_service.machineWaiting(); }, &stop))
            return stop;
    }

    const QString name = machineUpgradePackageName();
    const QString package = QDir(updateWorkFolder()).filePath(name);
    bool fetched = false;
    {
        // CANCELAR ends the request in flight: servers that never answer
        // do not hold the dialog open.
        const DownloadCancel cancelRequest([this] { return m_cancel; });
        // An empty `download` counts as a failed fetch instead of throwing on the call.
        fetched = download && download(name, package);
    }
    if (m_cancel) {
        // The user asked to stop: what arrived is neither checked, nor
        // sent, nor reported.
        QFile::remove(package);
        LogWrite(QStringLiteral(": MAQ: machine software download cancelled by the user, nothing sent"));
        return Result::Cancelled;
    }
    if (!fetched) {
        // Nothing reached the machine: waiting for a new version would
        // only end by cancelling, so say why and let the user retry.
        QFile::remove(package);
        m_ui.error(Lng(QStringLiteral("ERR_ACT_MAQUINA_DESCARGA"),
                       QStringLiteral("NO SE HA PODIDO DESCARGAR EL SOFTWARE DE MAQUINA "))
                   + QLatin1Char(' ') + name);
        return Result::StayOpen;
    }
    // A download can report success and still leave an empty or absent file, which must not reach
    // the machine.
    if (TamanoFichero(package) <= 0) {
        m_ui.error(Lng(QStringLiteral("ERR_ACT_MAQUINA_FILESIZE_CERO"),
                       QStringLiteral("ACTUALIZACION IMPOSIBLE, PROBLEMAS DESCARGA DE FICHERO "))
                   + QLatin1Char(' ') + name);
        QFile::remove(package);
        return Result::StayOpen;
    }
    // The copy blocks this thread: each look at the cancel request first
    // lets the user's CANCELAR through.
    const bool installing = m_service.installPackage(package, password, [this] {
        QCoreApplication::processEvents();
        return m_cancel;
    });
    // Deleted whatever the copy gave, so a retry downloads the package afresh. The cancel flag is
    // looked at before `installing`, since a cancelled copy also reports false.
    QFile::remove(package);
    if (m_cancel)
        return Result::Cancelled;
    if (!installing)
        return Result::StayOpen;

    // The new version is awaited before the idle state, because the machine may still report
    // itself waiting just after the order. A reading of 0 while it does not answer is below 3.0
    // and simply keeps the poll going. Each of the two waits has its own full bound.
    if (!waitFor([this] { return m_service.machineSoftwareVersion() >= kMachineVersionThreshold; }, &stop))
        return stop;
    if (!waitFor([this] { return m_service.machineWaiting(); }, &stop))
        return stop;
    LogWrite(QStringLiteral(": MAQ: machine software updated to ")
             + machineVersionText(m_service.machineSoftwareVersion()));
    return Result::Accepted;
}

} // namespace qorv
