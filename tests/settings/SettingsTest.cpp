/*
 * Checks how the program works out its edition, modes and files from the executable name, the
 * first command-line argument, the ini files and the preferences, and how its helpers for
 * versions, number lists, file sizes and processes behave. Most tests walk a table: each row sets
 * the inputs, calls the functions and compares the results. The executable name and the arguments
 * are overrides outside the test objects, so the fixture sets the name before each test and clears
 * both afterwards. The process tests start real programs under a name of their own and look for
 * them in the system's process list.
 */
#include "settings/Settings.h"

#include "base/IniFile.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/TextCipher.h"

#include "support/TempProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>

#include "settings/PreferencesFake.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

using namespace qorv;
using qorv::test::ProgramFolderTest;

namespace {

class SettingsTest : public ProgramFolderTest {
protected:
    // Each test starts as the full edition, whose own and shared ini are the same file. Tests for
    // the console edition change the name themselves.
    void SetUp() override { setExecutableNameOverride(QStringLiteral("Qorv")); }
    void TearDown() override
    {
        // Undoes both overrides, so that a name or argument set by one test does not reach the
        // next.
        setExecutableNameOverride(QString());
        setProgramArguments({});
    }
};

TEST_F(SettingsTest, EditionFromTheExecutableName)
{
    struct Case {
        const char* name;
        bool full;
    };
    // The whole name has to match, in any letter case and with or without ".exe". A name that only
    // begins or ends with it, such as "Qorvx" or "MiQorv", is not the full edition.
    const Case cases[] = {
        {"Qorv", true},           {"qorv.exe", true},           {"QORV.EXE", true}, {"Qorv.EXE", true},
        {"Qorv_Dosarion", false}, {"Qorv_Dosarion.exe", false}, {"Qorvx", false},   {"MiQorv", false},
    };
    for (const Case& c : cases) {
        setExecutableNameOverride(QString::fromUtf8(c.name));
        EXPECT_EQ(EsEjecutablePrincipal(), c.full) << c.name;
    }
}

TEST_F(SettingsTest, OnlyTheFirstArgumentCountsAndItsCase)
{
    struct Case {
        QStringList args;
        bool todo;
        bool dev;
        bool pro;
        const char* updater;
    };
    const Case cases[] = {
        {{}, false, false, false, "-p"},
        {{"-TODO"}, true, true, false, "-TODO"},
        {{"-DEV"}, false, true, false, "-DEV"},
        {{"-PRO"}, false, false, true, "-PRO"},
        {{"-todo"}, false, false, false, "-todo"},
        {{"-Dev"}, false, false, false, "-Dev"},
        {{"x", "-TODO"}, false, false, false, "x"},
        {{"-PRO", "-DEV"}, false, false, true, "-PRO"},
    };
    for (const Case& c : cases) {
        setProgramArguments(c.args);
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(EsModoTodo(), c.todo) << what;
        EXPECT_EQ(EsModoDesarrollo(), c.dev) << what;
        EXPECT_EQ(EsModoPro(), c.pro) << what;
        EXPECT_EQ(updaterSwitch(), QString::fromUtf8(c.updater)) << what;
    }
}

TEST_F(SettingsTest, FlagsOfTheSharedIniAreReadAtEveryCall)
{
    struct Case {
        const char* ini;
        QStringList args;
        bool beta;
        bool followUp;
        bool careHome;
    };
    const Case cases[] = {
        {nullptr, {"-TODO"}, false, false, false}, // no file
        {"[VERSION]\nBETA=1\nISeguimiento=1\nRESI=1\n", {}, true, true, false}, // RESI needs -TODO
        {"[VERSION]\nBETA=1\nISeguimiento=1\nRESI=1\n", {"-TODO"}, true, true, true},
        {"[VERSION]\nRESI=1\n", {"-DEV"}, false, false, false},
        {"[version]\nbeta = 1 \nRESI=1\n", {"-TODO"}, true, false, true}, // case and blanks
        {"[VERSION]\nBETA=2\nISeguimiento=yes\nRESI=0\n", {"-TODO"}, false, false, false},
        {"[TALLER]\nBETA=1\nRESI=1\n", {"-TODO"}, false, false, false}, // other section
    };
    for (const Case& c : cases) {
        // Each row starts without the file. Otherwise a row with a null ini would still see the
        // flags of the row before.
        QFile::remove(folder.file("Qorv.ini"));
        if (c.ini)
            folder.write("Qorv.ini", c.ini);
        setProgramArguments(c.args);
        EXPECT_EQ(EsVersionBeta(), c.beta) << (c.ini ? c.ini : "no file");
        EXPECT_EQ(SeguimientoActivo(), c.followUp) << (c.ini ? c.ini : "no file");
        EXPECT_EQ(ModoResidenciaActivo(), c.careHome) << (c.ini ? c.ini : "no file");
    }
}

TEST_F(SettingsTest, OwnAndSharedIniFiles)
{
    // Console edition: two files.
    setExecutableNameOverride(QStringLiteral("Qorv_Dosarion"));
    // In the console edition the own file carries the name of the executable, while the shared one
    // keeps the name of the full edition.
    EXPECT_EQ(ownIniPath(), folder.file("Qorv_Dosarion.ini"));
    EXPECT_EQ(sharedIniPath(), folder.file("Qorv.ini"));
    ASSERT_TRUE(inikeys::Country.write(QStringLiteral("3")));
    EXPECT_EQ(IniFile(folder.file("Qorv_Dosarion.ini")).readString("VERSION", "PAIS"), QStringLiteral("3"));
    // Writing a key of the own file must not create the shared one.
    EXPECT_FALSE(QFile::exists(folder.file("Qorv.ini")));

    // Full edition: one file, found in whatever case it was written.
    setExecutableNameOverride(QStringLiteral("QORV.EXE"));
    // The name on disk differs in case from the usual "Qorv.ini". On a file system that tells
    // cases apart the existing file has to be searched for, or a second ini would appear beside
    // it.
    folder.write("QORV.INI", "[VERSION]\nBETA=1\n");
    EXPECT_EQ(ownIniPath(), folder.file("QORV.INI"));
    EXPECT_EQ(sharedIniPath(), folder.file("QORV.INI"));
    ASSERT_TRUE(inikeys::Language.write(2));
    EXPECT_EQ(IniFile(sharedIniPath()).readInteger("VERSION", "LENGUAJE", -1), 2);
    // BETA was in the file before LENGUAJE was written: a write keeps the other keys.
    EXPECT_TRUE(EsVersionBeta());
}

TEST_F(SettingsTest, KeyDefaultsForMissingFileAndBadIntegers)
{
    struct Case {
        const IniKey* key;
        int value;
    };
    // No ini exists at this point, so each key answers with the default it carries. The defaults
    // differ: the language gives -1, which tells "not chosen" from a stored 0.
    const Case missing[] = {
        {&inikeys::IpPort, 6341}, {&inikeys::SaveCarDb, 0}, {&inikeys::Language, -1},
        {&inikeys::UpdServer, 1}, {&inikeys::DbExists, 0},  {&inikeys::LogSwitch, 0},
    };
    for (const Case& c : missing)
        EXPECT_EQ(c.key->readInt(), c.value) << c.key->name.toStdString();
    EXPECT_EQ(inikeys::Country.read(), QStringLiteral("0"));
    EXPECT_EQ(inikeys::LastView.read(), QStringLiteral("0"));
    EXPECT_EQ(inikeys::UpdServerUrl.read(), QString());
    // A default passed in the call takes precedence over the key's own -1.
    EXPECT_EQ(inikeys::Language.readInt(0), 0);

    // A value that is no integer counts as missing: "63a1" is not read as 63 but gives the default
    // 6341, and the empty language gives -1. Blanks around a number are allowed, so " 3 " is 3.
    folder.write("Qorv.ini", "[VERSION]\nIPPORT=63a1\nLENGUAJE=\nUPDSERVER= 3 \n");
    EXPECT_EQ(inikeys::IpPort.readInt(), 6341);
    EXPECT_EQ(inikeys::Language.readInt(), -1);
    EXPECT_EQ(inikeys::UpdServer.readInt(), 3);

    // The name is put together from the number, one key per number.
    EXPECT_EQ(inikeys::gtinKey(3).name, QStringLiteral("GTIN3"));
    EXPECT_EQ(inikeys::gtinKey(3).read(), QStringLiteral("0"));
}

// The machine link's secrets: missing, empty or undecipherable they are the
// values the link has always used; stored, they are enciphered and read back
// plain; none reaches the log.
TEST_F(SettingsTest, MachineLinkSecretsDefaultToTheBuiltInValues)
{
    // The secrets belong to the own ini, so under this name they go to the console edition's file,
    // and the log checked at the end has the same base name.
    setExecutableNameOverride(QStringLiteral("Qorv_Dosarion"));
    // Switched on before the first access, because the end of the test searches the log for the
    // secrets.
    LogSetEnabled(true);
    EXPECT_EQ(inikeys::MachineKey.readEnciphered(), QStringLiteral("4r%K!7pQm&*$2Hx6"));
    EXPECT_EQ(inikeys::FtpPassword.readEnciphered(), QStringLiteral("mivostrela"));
    EXPECT_EQ(inikeys::FtpUser.read(), QStringLiteral("zqeb"));

    // Empty, and broken (an odd count of key characters): the default.
    folder.write("Qorv_Dosarion.ini", "[VERSION]\nPkey=\nQorvftppasswd=k\n");
    // The two bad entries take different ways to the same result: one is empty, the other cannot
    // be deciphered. Neither raises an error.
    EXPECT_EQ(inikeys::MachineKey.readEnciphered(), QString::fromLatin1(kDefaultMachineKey));
    EXPECT_EQ(inikeys::FtpPassword.readEnciphered(), QString::fromLatin1(kDefaultMachineFtpPassword));
    // A password stored empty on purpose stays empty.
    ASSERT_TRUE(inikeys::FtpPassword.writeEnciphered(QString()));
    // The default replaces only what is missing or cannot be deciphered. An empty text that was
    // enciphered is a valid stored value and must not turn back into the default.
    EXPECT_EQ(inikeys::FtpPassword.readEnciphered(), QString());

    ASSERT_TRUE(inikeys::MachineKey.writeEnciphered(QStringLiteral("Clave-Propia-01")));
    ASSERT_TRUE(inikeys::FtpPassword.writeEnciphered(QStringLiteral("ftp-propia")));
    // Read as raw bytes, past the ini classes, to see what is really on disk.
    const QByteArray file = folder.read(QStringLiteral("Qorv_Dosarion.ini"));
    EXPECT_FALSE(file.contains("Clave-Propia-01"));
    EXPECT_FALSE(file.contains("ftp-propia"));
    EXPECT_EQ(inikeys::MachineKey.readEnciphered(), QStringLiteral("Clave-Propia-01"));
    EXPECT_EQ(inikeys::FtpPassword.readEnciphered(), QStringLiteral("ftp-propia"));

    // A text the cipher cannot carry leaves the stored value alone.
    EXPECT_FALSE(inikeys::FtpPassword.writeEnciphered(QStringLiteral("con-€")));
    // The refusal has to come before the file is touched; otherwise the password stored earlier
    // would be lost.
    EXPECT_EQ(inikeys::FtpPassword.readEnciphered(), QStringLiteral("ftp-propia"));

    const QByteArray log = folder.read(QStringLiteral("Qorv_Dosarion.log"));
    // Shows that the log did record accesses to these keys. With an empty log the checks that
    // follow would pass without proving anything.
    EXPECT_TRUE(log.contains("Qorvftppasswd"));
    // The beginnings are enough: a value cut short in the log would be found as well.
    for (const char* secret : {"4r%K!7pQm", "mivostrela", "Clave-Propia", "ftp-propia"})
        EXPECT_FALSE(log.contains(secret)) << secret;
    // Switched off here because TearDown does not do it.
    LogSetEnabled(false);
}

TEST_F(SettingsTest, FlagsFromThePreferences)
{
    struct Case {
        QMap<QString, QString> prefs;
        bool cofa;
        bool spain;
        bool botPlus;
    };
    // Either of the two preferences cofa_activo and intinv_activo is enough if it is "1". The
    // country is compared as text: "0" is Spain, "00" is not, and a missing country is not Spain
    // either, although the ini key for the country defaults to "0".
    const Case cases[] = {
        {{}, false, false, false},
        {{{"cofa_activo", "1"}, {"Pais", "0"}, {"Bot_activo", "1"}}, true, true, true},
        {{{"intinv_activo", "1"}, {"Pais", "3"}}, true, false, false},
        {{{"cofa_activo", "0"}, {"intinv_activo", "2"}, {"Pais", "00"}, {"Bot_activo", "0"}}, false, false, false},
    };
    // No preferences yet: nothing is on.
    EXPECT_FALSE(IntegracionCofaActiva());
    // Asked while no preferences are installed: the functions must answer false and not fail.
    EXPECT_FALSE(EsPaisEspana());
    for (const Case& c : cases) {
        // Lives until the end of the round, while the three functions are called; each row brings
        // its own preferences.
        const test::ScopedPreferences installed(c.prefs);
        EXPECT_EQ(IntegracionCofaActiva(), c.cofa);
        EXPECT_EQ(EsPaisEspana(), c.spain);
        EXPECT_EQ(BotPlusActivo(), c.botPlus);
    }
}

TEST_F(SettingsTest, VersionComparisons)
{
    struct Case {
        const char* local;
        const char* server;
        bool localUpToDate;
        const char* serverText;
    };
    // Equal numbers count as up to date, and so does a local number above the server's. The
    // comparison is by number: as texts "10" would come before "9" and the row would turn out
    // wrong.
    const Case cases[] = {
        {"", "", true, "0"}, // key missing from both: 0 against 0
        {"UPDATE=5", "UPDATE=5", true, "5"},
        {"UPDATE=6", "UPDATE=5", true, "5"},
        {"UPDATE=4", "UPDATE=5", false, "5"},
        {"", "UPDATE=1", false, "1"},
        {"UPDATE=10", "UPDATE=9", true, "9"}, // numbers, not texts
        {"update= 7 ", "UPDATE=-1", true, "-1"},
    };
    const QString local = folder.file("local.ini");
    const QString server = folder.file("update.ini");
    for (const Case& c : cases) {
        folder.write("local.ini", QByteArray("[VERSION]\n") + c.local + "\n");
        folder.write("update.ini", QByteArray("[VERSION]\n") + c.server + "\n");
        QString serverText;
        // The server's value comes back as text through the last argument, "0" when the key is
        // missing. The argument can be left out, as the calls further down do.
        EXPECT_EQ(CompararVersionIni(local, server, "VERSION", "UPDATE", &serverText), c.localUpToDate)
            << c.local << " " << c.server;
        EXPECT_EQ(serverText, QString::fromUtf8(c.serverText));
        // The two functions must be exact opposites: newer means that the server's number is
        // greater, not merely different.
        EXPECT_EQ(VersionIsNewer(local, server, "VERSION", "UPDATE"), !c.localUpToDate) << c.local << " " << c.server;
    }

    // A key that is present with an empty value is an error, whereas a missing key counts as 0. An
    // error on either side is enough, so a damaged file is never taken for an old or a new
    // version.
    const char* bad[][2] = {{"UPDATE=1.2", "UPDATE=1"}, {"UPDATE=1", "UPDATE=x"}, {"UPDATE=", "UPDATE=1"}};
    for (const auto& b : bad) {
        folder.write("local.ini", QByteArray("[VERSION]\n") + b[0] + "\n");
        folder.write("update.ini", QByteArray("[VERSION]\n") + b[1] + "\n");
        EXPECT_THROW(CompararVersionIni(local, server, "VERSION", "UPDATE"), ConversionError) << b[0] << " " << b[1];
        EXPECT_THROW(VersionIsNewer(local, server, "VERSION", "UPDATE"), ConversionError) << b[0] << " " << b[1];
    }
}

TEST_F(SettingsTest, SumaListaAndNumeroCompilacion)
{
    struct Sum {
        const char* list;
        int sum;
    };
    // One semicolon at the end is allowed and adds no item, so "1;2;3;" is 6, and an empty list is
    // 0. The long row has a 1 and a 2 among zeros and gives 3.
    const Sum sums[] = {{"1;2;3", 6}, {"1;2;3;", 6}, {"", 0},
                        {"7", 7},     {"-1;5;", 4},  {"0;0;0;0;0;0;0;1;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;2", 3}};
    for (const Sum& s : sums)
        EXPECT_EQ(SumaLista(QString::fromUtf8(s.list)), s.sum) << s.list;
    // An empty item anywhere but after the last semicolon is an error: "1;;2", ";1" and also ";",
    // whose first item is empty.
    for (const char* bad : {"1;;2", "a", "1;x;", ";1", "1.5;2", ";"})
        EXPECT_THROW(SumaLista(QString::fromUtf8(bad)), ConversionError) << bad;

    struct Build {
        const char* version;
        int build;
    };
    // The build is the third of exactly three parts; "5.2.0" gives 0. A version with two or four
    // parts is refused instead of giving some other part.
    const Build builds[] = {{"1.0.23", 23}, {"5.2.0", 0}, {"10.11.12", 12}};
    for (const Build& b : builds)
        EXPECT_EQ(NumeroCompilacion(QString::fromUtf8(b.version)), b.build) << b.version;
    for (const char* bad : {"1.0.23.4", "1.0", "1", "", "1.0.x"})
        EXPECT_THROW(NumeroCompilacion(QString::fromUtf8(bad)), ConversionError) << bad;

    try {
        SumaLista(QStringLiteral("1;abc"));
        // Reached only if nothing was thrown; without it a missing exception would pass as a
        // success.
        FAIL() << "no error";
    } catch (const ConversionError& e) {
        // The message names only the item that failed, not the whole list.
        EXPECT_EQ(e.text(), QStringLiteral("'abc' is not a valid integer value"));
    }
}

TEST_F(SettingsTest, FileSizeVersionAndProgramIni)
{
    folder.write("five.bin", "12345");
    folder.write("empty.bin", "");
    EXPECT_EQ(TamanoFichero(folder.file("five.bin")), 5);
    EXPECT_EQ(TamanoFichero(folder.file("empty.bin")), 0);
    // -1 stands for "no such file" and keeps it apart from an empty file, which gives 0. A folder
    // counts as no file.
    EXPECT_EQ(TamanoFichero(folder.file("missing.bin")), -1);
    EXPECT_EQ(TamanoFichero(folder.path()), -1);

    EXPECT_EQ(VersionPrograma(), QStringLiteral("Version 1.0.0.0"));

    const QString before = QDir::currentPath();
    // Moves away first, so that the check two lines down shows that RutaIniPrograma itself changes
    // the current directory to the program's folder, besides returning the path.
    QDir::setCurrent(QDir::tempPath());
    EXPECT_EQ(RutaIniPrograma(), folder.file("Qorv.ini"));
    // Compared in canonical form because the temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(QDir(QDir::currentPath()).canonicalPath(), QDir(folder.path()).canonicalPath());
    // The current directory belongs to the whole process, so it is put back for the tests that
    // follow.
    QDir::setCurrent(before);
}

// A copy of sleep under a name of its own, so that no other process on the
// machine answers for it.
QString sleeperCopy(const qorv::test::TempProgramFolder& folder)
{
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    // The process id keeps two test runs on the same machine apart.
    const QString name = QStringLiteral("QorvSleeper%1").arg(QCoreApplication::applicationPid());
    const QString copy = folder.file(name);
    // An empty result means that there is no sleep program or that it could not be copied; the
    // callers stop their test on it.
    if (sleep.isEmpty() || !QFile::copy(sleep, copy))
        return QString();
    // Without the execute bit the copy could not be started.
    QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ExeOwner);
    return copy;
}

