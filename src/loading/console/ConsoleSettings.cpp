/*
 * Turns the console's INI keys into one ConsoleSettings value, with defaults and fallbacks already
 * applied so that callers get usable intervals and folders. EsEjecutablePrincipal picks the source
 * of the country and the FTP server: the preferences or the INI keys. PrepararCarpetasConsola has
 * to run before ConsoleSettings::read if the Interface folders are to be used, because read falls
 * back to the program folder while the folder keys are empty. The stopped state of the service is
 * kept apart, under a key named after the workstation.
 */
#include "loading/console/ConsoleSettings.h"

#include "base/FileHold.h"
#include "base/IniFile.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "data/DataModule.h"
#include "settings/Preferences.h"

#include <QDir>

namespace qorv {

namespace consolekeys {
namespace {
IniKey own(const char* name, const char* def)
{
    return IniKey{IniScope::Own, QStringLiteral("VERSION"), QString::fromLatin1(name), QString::fromLatin1(def)};
}
} // namespace

// The default gives 3000 ms, the same as the fallback in intervaloServicioMs; change both
// together.
const IniKey IntervCheck = own("INTERVCHECK", "3");
const IniKey IrServicio = own("IRSERVICIO", "1");
const IniKey DirCarga = own("DIRCARGA", "");
const IniKey DirLogTrata = own("DIRLOGTRATA", "");
const IniKey IBorrar = own("IBORRAR", "1");
const IniKey ILogTrata = own("ILOGTRATA", "1");
const IniKey IEncript = own("IENCRIPT", "0");
const IniKey IControlMedi = own("ICONTROLMEDI", "0");
const IniKey PrintLabel = own("PRINTLABEL", "1");
const IniKey GestLabel = own("GESTLABEL", "0");
const IniKey IWebcam = own("IWEBCAM", "0");
const IniKey ILotCadu = own("ILOTCADU", "0");
const IniKey ISimu = own("ISIMU", "0");
const IniKey InterFtpServer = own("INTERFTPSERVER", "");
const IniKey InterFtpUser = own("INTERFTPUSER", "");
const IniKey InterFtpPasswd = own("INTERFTPPASSWD", "");
const IniKey InterFtpRFolder = own("INTERFTPRFOLDER", "");
const IniKey InterDKey = own("INTERDKEY", "");
const IniKey InterDSalt = own("INTERDSALT", "");
const IniKey Printer = own("PRINTER", "");
const IniKey Dx = own("dx", "0");
const IniKey Dy = own("dy", "0");
const IniKey IPosLogoEti = own("IPOSLOGOETI", "0");
// ConsoleSettings::read repeats this 300 for values of zero or less, so the two must stay equal.
const IniKey EsperaMaquina = own("ESPERAMAQUINA", "300");
const IniKey Franjas = own("FRANJAS", "Default:2|");
const IniKey DefFranja = own("DEFFRANJA", "Default");
} // namespace consolekeys

namespace {
// Built at each call because the key's name is the host name. A workstation with no entry reads
// "0" and so counts as started.
IniKey servicioParadoKey()
{
    return IniKey{IniScope::Own, QStringLiteral("SERVICIO"), hostNameForFileNames(), QStringLiteral("0")};
}
} // namespace

bool servicioParadoEnEstePuesto()
{
    return servicioParadoKey().readInt() == 1;
}

bool recordarServicioParado(bool parado)
{
    const IniKey key = servicioParadoKey();
    // A state that already matches is a success without a write, so starting a service that was
    // never stopped adds no entry.
    if ((key.readInt() == 1) == parado)
        return true;
    if (key.write(parado ? 1 : 0))
        return true;
    LogWrite(QStringLiteral(": ERROR: LOAD FILE: cannot remember the service %1 in %2")
                 .arg(parado ? QStringLiteral("stopped") : QStringLiteral("started"), key.path()));
    return false;
}

QString consoleLabelPrinter(TDM* dm)
{
    // Loaded preferences decide alone: an empty printer there is returned as it is, without trying
    // the database or the INI.
    if (Preferences)
        return Preferences->EtiPrinter;
    // As the console's prints read it: a console that has not read the
    // preferences reads them from the database when it prints.
    if (dm && dm->isOpen(DatabaseKind::Main)) {
        const TPreferences stored(dm->mainDb().connectionName());
        return stored.EtiPrinter;
    }
    return IniKey{IniScope::Own, inikeys::PreferencesSection, QStringLiteral("ETIPRINTER"), QString()}.read();
}

int intervaloServicioMs(const QString& text)
{
    // Zero or less would make the service timer fire without pause.
    int seconds = 0;
    // "10" gives 10000; "0" and "-5" give 3000.
    if (!parseIniInteger(text, &seconds) || seconds <= 0)
        return 3000;
    return seconds * 1000;
}

FtpServerSettings LeerServidorFtp()
{
    FtpServerSettings f;
    // The full edition returns inside this branch. Without loaded preferences the result stays
    // empty, isSet() is false and the INI keys are not consulted.
    if (EsEjecutablePrincipal()) {
        if (Preferences) {
            f.server = Preferences->Interftpserver;
            f.user = Preferences->interftpuser;
            f.password = Preferences->interftppasswd;
            f.folder = Preferences->InterFtpRFolder;
        }
        return f;
    }
    using namespace consolekeys;
    f.server = InterFtpServer.read();
    f.user = InterFtpUser.read();
    // An empty stored password stays empty (it was never set).
    f.password = InterFtpPasswd.read().isEmpty() ? QString() : InterFtpPasswd.readEnciphered();
    f.folder = InterFtpRFolder.read();
    return f;
}

ConsoleSettings ConsoleSettings::read()
{
    using namespace consolekeys;
    ConsoleSettings s;
    const bool full = EsEjecutablePrincipal();
    const QString pais = full ? preferenceValue(QStringLiteral("Pais")) : QString();
    // An empty preference, which is also what the console edition has here, leaves the choice to
    // the INI key.
    s.country = pais.isEmpty() ? inikeys::Country.read() : pais;
    s.dbExists = inikeys::DbExists.readInt();
    s.intervalMs = intervaloServicioMs(IntervCheck.read());
    // Here any value other than 0 switches on, while the switches below need exactly 1:
    // IRSERVICIO=2 is on, IBORRAR=2 is off.
    s.serviceMode = IrServicio.readInt() != 0 && s.country != QLatin1String("3");
    s.loadFolder = DirCarga.read();
    // The fallback goes into the result only. The key stays empty, so PrepararCarpetasConsola can
    // still fill it later.
    if (s.loadFolder.isEmpty())
        s.loadFolder = programFolder();
    s.logFolder = DirLogTrata.read();
    if (s.logFolder.isEmpty())
        s.logFolder = programFolder();
    s.deleteLoaded = IBorrar.readInt() == 1;
    s.treatmentLog = ILogTrata.readInt() == 1;
    s.encipher = IEncript.readInt() == 1;
    s.controlMedi = IControlMedi.readInt() == 1;
    s.labelHandling = GestLabel.readInt() == 1;
    s.printLabelsAsked = PrintLabel.readInt() == 1;
    s.printLabels = s.labelHandling && s.printLabelsAsked;
    s.saveToDb = inikeys::SaveCarDb.readInt() == 1;
    s.webcam = IWebcam.readInt() == 1;
    s.lotCadu = ILotCadu.readInt() == 1;
    s.simulate = ISimu.readInt() == 1;
    const int wait = EsperaMaquina.readInt();
    // The key holds seconds: 45 gives 45000 ms, and 0 or less gives 300000 ms.
    s.machineWaitMs = (wait > 0 ? wait : 300) * 1000;
    s.ftp = LeerServidorFtp();
    return s;
}

void PrepararCarpetasConsola()
{
    using namespace consolekeys;
    const auto prepare = [](const IniKey& key, const char* last) {
        // A folder already chosen is left alone, even if it does not exist on disk.
        if (!key.read().isEmpty())
            return;
        QDir base(programFolder());
        const QString iface = base.filePath(QStringLiteral("Interface"));
        const QString path = QDir(iface).filePath(QString::fromLatin1(last));
        // mkpath also makes the missing "Interface" parent, and succeeds when the folder is
        // already there.
        if (!QDir().mkpath(path))
            LogWrite(QStringLiteral(": ERROR: LOAD FILE: cannot create ") + path);
        key.write(QDir::toNativeSeparators(path));
    };
    prepare(DirCarga, "IN");
    prepare(DirLogTrata, "OUT");
}

} // namespace qorv
