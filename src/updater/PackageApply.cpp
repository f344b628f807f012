/*
 * Walks the update folder in name order and hands each package to the action that its module name
 * selects. An action does its work, deletes the package and then records the version, so a package
 * whose work failed keeps its file and gets no record. Database and catalogue versions go to the
 * INI file that installedVersionsIni gives, the others to the host's own. Files bound for the
 * program folder, the installer included, pass through copyInPlace. The first known package that
 * fails ends the walk.
 */
#include "updater/PackageApply.h"

#include "base/IniFile.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/SharedChecks.h"
#include "updater/DatabaseUpdate.h"
#include "updater/PackageActions.h"
#include "updater/UpdateServer.h"
#include "updater/UpdaterState.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace qorv::upd {

namespace {
const QString kVersion = QStringLiteral("VERSION");

// A failed write is logged here with the key and the file, so the callers only have to return
// false.
bool record(const QString& ini, const QString& key, const QString& version)
{
    if (!IniFile(ini).writeString(kVersion, key, version)) {
        LogWrite(QStringLiteral(": UPD: version of ") + key + QStringLiteral(" could not be recorded in ") + ini);
        return false;
    }
    return true;
}

// Copies the package over `target` through a file beside it, so a failed
// copy never leaves half a file under the final name.
bool copyInPlace(const QString& package, const QString& target, QFile::Permissions permissions = {})
{
    const QString staged = target + QStringLiteral(".new");
    // QFile::copy does not overwrite: a staged file left by an interrupted run would otherwise
    // make the next copy fail.
    QFile::remove(staged);
    if (!QFile::copy(package, staged)) {
        QFile::remove(staged);
        return false;
    }
    // Set on the staged file, before the rename, so the target has its permissions from the moment
    // it appears under its final name. The default, no flags, leaves those of the copy alone.
    if (permissions.toInt() != 0)
        QFile::setPermissions(staged, permissions);
    // QFile::rename does not replace an existing file, so the old target has to go first. By now
    // the staged copy is complete.
    QFile::remove(target);
    if (!QFile::rename(staged, target)) {
        QFile::remove(staged);
        return false;
    }
    return true;
}

bool failed(const QString& key, const QString& version, const QString& why)
{
    LogWrite(QStringLiteral(": UPD: ERROR Instalacion ") + key + QStringLiteral(" version ") + version
             + QStringLiteral(": ") + why);
    return false;
}
} // namespace

int SetupInstaller::install(const QString& package, QString* error)
{
    const QString setup = QDir(programFolder()).filePath(platformProgramName(QStringLiteral("Setup.exe")));
    if (!copyInPlace(package, setup, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        if (error)
            *error = QStringLiteral("the installer could not be copied to ") + setup;
        return -1;
    }
    QProcess process;
    process.setProgram(setup);
    process.setArguments({QStringLiteral("/VERYSILENT")});
    // The installer's output goes straight to the updater's own streams, so nothing has to read it
    // while the loop below waits.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setWorkingDirectory(programFolder());
    process.start();
    // Stays -1 unless the installer ends normally, so a failed start, a timeout or a crash cannot
    // be taken for exit code 0.
    int code = -1;
    // Starting has its own limit of 30 seconds; m_limitMs begins to count only once the process
    // runs.
    if (!process.waitForStarted(30000)) {
        if (error)
            *error = QStringLiteral("the installer could not be started: ") + process.errorString();
    } else {
        const QDeadlineTimer deadline(m_limitMs);
        // Each turn handles pending events for up to 50 ms, when there is an application object,
        // and then waits up to 100 ms for the exit. The window stays responsive and the loop does
        // not spin. The default limit, 30 * 60 * 1000 = 1,800,000 ms, is half an hour.
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            if (QCoreApplication::instance())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            process.waitForFinished(100);
        }
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            // Gives the killed process time to disappear before its program file is deleted below;
            // Windows does not delete an executable that is still running.
            process.waitForFinished(5000);
            if (error)
                *error = QStringLiteral("the installer did not end in time");
        } else if (process.exitStatus() != QProcess::NormalExit) {
            if (error)
                *error = QStringLiteral("the installer crashed");
        } else {
            code = process.exitCode();
            if (code != 0 && error)
                *error = QStringLiteral("the installer ended with exit code ") + QString::number(code);
        }
    }
    QFile::remove(setup);
    return code;
}

