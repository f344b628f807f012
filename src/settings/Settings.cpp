/*
 * Answers questions about the running program from the arguments stored at start-up, the INI files
 * and the preferences. An on/off setting goes through a small helper that reads the stored text as
 * a number and takes 1 alone as on. The version and list routines share one conversion that
 * throws, whereas a preference with unreadable text just counts as off. The process routines look
 * in /proc, so they depend on Linux: one starts a program, one polls until it ends, one searches
 * by name. setProgramArguments must run before the mode tests, which otherwise find no argument
 * and answer false.
 */
#include "settings/Settings.h"

#include "base/IniFile.h"
#include "base/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <utility>

namespace qorv {

namespace {

// Guards g_arguments. It is not recursive, so a function that holds it must not call
// firstArgument() or programArguments(), which lock it themselves.
QMutex g_mutex;
QStringList g_arguments;

const QString kVersion = QStringLiteral("VERSION");
const QString kTaller = QStringLiteral("TALLER");

// Gives a copy made under the lock, so the caller can compare it after another thread has replaced
// the list. No arguments and an empty first argument look the same to callers.
QString firstArgument()
{
    QMutexLocker lock(&g_mutex);
    return g_arguments.isEmpty() ? QString() : g_arguments.first();
}

// The strict conversion for versions and lists: text that is no integer ends the whole calculation
// with an exception that quotes it, instead of counting as 0.
int toIntegerOrThrow(QStringView text)
{
    int value = 0;
    if (!parseIniInteger(text, &value))
        throw ConversionError(text.toString());
    return value;
}

bool sharedFlagIsOne(const IniKey& key)
{
    return key.readInt() == 1;
}

// The parse result is tested before the value, so empty or unreadable text means off and throws
// nothing. Other numbers, such as 2, mean off as well.
bool preferenceIsOne(const QString& name)
{
    int value = 0;
    return parseIniInteger(preferenceValue(name), &value) && value == 1;
}

// The executable name a /proc entry runs: the file the exe link points to,
// else the first word of its command line, else its (shortened) comm name.
QStringList processNames(const QString& procDir)
{
    // Names are collected from all three sources that can be read, not just from the first. The
    // exe link of another user's process is usually unreadable, and then the command line and comm
    // still give something to compare.
    QStringList names;
    const QString exe = QFileInfo(procDir + QStringLiteral("/exe")).symLinkTarget();
    // Linux appends " (deleted)", ten characters, to the link once the file has been removed or
    // replaced on disk. Without cutting it off, a program whose file was updated while it runs
    // would not be found by this name.
    if (!exe.isEmpty())
        names << QFileInfo(exe.endsWith(QStringLiteral(" (deleted)")) ? exe.chopped(10) : exe).fileName();
    QFile cmdline(procDir + QStringLiteral("/cmdline"));
    if (cmdline.open(QIODevice::ReadOnly)) {
        const QByteArray all = cmdline.read(4096);
        // Arguments in cmdline are separated by zero bytes, so the text before the first one is
        // the program as it was called. Kernel threads have an empty cmdline and add nothing here.
        const QByteArray first = all.left(all.indexOf('\0') < 0 ? all.size() : all.indexOf('\0'));
        if (!first.isEmpty())
            names << QFileInfo(QString::fromLocal8Bit(first)).fileName();
    }
    // The kernel cuts comm to 15 characters, so a longer executable name can match only through
    // the two sources above.
    QFile comm(procDir + QStringLiteral("/comm"));
    if (comm.open(QIODevice::ReadOnly))
        names << QString::fromLocal8Bit(comm.readAll()).trimmed();
    return names;
}

// A zombie keeps its /proc entry until its parent collects it. Counting it as alive would keep
// WaitForProcess waiting for a program that has already finished.
bool processAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // State letter follows the parenthesised command name; a zombie has ended.
    const QByteArray line = stat.readAll();
    // The command name may itself contain a parenthesis, so the last one is the end mark: in "42
    // (a) b) Z 1" the state is the Z two places after it. A line that cannot be read this way
    // counts as alive.
    const int close = line.lastIndexOf(')');
    return !(close >= 0 && close + 2 < line.size() && line.at(close + 2) == 'Z');
}

} // namespace

