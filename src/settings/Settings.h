#pragma once
// File-based settings and editions: the program's own INI file and the
// shared Qorv.ini, the keys they hold, the edition chosen by the
// executable's name, the command-line switches, the flags read from an INI
// file or from the preferences, version comparisons, and starting and
// watching other processes.
//
// Every flag reads its source anew at each call, so a change to an INI file
// takes effect at the next test.
#include "base/IniKey.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace qorv {

// A text that should have been an integer. Carries the message the user or
// the log sees ("'abc' is not a valid integer value").
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(const QString& text);
    QString text() const { return QString::fromUtf8(what()); }
};

// Another program could not be started.
class ProcessStartError : public std::runtime_error {
public:
    ProcessStartError();
};

// --- The keys of the two INI files ---------------------------------------

// The values the machine link has always used until an installation sets
// its own: the defaults of the settings Pkey, Qorvftpuser and Qorvftppasswd
// in the INI file, in the preferences and in the machine connection alike.
inline constexpr char kDefaultMachineKey[] = "4r%K!7pQm&*$2Hx6";
inline constexpr char kDefaultMachineFtpUser[] = "zqeb";
inline constexpr char kDefaultMachineFtpPassword[] = "mivostrela";

// The keys are plain globals: read them from functions, not from the
// initializers of other globals.
namespace inikeys {
// own INI, [VERSION]
extern const IniKey IpPort; // IPPORT 6341: port on which the program waits for the machine
extern const IniKey SaveCarDb; // SAVECARDB 0: settings kept in the database
extern const IniKey EncriptComm; // IEncriptComm 0: machine messages enciphered
extern const IniKey MachineKey; // Pkey kDefaultMachineKey: machine key, stored enciphered
extern const IniKey FtpUser; // Qorvftpuser kDefaultMachineFtpUser: file-transfer user of the machine
extern const IniKey FtpPassword; // Qorvftppasswd kDefaultMachineFtpPassword: its password, stored enciphered
extern const IniKey Language; // LENGUAJE -1: never chosen
extern const IniKey Country; // PAIS "0"
extern const IniKey LastView; // LASTVIEW "0": yyyymmdd of the last updater start
extern const IniKey UpdateVersion; // UPDATE "0"
extern const IniKey QorvMaqVersion; // QorvMAQ "0"
extern const IniKey MaqVersion; // MAQ "0"
extern const IniKey DbExists; // DBEXITS 0: a database is installed
extern const IniKey Gtin; // GTIN "0"
// GTIN followed by the country index: installed barcode table of a country.
IniKey gtinKey(int country);
// own INI, [TALLER]
extern const IniKey WorkshopPassword; // PASO: machine upload password
extern const IniKey LabelFolder; // DIRETI: folder of etiquetar.txt
// own INI, the workstation's preferences section
extern const QString PreferencesSection; // "PREFERENCES"
extern const QString WebcamSection; // "WEBCAM"

// Qorv.ini, [VERSION] (TEST of [TALLER], LOG and CIPHERKEY: base/IniKey.h)
extern const IniKey Beta; // BETA 0: beta update channel
extern const IniKey UpdServer; // UPDSERVER 1: first update server to try
extern const IniKey UpdServerUrl; // UPDSERVER_URL empty
extern const IniKey FollowUp; // ISeguimiento 0
extern const IniKey CareHome; // RESI 0
extern const IniKey DatabaseFile; // BDfile empty: database beside the executable
extern const IniKey WebQorv; // WEBQorv 0
extern const IniKey ProdQorv; // PRODQorv 0
extern const IniKey ReminderPort; // BR_Port empty
// NFC_KEY "255,255,255,255,255,255": the six bytes of the reminder cards' key
extern const IniKey NfcCardKey;
extern const IniKey DeviceWaitMs; // DEVICE_WAIT_MS 5000: longest wait for a reminder device's answer
// PDFKEEPHOURS 24: printouts with patient data written as PDF files into
// EXPORT_PRINT_PDF are removed at start-up once older than this; 0 keeps them.
extern const IniKey PrintoutKeepHours;
} // namespace inikeys

// --- Edition and command line -----------------------------------------

// The full edition: the executable is named Qorv, whatever the letter case
// and extension (Qorv, qorv.exe, QORV.EXE). Any other name is the load-file
// console edition. Decided at every call.
bool EsEjecutablePrincipal();

// The command-line arguments after the program name; main stores them once.
void setProgramArguments(const QStringList& arguments);
QStringList programArguments();
// The first argument, or "-p" when there is none (what the updater gets).
QString updaterSwitch();

// Only the first argument counts, compared exactly.
bool EsModoTodo(); // "-TODO": translation and workshop mode
bool EsModoDesarrollo(); // "-DEV" or "-TODO"
bool EsModoPro(); // "-PRO"

// --- Flags from Qorv.ini ----------------------------------------------
bool EsVersionBeta(); // BETA is 1
bool SeguimientoActivo(); // ISeguimiento is 1
bool ModoResidenciaActivo(); // RESI is 1 and "-TODO"

// --- Flags from the preferences ---------------------------------------
// A preference of the program's preferences (`Preferences`, Preferences.h)
// as text by name; "" while they do not exist.
QString preferenceValue(const QString& name);

bool IntegracionCofaActiva(); // cofa_activo or intinv_activo is 1
bool EsPaisEspana(); // Pais is "0"
bool BotPlusActivo(); // Bot_activo is 1

// --- INI routines -----------------------------------------------------

// The path of Qorv.ini; makes the program folder the current directory.
QString RutaIniPrograma();

// Reads `key` of `section` as text from both files (default "0") and
// compares them as integers: true when the local number is at least the
// server's. Hands back the server's text. Throws ConversionError when either
// text is not an integer.
bool CompararVersionIni(const QString& localIni, const QString& serverIni, const QString& section, const QString& key,
                        QString* serverText = nullptr);
// The complement for the update check: true when the local number is below
// the server's. Throws ConversionError likewise.
bool VersionIsNewer(const QString& localIni, const QString& serverIni, const QString& section, const QString& key);

// --- Processes --------------------------------------------------------

// Starts `program` with `parameters` (split like a command line, no shell),
// without a window of its own, in the current directory and environment.
// With `wait` it returns when the process has ended (WaitForProcess).
// Returns the process id; throws ProcessStartError ("No se puede
// inicializar la aplicacion") when the program cannot be started.
qint64 EjecutarProceso(const QString& program, const QString& parameters, bool wait);
// Waits for the process in steps of 100 ms, letting the event loop run in
// between; stops early when the application is closing down.
void WaitForProcess(qint64 pid);
// True when a running process has this executable name, letter case aside.
// Linux executables have no extension: "update.exe" also finds "update".
bool ProcesoEnEjecucion(const QString& exeName);

// --- Small routines ---------------------------------------------------

// The file's size; -1 when there is no such file.
qint64 TamanoFichero(const QString& path);
// The sum of the ";"-separated integers ("1;2;3;" and "1;2;3" give 6, ""
// gives 0). Throws ConversionError for a field that is not an integer, an
// empty field between two separators included.
int SumaLista(const QString& list);
// The integer after the second "." ("1.0.23" gives 23). Throws
// ConversionError when that part is missing or not an integer.
int NumeroCompilacion(const QString& version);
// The program's four-part version ("1.0.0.0").
QString qorvVersion();
// "Version " followed by qorvVersion().
QString VersionPrograma();

} // namespace qorv