TEST_F(SettingsTest, ProcessFoundInAnyLetterCase)
{
    const QString copy = sleeperCopy(folder);
    ASSERT_FALSE(copy.isEmpty());
    const QString name = QFileInfo(copy).fileName();
    // Asked before the start, so that the positive answers below can only come from the process
    // started here.
    EXPECT_FALSE(ProcesoEnEjecucion(name));

    QProcess p;
    p.start(copy, {QStringLiteral("30")});
    ASSERT_TRUE(p.waitForStarted());
    // A ".EXE" at the end is ignored, as the names asked for may come in the Windows form.
    for (const QString& asked : QStringList{name, name.toUpper(), name.toLower(), name + QStringLiteral(".EXE")})
        EXPECT_TRUE(ProcesoEnEjecucion(asked)) << asked.toStdString();
    // The whole name has to match. The copy's name is 11 letters plus the process id, so with a
    // five-digit id it has 16 characters, one more than Linux keeps in a process's short name; a
    // comparison with that alone could not see the added letter.
    EXPECT_FALSE(ProcesoEnEjecucion(name + QStringLiteral("x")));
    EXPECT_FALSE(ProcesoEnEjecucion(QString()));

    p.kill();
    // Also collects the ended child. Until then it would stay in the process table as a zombie and
    // might still be found.
    p.waitForFinished();
    EXPECT_FALSE(ProcesoEnEjecucion(name));
}