// --- Errors -------------------------------------------------------------

ConversionError::ConversionError(const QString& text)
    : std::runtime_error(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString())
{
}

ProcessStartError::ProcessStartError()
    : std::runtime_error("No se puede inicializar la aplicacion")
{
}

// --- INI keys ------------------------------------------------------------

namespace inikeys {
// QStringLiteral accepts only literals, so these macros serve keys whose default is written out in
// place. Keys whose default is a named constant are built by hand with fromLatin1.
#define QORV_OWN(sec, key, def)                                                                                        \
    IniKey                                                                                                             \
    {                                                                                                                  \
        IniScope::Own, QStringLiteral(sec), QStringLiteral(key), QStringLiteral(def)                                   \
    }
#define QORV_SHARED(sec, key, def)                                                                                     \
    IniKey                                                                                                             \
    {                                                                                                                  \
        IniScope::Shared, QStringLiteral(sec), QStringLiteral(key), QStringLiteral(def)                                \
    }
const IniKey IpPort = QORV_OWN("VERSION", "IPPORT", "6341");
const IniKey SaveCarDb = QORV_OWN("VERSION", "SAVECARDB", "0");
const IniKey EncriptComm = QORV_OWN("VERSION", "IEncriptComm", "0");
// The machine link's secrets are settings whose defaults are the values used
// so far; the file holds them enciphered.
const IniKey MachineKey{IniScope::Own, QStringLiteral("VERSION"), QStringLiteral("Pkey"),
                        QString::fromLatin1(kDefaultMachineKey)};
const IniKey FtpUser{IniScope::Own, QStringLiteral("VERSION"), QStringLiteral("Qorvftpuser"),
                     QString::fromLatin1(kDefaultMachineFtpUser)};
const IniKey FtpPassword{IniScope::Own, QStringLiteral("VERSION"), QStringLiteral("Qorvftppasswd"),
                         QString::fromLatin1(kDefaultMachineFtpPassword)};
const IniKey Language = QORV_OWN("VERSION", "LENGUAJE", "-1");
const IniKey Country = QORV_OWN("VERSION", "PAIS", "0");
const IniKey LastView = QORV_OWN("VERSION", "LASTVIEW", "0");
const IniKey UpdateVersion = QORV_OWN("VERSION", "UPDATE", "0");
const IniKey QorvMaqVersion = QORV_OWN("VERSION", "QorvMAQ", "0");
const IniKey MaqVersion = QORV_OWN("VERSION", "MAQ", "0");
const IniKey DbExists = QORV_OWN("VERSION", "DBEXITS", "0");
const IniKey Gtin = QORV_OWN("VERSION", "GTIN", "0");
const IniKey WorkshopPassword = QORV_OWN("TALLER", "PASO", "");
const IniKey LabelFolder = QORV_OWN("TALLER", "DIRETI", "");
const QString PreferencesSection = QStringLiteral("PREFERENCES");
const QString WebcamSection = QStringLiteral("WEBCAM");

const IniKey Beta = QORV_SHARED("VERSION", "BETA", "0");
const IniKey UpdServer = QORV_SHARED("VERSION", "UPDSERVER", "1");
const IniKey UpdServerUrl = QORV_SHARED("VERSION", "UPDSERVER_URL", "");
const IniKey FollowUp = QORV_SHARED("VERSION", "ISeguimiento", "0");
const IniKey CareHome = QORV_SHARED("VERSION", "RESI", "0");
const IniKey DatabaseFile = QORV_SHARED("VERSION", "BDfile", "");
const IniKey WebQorv = QORV_SHARED("VERSION", "WEBQorv", "0");
const IniKey ProdQorv = QORV_SHARED("VERSION", "PRODQorv", "0");
const IniKey ReminderPort = QORV_SHARED("VERSION", "BR_Port", "");
const IniKey NfcCardKey = QORV_SHARED("VERSION", "NFC_KEY", "255,255,255,255,255,255");
const IniKey DeviceWaitMs = QORV_SHARED("VERSION", "DEVICE_WAIT_MS", "5000");
const IniKey PrintoutKeepHours = QORV_SHARED("VERSION", "PDFKEEPHOURS", "24");
#undef QORV_OWN
#undef QORV_SHARED

IniKey gtinKey(int country)
{
    // Works on a copy of Gtin, so section, scope and default "0" stay the same and only the name
    // grows: country 3 gives "GTIN3", and country 0 gives "GTIN0", not plain "GTIN".
    IniKey key = Gtin;
    key.name += QString::number(country);
    return key;
}
} // namespace inikeys