PackageInstaller& defaultInstaller()
{
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid for every caller.
    static SetupInstaller installer;
    return installer;
}

void splitPackageName(const QString& fileName, QString* module, QString* version)
{
    // ExtraerToken works on this copy, and the second call continues where the first stopped:
    // "MAQ_35.upd" gives "MAQ" and leaves "35.upd", from which "35" is taken up to the dot.
    QString rest = fileName;
    const QString m = ExtraerToken(rest, QLatin1Char('_'));
    const QString v = ExtraerToken(rest, QLatin1Char('.'));
    if (module)
        *module = m;
    if (version)
        *version = v;
}

bool ApplySetupPackage(const QString& key, const QString& version, const QString& package, const QString& hostIni,
                       PackageInstaller& installer)
{
    QString error;
    const int code = installer.install(package, &error);
    // Any exit code but 0 counts as a failure, and the package is then kept so that the installer
    // can run again.
    if (code != 0)
        return failed(key, version, error);
    QFile::remove(package);
    if (!record(hostIni, key, version))
        return false;
    LogWrite(QStringLiteral(": UPD: Instalacion ") + key + QStringLiteral(" version ") + version);
    return true;
}

bool ApplyUpdaterPackage(const QString& version, const QString& package, const QString& hostIni)
{
    // This is a file in the program folder itself, not in its UPDATE subfolder, so the walk does
    // not meet it as a waiting package.
    const QString target = QDir(programFolder()).filePath(QStringLiteral("UPDATE.UPD"));
    if (!copyInPlace(package, target))
        return failed(QStringLiteral("UPDATE"), version, QStringLiteral("cannot write ") + target);
    QFile::remove(package);
    if (!record(hostIni, QStringLiteral("UPDATE"), version))
        return false;
    LogWrite(QStringLiteral(": UPD: Instalacion UPDATE version ") + version);
    return true;
}

bool ApplyMachinePackage(const QString& version, const QString& package, const QString& hostIni)
{
    // The version becomes part of the file name: 35 gives Qorv_Version_35.tar.gz. Copies of
    // different versions therefore do not replace each other.
    const QString target =
        QDir(programFolder()).filePath(QStringLiteral("Qorv_Version_") + version + QStringLiteral(".tar.gz"));
    if (!copyInPlace(package, target))
        return failed(QStringLiteral("MAQ"), version, QStringLiteral("cannot write ") + target);
    QFile::remove(package);
    if (!record(hostIni, QStringLiteral("MAQ"), version))
        return false;
    LogWrite(QStringLiteral(": UPD: Instalacion MAQ version ") + version);
    return true;
}

// Nothing is copied or run for these modules: the package is deleted and its version is noted
// under the module's name.
bool ApplyFirmwareMarker(const QString& key, const QString& version, const QString& package, const QString& hostIni)
{
    QFile::remove(package);
    if (!record(hostIni, key, version))
        return false;
    LogWrite(QStringLiteral(": UPD: Instalacion ") + key + QStringLiteral(" version ") + version);
    return true;
}