TEST_F(SettingsTest, StartingProcesses)
{
    const QString copy = sleeperCopy(folder);
    ASSERT_FALSE(copy.isEmpty());
    const QString name = QFileInfo(copy).fileName();

    // Waiting returns once the program has ended.
    EXPECT_GT(EjecutarProceso(copy, QStringLiteral("0.2"), true), 0);
    // The call above waited for the program, so it must be gone by now.
    EXPECT_FALSE(ProcesoEnEjecucion(name));

    // Without waiting it returns at once, the program still running (until
    // the test ends it, however slow the machine's look through every
    // process is).
    const qint64 pid = EjecutarProceso(copy, QStringLiteral("600"), false);
    // Has to stop the test here: kill with an id of 0 or below would signal a whole group of
    // processes, the test's own included.
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(ProcesoEnEjecucion(name));
    ::kill(pid_t(pid), SIGTERM);
    // SIGTERM only asks the process to end. Without the wait the next check could still find it
    // running.
    WaitForProcess(pid);
    EXPECT_FALSE(ProcesoEnEjecucion(name));

    // Parameters are split like a command line, and no shell sees them.
    const QString touch = QStandardPaths::findExecutable(QStringLiteral("touch"));
    ASSERT_FALSE(touch.isEmpty());
    const QString spaced = folder.file("a b.txt");
    // The line built here is "…/a b.txt" "…/$(touch pwned)", each path in quotes. touch creates a
    // file for every argument it gets, so the names of the files show how the line was split.
    EjecutarProceso(touch, QLatin1Char('"') + spaced + QStringLiteral("\" \"") + folder.file("$(touch pwned)") + '"',
                    true);
    EXPECT_TRUE(QFile::exists(spaced));
    // This file would exist if the path had been split at its blank.
    EXPECT_FALSE(QFile::exists(folder.file("a")));
    EXPECT_TRUE(QFile::exists(folder.file("$(touch pwned)")));
    // These two would exist if a shell had carried out the text between the brackets. It could
    // have run in either folder, so both are looked at.
    EXPECT_FALSE(QFile::exists(folder.file("pwned")));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("pwned")));

    try {
        // A program that cannot be started is reported by an exception, not by a return value of 0
        // or below.
        EjecutarProceso(folder.file("no-such-program"), QString(), false);
        FAIL() << "no error";
    } catch (const ProcessStartError& e) {
        EXPECT_STREQ(e.what(), "No se puede inicializar la aplicacion");
    }
    // Waiting for a process that no longer exists returns at once.
    WaitForProcess(pid);
}

} // namespace