// --- Edition and command line -------------------------------------------

bool EsEjecutablePrincipal()
{
    return executableBaseName().compare(QLatin1String("Qorv"), Qt::CaseInsensitive) == 0;
}

void setProgramArguments(const QStringList& arguments)
{
    QMutexLocker lock(&g_mutex);
    g_arguments = arguments;
}

QStringList programArguments()
{
    QMutexLocker lock(&g_mutex);
    return g_arguments;
}

QString updaterSwitch()
{
    const QString first = firstArgument();
    return first.isEmpty() ? QStringLiteral("-p") : first;
}

bool EsModoTodo()
{
    return firstArgument() == QLatin1String("-TODO");
}

bool EsModoDesarrollo()
{
    const QString first = firstArgument();
    return first == QLatin1String("-DEV") || first == QLatin1String("-TODO");
}

bool EsModoPro()
{
    return firstArgument() == QLatin1String("-PRO");
}

// --- Flags ----------------------------------------------------------------

bool EsVersionBeta()
{
    return sharedFlagIsOne(inikeys::Beta);
}

bool SeguimientoActivo()
{
    return sharedFlagIsOne(inikeys::FollowUp);
}

bool ModoResidenciaActivo()
{
    return sharedFlagIsOne(inikeys::CareHome) && EsModoTodo();
}

bool IntegracionCofaActiva()
{
    return preferenceIsOne(QStringLiteral("cofa_activo")) || preferenceIsOne(QStringLiteral("intinv_activo"));
}

// "0" is the index of España in countryNames(), so the order of that list matters here. The
// comparison is on text: while the preferences do not exist the value is "" and the answer is
// false.
bool EsPaisEspana()
{
    return preferenceValue(QStringLiteral("Pais")) == QLatin1String("0");
}

bool BotPlusActivo()
{
    return preferenceIsOne(QStringLiteral("Bot_activo"));
}

// --- INI routines -----------------------------------------------------------

QString RutaIniPrograma()
{
    // The current directory belongs to the whole process. After this call relative paths resolve
    // against the program folder, and so does the start directory of programs launched by
    // EjecutarProceso.
    QDir::setCurrent(programFolder());
    return sharedIniPath();
}

bool CompararVersionIni(const QString& localIni, const QString& serverIni, const QString& section, const QString& key,
                        QString* serverText)
{
    const QString local = IniFile(localIni).readString(section, key, QStringLiteral("0"));
    const QString server = IniFile(serverIni).readString(section, key, QStringLiteral("0"));
    // Handed over before the conversion, so the caller has the server's text even when the next
    // line throws.
    if (serverText)
        *serverText = server;
    // Compared as numbers because text order would put "10" before "9".
    return toIntegerOrThrow(local) >= toIntegerOrThrow(server);
}

bool VersionIsNewer(const QString& localIni, const QString& serverIni, const QString& section, const QString& key)
{
    // Equal versions give false, so an installation that is up to date is not offered the same
    // version again.
    return !CompararVersionIni(localIni, serverIni, section, key);
}

