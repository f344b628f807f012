/*
 * Puts a downloaded updater in place and decides at start-up whether to launch it. Both jobs first
 * wait, up to a bound, for another process to end, and give up the step rather than block the
 * start-up. The daily check runs from the pending test through the go-ahead decision to the
 * process start, and records the day only after that start succeeded. Process access, the clock
 * and the prompter come in through structs, so the flow can run without real processes.
 */
#include "settings/UpdaterLaunch.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "settings/Settings.h"
#include "settings/UpdateCheck.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

namespace qorv {

QString updaterFileName()
{
    return QStringLiteral("update.exe");
}
QString updaterReplacementName()
{
    return QStringLiteral("UPDATE.UPD");
}
QString companionProgramName()
{
    return QStringLiteral("Vordisk.exe");
}

// Language 0, country "34" and host mode 1 with an empty switch give "-p 0  34 1". The two blanks
// before the country are part of the format.
QString updaterArgumentLine(const QString& switchArg, int languageIndex, const QString& country, int hostMode)
{
    const QString sw = switchArg.isEmpty() ? QStringLiteral("-p") : switchArg;
    return sw + QLatin1Char(' ') + QString::number(languageIndex) + QStringLiteral("  ") + country + QLatin1Char(' ')
        + QString::number(hostMode);
}

int updaterHostMode()
{
    return EsEjecutablePrincipal() ? 1 : 2;
}

ProcessWait defaultProcessWait()
{
    ProcessWait w;
    w.running = [](const QString& name) { return ProcesoEnEjecucion(name); };
    w.sleep = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
    return w;
}

// A process that is not running returns true at once, without a sleep, and so does an empty
// `running`. With the defaults, 600 pauses of 500 ms reach the limit of 300000 ms. `pauseMs` must
// be positive, or the count never gets there.
bool waitWhileRunning(const QString& exeName, const ProcessWait& wait)
{
    int waited = 0;
    while (wait.running && wait.running(exeName)) {
        if (waited >= wait.limitMs) {
            LogWrite(QStringLiteral(": BOOT: ") + exeName
                     + QStringLiteral(" still running, step left for the next start"));
            return false;
        }
        if (wait.sleep)
            wait.sleep(wait.pauseMs);
        waited += wait.pauseMs;
    }
    return true;
}

UpdaterSwap swapUpdaterReplacement(const ProcessWait& wait)
{
    const QString replacement = programFile(updaterReplacementName());
    if (!QFileInfo(replacement).isFile())
        return UpdaterSwap::NothingToSwap;
    if (!waitWhileRunning(updaterFileName(), wait))
        return UpdaterSwap::StillRunning;

    const QString target = siblingProgram(updaterFileName());
    const QString staged = target + QStringLiteral(".new");
    // QFile::copy() does not overwrite, so a staged file left by an interrupted run would make
    // every later copy fail.
    QFile::remove(staged);
    bool ok = QFile::copy(replacement, staged);
    if (ok) {
        // The copy takes over the permissions of UPDATE.UPD, which need not include execution; the
        // bits are added before the rename so that the updater is startable from the moment it
        // appears.
        QFile::setPermissions(staged,
                              QFile::permissions(staged) | QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner
                                  | QFile::ExeGroup | QFile::ReadGroup);
        // rename() replaces the old updater in one step.
        ok = std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(target).constData()) == 0;
    }
    if (!ok) {
        QFile::remove(staged);
        LogWrite(QStringLiteral(": F_ERROR: the new updater could not be put in place: ") + target);
        return UpdaterSwap::Failed;
    }
    // Deleted only after the rename succeeded. On the failure path above it stays, and the next
    // start can try the swap again.
    QFile::remove(replacement);
    LogWrite(QStringLiteral(": BOOT: updater replaced from ") + updaterReplacementName());
    return UpdaterSwap::Swapped;
}

// `pending` is tested first, so the user is never asked about an update that does not exist.
// Without an `askUser`, a later start on the same day counts as a refusal.
bool dailyUpdateGoAhead(const QString& lastView, const QDate& today, bool pending, const std::function<bool()>& askUser)
{
    if (!pending)
        return false;
    const bool firstStartToday = today.toString(QStringLiteral("yyyyMMdd")) != lastView;
    if (firstStartToday)
        return true;
    return askUser && askUser();
}

bool runDailyUpdateCheck(const DailyUpdateCheck& check)
{
    const QString lastView = inikeys::LastView.read();
    // Taken once, so the day compared and the day recorded are the same even when the waits run
    // past midnight.
    const QDate today = check.today.isValid() ? check.today : QDate::currentDate();
    UpdatePrompter& ui = check.prompter ? *check.prompter : logOnlyUpdatePrompter();
    // ProcesarFicheroUpdate chooses the server itself.
    const bool pending = check.pending ? check.pending() : ProcesarFicheroUpdate(ownIniPath(), ui);

    const bool goAhead = dailyUpdateGoAhead(lastView, today, pending, [&ui] {
        return ui.confirm(
            Lng(QStringLiteral("QST_ACTUALIZAR_UPD"), QStringLiteral("ACTUALIZACION PENDIENTE ¿QUIERES ACTUALIZAR?")));
    });
    if (!goAhead)
        return false;

    const QString updater = siblingProgram(updaterFileName());
    if (!QFileInfo(updater).isFile()) {
        LogWrite(QStringLiteral(": BOOT: update pending but no updater in the program folder"));
        return false;
    }
    if (!waitWhileRunning(companionProgramName(), check.wait))
        return false;

    const QString arguments = updaterArgumentLine(check.switchArg.isEmpty() ? updaterSwitch() : check.switchArg,
                                                  check.languageIndex, check.country, updaterHostMode());
    bool started = false;
    // Both ways of starting end in one flag: the replaceable starter returns false, while
    // EjecutarProceso reports failure by throwing ProcessStartError.
    if (check.start) {
        started = check.start(updater, arguments);
    } else {
        try {
            EjecutarProceso(updater, arguments, false);
            started = true;
        } catch (const ProcessStartError&) {
            started = false;
        }
    }
    if (!started) {
        // The start-up goes on with the installed version; tomorrow's first
        // start tries again.
        ui.error(QStringLiteral("No se puede inicializar la aplicacion") + QStringLiteral(" ") + updater);
        return false;
    }
    LogWrite(QStringLiteral(": BOOT: updater started: ") + arguments);
    // The earlier returns leave LastView untouched, so a refused, postponed or failed start does
    // not use up the day's start without a question.
    inikeys::LastView.write(today.toString(QStringLiteral("yyyyMMdd")));
    return true;
}

} // namespace qorv