bool ApplyUpdatePackages(const QString& hostIni, TDMU* dmu, const ApplyProgress& progress, PackageInstaller* installer,
                         QStringList* notApplied)
{
    const QDir folder(QDir(programFolder()).filePath(QStringLiteral("UPDATE")));
    if (!folder.exists())
        return false;
    // The order matters: sorted by name, BD comes before GTIN and MED, so the schema is upgraded
    // before the catalogues that may need it are imported.
    const QStringList packages = folder.entryList({QStringLiteral("*.UPD")}, QDir::Files,
                                                  QDir::Name | QDir::IgnoreCase);
    if (packages.isEmpty())
        return false;
    PackageInstaller& setup = installer ? *installer : defaultInstaller();
    const QString versions = installedVersionsIni(hostIni);
    auto say = [&](const QString& text) {
        if (progress.label)
            progress.label(text);
    };
    auto step = [&](const char* key, const char* def) {
        const QString text = Lng(QString::fromLatin1(key), QString::fromUtf8(def));
        say(text);
        LogWrite(QStringLiteral(": UPDATE: ") + text);
    };
    // From here the walk is left by break, not by return, so that the matching busy(false) below
    // is reached after a failure too.
    if (progress.busy)
        progress.busy(true);

    bool allApplied = true;
    for (int i = 0; i < packages.size(); ++i) {
        const QString& name = packages[i];
        const QString package = folder.filePath(name);
        QString module, version;
        splitPackageName(name, &module, &version);
        bool ok = true;
        bool known = true;
        QString why;
        if (module == QLatin1String("BD")) {
            step("PROG_BD", "Actualización de la Base de datos");
            bool isNumber = false;
            const int number = QString(version).remove(QLatin1Char('.')).toInt(&isNumber);
            QString message;
            // When the version is not a number, the && keeps the database action from being called
            // at all.
            ok = isNumber && ApplyDatabaseUpdate(number, package, versions, dmu, &message);
            if (!ok) {
                // The reason is given twice: to the log, and in `why` for the list shown to the
                // caller. A message from the database action serves both.
                failed(module, version, isNumber ? message : QStringLiteral("the version is not a number"));
                why = isNumber ? message : QStringLiteral("la versión no es un número");
            }
        } else if (module.left(3) == QLatin1String("MED")) {
            // Only the first three letters are compared, so a module name with something after MED
            // comes here too. The action records under its own MED key, not under this name.
            step("PROG_MED", "Fichero Medicamentos");
            if (progress.barVisible)
                progress.barVisible(true);
            // 0 rows written is still a success; only -1 means failure. Without a data module the
            // action is not called, and the missing database is logged below.
            ok = dmu && ApplyMedicineFile(*dmu, version, package, versions, progress.bar) >= 0;
            if (progress.barVisible)
                progress.barVisible(false);
            if (!dmu)
                failed(module, version, QStringLiteral("no database in this host mode"));
        } else if (module.left(4) == QLatin1String("GTIN")) {
            step("PROG_MED", "Fichero Medicamentos");
            ok = dmu && ApplyGtinFile(*dmu, version, package, versions);
            if (!dmu)
                failed(module, version, QStringLiteral("no database in this host mode"));
        } else if (module == QLatin1String("Qorv")) {
            // The whole name is compared, so QorvMAQ does not match here and reaches its own
            // branch.
            step("PROG_Qorv", "Programa Dosarion");
            ok = ApplySetupPackage(module, version, package, hostIni, setup);
        } else if (module == QLatin1String("OTROS")) {
            LogWrite(QStringLiteral(": UPDATE:  OTROS"));
            ok = ApplySetupPackage(module, version, package, hostIni, setup);
        } else if (module == QLatin1String("QorvMAQ")) {
            ok = ApplySetupPackage(module, version, package, hostIni, setup);
        } else if (module == QLatin1String("MLINUX") || module == QLatin1String("MPC")
                   || module == QLatin1String("MPIC")) {
            ok = ApplyFirmwareMarker(module, version, package, hostIni);
        } else if (module == QLatin1String("UPDATE")) {
            step("PROG_UPDATE", "Programa actualización de versiones ");
            ok = ApplyUpdaterPackage(version, package, hostIni);
        } else if (module == QLatin1String("MAQ")) {
            ok = ApplyMachinePackage(version, package, hostIni);
        } else {
            // Such a package neither ends the walk nor counts as a failure, so those after it are
            // still applied.
            known = false;
            LogWrite(QStringLiteral(": UPD: package of no known module left in place: ") + name);
        }
        say(QString());
        if (known && !ok) {
            // What follows may depend on this step (a catalogue on its
            // schema): the rest waits for the next run.
            allApplied = false;
            // With BD, GTIN and MED packages waiting and BD failing, the list gets three lines: BD
            // with its reason, then the other two as left for the next update. An action that gave
            // no reason gets a general text.
            if (notApplied) {
                notApplied->append(name + QStringLiteral(": ")
                                   + (why.isEmpty() ? QStringLiteral("no se ha podido instalar") : why));
                for (int j = i + 1; j < packages.size(); ++j)
                    notApplied->append(packages[j] + QStringLiteral(": queda para la próxima actualización"));
            }
            break;
        }
    }
    if (progress.busy)
        progress.busy(false);
    return allApplied;
}

} // namespace qorv::upd