// --- Processes ------------------------------------------------------------

qint64 EjecutarProceso(const QString& program, const QString& parameters, bool wait)
{
    // Started detached: the program outlives this one (the updater ends us)
    // and has no window or console of ours. The parameters are split like a
    // command line and handed over as arguments, never through a shell.
    qint64 pid = 0;
    // The empty working directory makes the new process inherit ours. splitCommand splits at
    // spaces, so a parameter that contains spaces must be in double quotes.
    if (program.isEmpty() || !QProcess::startDetached(program, QProcess::splitCommand(parameters), QString(), &pid))
        throw ProcessStartError();
    if (wait)
        WaitForProcess(pid);
    return pid;
}

void WaitForProcess(qint64 pid)
{
    // A pid of zero or less names no single process, so there is nothing to wait for.
    if (pid <= 0)
        return;
    while (processAlive(pid)) {
        if (QCoreApplication::closingDown())
            return;
        // Events are handled while waiting, so slots can run before this returns and callers must
        // expect their own state to have changed. Without an application object only the sleep
        // below remains.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        QThread::msleep(100);
    }
}

bool ProcesoEnEjecucion(const QString& exeName)
{
    if (exeName.isEmpty())
        return false;
    QStringList wanted{exeName};
    // The length test keeps a bare ".exe" from adding an empty name to the wanted list.
    if (exeName.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive) && exeName.size() > 4)
        wanted << exeName.chopped(4);

    const QDir proc(QStringLiteral("/proc"));
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        // A process may end between the listing and this read. Its files then fail to open, no
        // names come back and it does not match. Our own process is not left out, so asking for
        // this program's own name finds it.
        const QStringList names = processNames(proc.filePath(entry));
        const bool matches = std::any_of(names.cbegin(), names.cend(), [&wanted](const QString& name) {
            return wanted.contains(name, Qt::CaseInsensitive);
        });
        if (matches && processAlive(entry.toLongLong()))
            return true;
    }
    return false;
}

// --- Small routines -----------------------------------------------------------

qint64 TamanoFichero(const QString& path)
{
    const QFileInfo info(path);
    // A folder also gives -1. An existing empty file gives 0, so callers can tell the two cases
    // apart.
    if (!info.exists() || !info.isFile())
        return -1;
    return info.size();
}

int SumaLista(const QString& list)
{
    if (list.isEmpty())
        return 0;
    // Field by field where the text stands: every load line's cells are
    // summed as it is stored, and a list of 28 copies cost more than the sum.
    const QStringView all(list);
    // For "1;2;3;" the fields start at 0, 2 and 4 and add up to 6. The next start is 6, the length
    // of the text, so no empty last field is converted. In "1;;2" the middle field is empty and
    // throws.
    int sum = 0;
    for (qsizetype from = 0;;) {
        const qsizetype sep = all.indexOf(QChar(u';'), from);
        if (sep < 0) {
            // The field after the last separator: none when the list ends
            // with its separator.
            if (from == 0 || from < all.size())
                sum += toIntegerOrThrow(all.sliced(from));
            return sum;
        }
        sum += toIntegerOrThrow(all.sliced(from, sep - from));
        from = sep + 1;
    }
}

int NumeroCompilacion(const QString& version)
{
    const int first = version.indexOf(QLatin1Char('.'));
    // In "1.0.23" the dots stand at 1 and 3, so the text from position 4, "23", is converted.
    // Everything after the second dot is taken, further dots included. With fewer than two dots
    // the empty text makes the conversion throw.
    const int second = first < 0 ? -1 : version.indexOf(QLatin1Char('.'), first + 1);
    return toIntegerOrThrow(second < 0 ? QString() : version.mid(second + 1));
}

QString qorvVersion()
{
    return QStringLiteral("1.0.0.0");
}

QString VersionPrograma()
{
    return QStringLiteral("Version ") + qorvVersion();
}

} // namespace qorv
