// The updater's command line, its servers, version lists, availability and
// downloads, against an update server on 127.0.0.1.
#include "UpdateServerFixture.h"

#include "UpdaterTestSupport.h"
#include "base/Language.h"
#include "base/ProgramFolder.h"
#include "data/MemTable.h"
#include "settings/Settings.h"
#include "support/data/DataFixture.h"
#include "support/http/ThrowawayCertificate.h"
#include "updater/UpdateDownload.h"
#include "updater/UpdateOffer.h"
#include "updater/UpdateServer.h"
#include "updater/UpdaterRun.h"

#include <QCryptographicHash>

using namespace qorv;
using namespace qorv::upd;
using namespace qorv::test;

namespace {

// The arguments are read by position: switch, language, country, host mode. One left out takes its
// default ("", 0, "0", 1), so {"-DEV", "2"} gives language 2 with country "0" and mode 1. An empty
// third argument is not a missing one: country stays "" and does not fall back to "0".
TEST(UpdaterArgumentsTest, CommandLineAsATable)
{
    const struct {
        QStringList args;
        const char* switchArg;
        int language;
        const char* country;
        int mode;
    } cases[] = {
        {{}, "", 0, "0", 1},
        {{"-p"}, "-p", 0, "0", 1},
        {{"-DEV", "2"}, "-DEV", 2, "0", 1},
        {{"-TODO", "3", "12", "2"}, "-TODO", 3, "12", 2},
        {{"-p", "0", "", "2"}, "-p", 0, "", 2}, // "  " of the main program's line: empty country
    };
    for (const auto& c : cases) {
        const UpdaterArguments a = parseUpdaterArguments(c.args);
        EXPECT_EQ(a.switchArg, QString::fromLatin1(c.switchArg)) << c.args.join(' ').toStdString();
        EXPECT_EQ(a.language, c.language);
        EXPECT_EQ(a.country, QString::fromLatin1(c.country));
        EXPECT_EQ(a.hostMode, c.mode);
    }
    // Language and mode must be numbers: "x" in the second place and "dos" in the fourth throw
    // instead of falling back to 0 or 1. Country is kept as text and so has no bad row here.
    // runUpdater turns the exception into BadArguments, as the run tests below check with "uno".
    for (const QStringList& bad : {QStringList{"-p", "x"}, QStringList{"-p", "0", "0", "dos"}})
        EXPECT_THROW(parseUpdaterArguments(bad), ConversionError) << bad.join(' ').toStdString();
}

// The lookup ignores case and takes the first match, so "IDIOMA" finds "idioma=2" and never
// reaches "Idioma=3". The value starts after the first '=', which keeps "a=b" whole. An empty
// value and a missing key compare equal here, so a caller cannot tell them apart from the text.
TEST(UpdaterArgumentsTest, SettingsMemoValues)
{
    const QStringList lines{"Otra=1", "idioma=2", "Idioma=3", "Pais=", "Clave=a=b"};
    EXPECT_EQ(IniValueOfList(lines, QStringLiteral("IDIOMA")), QStringLiteral("2"));
    EXPECT_EQ(IniValueOfList(lines, QStringLiteral("Pais")), QString());
    EXPECT_EQ(IniValueOfList(lines, QStringLiteral("Clave")), QStringLiteral("a=b"));
    EXPECT_EQ(IniValueOfList(lines, QStringLiteral("Falta")), QString());
}

TEST(UpdateAttemptsTest, OrderExtensionAndOverride)
{
    const QStringList hosts{"http://h1/", "http://h2", "https://h3/acct/"};
    const struct {
        int updServer;
        const char* overrideUrl;
        bool beta;
        QStringList bases;
        QStringList extensions;
    } cases[] = {
        {1, "", false, {"http://h1/Qorv/", "http://h2/Qorv/", "https://h3/acct/Qorv/"}, {".upd", ".upd", ".UPD"}},
        {7,
         "",
         true,
         {"http://h1/Qorv_BETA/", "http://h2/Qorv_BETA/", "https://h3/acct/Qorv_BETA/"},
         {".upd", ".upd", ".UPD"}},
        {2, "", false, {"http://h2/Qorv/", "http://h1/Qorv/", "https://h3/acct/Qorv/"}, {".upd", ".upd", ".UPD"}},
        {3, "", false, {"https://h3/acct/Qorv/", "http://h2/Qorv/", "http://h1/Qorv/"}, {".UPD", ".upd", ".upd"}},
        // The explicit address replaces the first attempt, with ".upd".
        {3, "http://mine/x", false, {"http://mine/x/", "http://h2/Qorv/", "http://h1/Qorv/"}, {".upd", ".upd", ".upd"}},
    };
    for (const auto& c : cases) {
        const QList<UpdateAttempt> attempts = updateAttempts(c.updServer, QString::fromLatin1(c.overrideUrl), c.beta,
                                                             hosts);
        QStringList bases, extensions;
        for (const UpdateAttempt& a : attempts) {
            bases << a.baseUrl;
            extensions << a.extension;
        }
        EXPECT_EQ(bases, c.bases) << c.updServer << c.overrideUrl;
        EXPECT_EQ(extensions, c.extensions) << c.updServer << c.overrideUrl;
    }
}

// Country "0" uses the bare key and another country's code is appended to it, so "12" turns MED
// into MED12. The country is not a parameter: versionKeyForCountry reads it from
// updaterRunState(), which has to be set before the call.
TEST(ModuleKeysTest, CountrySuffixes)
{
    const struct {
        const char* country;
        const char* med;
        const char* gtin;
    } cases[] = {{"0", "MED", "GTIN"}, {"1", "MED1", "GTIN1"}, {"3", "MED3", "GTIN3"}, {"12", "MED12", "GTIN12"}};
    for (const auto& c : cases) {
        updaterRunState().country = QString::fromLatin1(c.country);
        EXPECT_EQ(versionKeyForCountry(QStringLiteral("MED")), QString::fromLatin1(c.med));
        EXPECT_EQ(versionKeyForCountry(QStringLiteral("GTIN")), QString::fromLatin1(c.gtin));
    }
    // This test has no fixture to reset the shared run state, so it does so itself; otherwise
    // country "12" would still be set for whatever runs next in this process.
    updaterRunState() = UpdaterRunState();
}

using UpdaterServerTest = UpdateServerTest;

// An answer counts as a version list when it has a VERSION section, in upper or lower case; status
// 200 alone is not enough, as server 2's page shows. The search leaves its result in
// updaterRunState(): the base address and the package extension that goes with that server. The
// list fetched for the check is not left in UPDATE.
TEST_F(UpdaterServerTest, FindsTheFirstServerWithAValidVersionList)
{
    // Server 1 answers 500, server 2 an error page, server 3 a list in lower case.
    server.serveStatus(base(1) + "update.ini", 500, "oops");
    server.serve(base(2) + "update.ini", "<html>not found</html>");
    server.serve(base(3) + "update.ini", "[version]\r\nMAQ=3\r\n");
    EXPECT_TRUE(FindUpdateServer());
    EXPECT_EQ(updaterRunState().baseUrl, server.url(base(3)));
    EXPECT_EQ(updaterRunState().extension, QStringLiteral(".UPD"));
    EXPECT_FALSE(QFile::exists(folder.file("UPDATE/update.ini")));
    EXPECT_TRUE(prompter.messages.isEmpty()) << "diagnostics only with -TODO";

    // With -TODO (beta folders) every failed attempt is shown by its number.
    updaterRunState().switchArg = QStringLiteral("-TODO");
    // Server 1's beta folder answers with text that is no version list, hence "no valido". Nothing
    // is served in the beta folders of servers 2 and 3, hence "No entro". The lists served above
    // lie in the stable folders and do not count for this search.
    server.serve(base(1, true) + "update.ini", "garbage");
    EXPECT_FALSE(FindUpdateServer());
    EXPECT_EQ(prompter.messages,
              (QStringList{"Fichero ini en servidor 1 " + server.url(base(1, true)) + " no valido",
                           "No entro  a Servidor 2 " + server.url(base(2, true)),
                           "No entro  a Servidor 3 " + server.url(base(3, true))}));
    EXPECT_EQ(updaterRunState().baseUrl, server.url(base(3, true))) << "the third attempt stays";
}

TEST_F(UpdaterServerTest, BetaFoldersFromTheSwitchOrTheHostIni)
{
    const struct {
        const char* switchArg;
        int mode;
        const char* betaFile; // where BETA=1 is written, or null
        bool channel;
        bool ini;
    } cases[] = {
        {"", 1, nullptr, false, false},
        {"-DEV", 1, nullptr, true, false},
        {"-TODO", 2, nullptr, true, false},
        {"-p", 1, "Qorv.ini", false, true},
        {"", 2, "Qorv_Dosarion.ini", false, true},
        {"", 2, "Qorv.ini", false, false},
    };
    for (const auto& c : cases) {
        // Rows write BETA=1 to one file or the other, so both are put back first. Without this the
        // fifth row's Qorv_Dosarion.ini would still be there for the sixth, which expects false in
        // the same mode.
        QFile::remove(folder.file("Qorv_Dosarion.ini"));
        setShared("BETA", "0");
        if (c.betaFile)
            setIni(QString::fromLatin1(c.betaFile), "BETA", "1");
        updaterRunState().switchArg = QString::fromLatin1(c.switchArg);
        updaterRunState().hostMode = c.mode;
        EXPECT_EQ(IsBetaChannel(), c.channel) << c.switchArg;
        EXPECT_EQ(IsBetaIni(), c.ini) << c.switchArg << c.mode;
    }
    // Mode 2 with BETA=1 in its own INI file looks in the beta folders.
    setIni("Qorv_Dosarion.ini", "BETA", "1");
    // Mode 2 is still set from the last row. A VERSION section without entries is enough for a
    // server to be chosen: finding a server and finding something newer are separate questions.
    server.serve(base(1, true) + "update.ini", "[VERSION]\r\n");
    updaterRunState().switchArg.clear();
    EXPECT_TRUE(FindUpdateServer());
    EXPECT_EQ(updaterRunState().baseUrl, server.url(base(1, true)));
}

// UpdatesAvailable decides whether a dialog is worth opening, which is narrower than whether a
// version is newer: GTIN or OTROS alone gives false although nothing is installed for them. A
// module with no installed version counts as older than the one served, so MED 9 and MPIC 1 are
// updates here, while MAQ 2 against an installed 2 is not.
TEST_F(UpdaterServerTest, AvailabilityPerModeAndRollout)
{
    struct Case {
        const char* what;
        int mode;
        const char* switchArg;
        QMap<QString, QString> server;
        const char* updconf; // null: not served
        bool available;
    };
    const Case cases[] = {
        {"nothing newer", 1, "", {{"MAQ", "2"}, {"BD", "5"}}, nullptr, false},
        {"newer schema", 1, "", {{"BD", "6"}}, nullptr, true},
        {"newer catalogue of the country", 1, "", {{"MED", "9"}}, nullptr, true},
        {"product codes alone open nothing", 1, "", {{"GTIN", "9"}}, nullptr, false},
        {"other installers alone open nothing", 1, "", {{"OTROS", "9"}}, nullptr, false},
        {"firmware", 2, "", {{"MPIC", "1"}}, nullptr, true},
        {"main program is not the console's", 2, "", {{"Qorv", "9"}, {"BD", "9"}}, nullptr, false},
        {"console installer", 2, "", {{"QorvMAQ", "4"}}, nullptr, true},
        {"mode 2 without -TODO asks no rollout", 2, "", {{"UPDATE", "9"}}, nullptr, true},
        {"mode 2 -TODO rollout says NO for MAQ", 2, "-TODO", {{"MAQ", "9"}}, "0;a;b;c;d;x;SI;SI;NO\n", false},
        {"mode 2 -TODO rollout of the country",
         2,
         "-TODO",
         {{"MAQ", "9"}},
         "1;a;b;c;d;x;NO;NO;NO\n0;a;b;c;d;x;NO;NO;SI\n",
         true},
        {"mode 2 -TODO without rollout file", 2, "-TODO", {{"UPDATE", "9"}}, nullptr, false},
        {"mode 1 ignores the rollout", 1, "-TODO", {{"MAQ", "9"}}, "0;a;b;c;d;x;NO;NO;NO\n", true},
    };
    // Both hosts have MAQ 2 installed, so MAQ 9 is newer in either mode and a false result in the
    // rollout rows comes from the rollout. BD 5 is the limit for the schema rows: 5 offers
    // nothing, 6 does.
    setIni("Qorv.ini", "MAQ", "2");
    setIni("Qorv.ini", "BD", "5");
    setIni("Qorv_Dosarion.ini", "MAQ", "2");
    for (const Case& c : cases) {
        // A fresh state keeps mode, switch and country of one row out of the next. It also drops
        // the prompter set by SetUp, so messages cannot be checked in this loop. The base address
        // is then set by hand, in place of a FindUpdateServer call.
        updaterRunState() = UpdaterRunState();
        updaterRunState().hostMode = c.mode;
        updaterRunState().switchArg = QString::fromLatin1(c.switchArg);
        const QString folderPath = base(1, !QString::fromLatin1(c.switchArg).isEmpty());
        updaterRunState().baseUrl = server.url(folderPath);
        serveVersions(c.server, folderPath);
        if (c.updconf)
            server.serve(folderPath + "UPDCONF.txt", c.updconf);
        else
            server.remove(folderPath + "UPDCONF.txt");
        EXPECT_EQ(UpdatesAvailable(hostIniPath()), c.available) << c.what;
        EXPECT_FALSE(QFile::exists(folder.file("UPDATE/update.ini"))) << c.what;
    }
}

// A failed or incomplete list has to mean "no updates", never a partial set of them. The grid
// follows the same rule: FillUpdateGrid returns false and adds no row.
TEST_F(UpdaterServerTest, AVersionListThatCannotBeHadOffersNothing)
{
    updaterRunState().baseUrl = server.url(base(1));
    for (int status : {404, 500}) {
        server.serveStatus(base(1) + "update.ini", status);
        EXPECT_FALSE(UpdatesAvailable(hostIniPath())) << status;
    }
    // The header promises 100 bytes and the body has 15. What did arrive reads as a good list with
    // BD=9, which would be newer than nothing installed, so the false result depends on the short
    // body being noticed.
    server.serveRaw(base(1) + "update.ini", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[VERSION]\r\nBD=9");
    EXPECT_FALSE(UpdatesAvailable(hostIniPath())) << "truncated list";
    MemTable grid;
    createUpdateGridTable(grid);
    EXPECT_FALSE(FillUpdateGrid(hostIniPath(), grid));
    EXPECT_EQ(grid.rowCount(), 0);

    // An error page served as the list: the install step names the list.
    server.serve(base(1) + "update.ini", "<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html");
    // DownloadAllModules searches the servers itself before it downloads. Though several servers
    // fail in that search, the caller gets a single entry about update.ini to show.
    QStringList refused;
    EXPECT_FALSE(DownloadAllModules(hostIniPath(), &refused));
    EXPECT_EQ(refused.filter("update.ini").size(), 1) << refused.join('|').toStdString();
}

// Grid and list are built from the same versions but group them differently. BD appears as the
// Qorv row and GTIN as the MED row. Firmware (MPC, MPIC) has an entry in the list but no row in
// the grid, and in mode 2 UPDATE has a row but no entry. A country's MED1 is shown under the plain
// module name MED, which the download later turns back into the country's key.
TEST_F(UpdaterServerTest, GridRowsAndListEntries)
{
    struct Case {
        const char* what;
        int mode;
        const char* country;
        QMap<QString, QString> server;
        QStringList gridModules;
        QStringList gridTexts;
        QStringList list;
    };
    const Case cases[] = {
        {"product codes only, Spain",
         1,
         "0",
         {{"GTIN", "3"}},
         {"MED"},
         {"Fichero Medicamentos"},
         {"Fichero Medicamentos"}},
        {"schema only", 1, "0", {{"BD", "9"}}, {"Qorv"}, {"Software Dosarion"}, {"Software Dosarion"}},
        {"everything, Portugal",
         1,
         "1",
         {{"MAQ", "9"}, {"MED1", "2"}, {"Qorv", "9"}, {"UPDATE", "9"}, {"OTROS", "1"}, {"MPC", "1"}},
         {"MAQ", "MED", "Qorv", "UPDATE", "OTROS"},
         {"Software de Maquina", "Fichero Medicamentos", "Software Dosarion", "Software Dosarion (UPDATE.EXE)",
          "Otras actualizaciones"},
         {"Software de Maquina", "Fichero Medicamentos", "Software Dosarion", "Software Dosarion (UPDATE.EXE)",
          "Otras actualizaciones", "Firmware Electronica maquina"}},
        {"firmware only", 1, "0", {{"MPIC", "4"}}, {}, {}, {"Firmware Electronica maquina"}},
        {"console edition",
         2,
         "0",
         {{"QorvMAQ", "2"}, {"MAQ", "9"}, {"UPDATE", "9"}, {"BD", "9"}},
         {"QorvMAQ", "MAQ", "UPDATE"},
         {"Software Dosarion", "Software de Maquina", "Software Dosarion (UPDATE.EXE)"},
         {"Software Dosarion", "Software de Maquina"}},
    };
    for (const Case& c : cases) {
        updaterRunState() = UpdaterRunState();
        updaterRunState().hostMode = c.mode;
        updaterRunState().country = QString::fromLatin1(c.country);
        updaterRunState().baseUrl = server.url(base(1));
        serveVersions(c.server);
        MemTable grid;
        createUpdateGridTable(grid);
        // True means that the version list could be read, not that there are rows: the firmware
        // row of the table expects true with an empty grid.
        ASSERT_TRUE(FillUpdateGrid(hostIniPath(), grid)) << c.what;
        QStringList modules, texts;
        // Rows start ticked and available, so a user who changes nothing in the grid installs what
        // it shows.
        for (int row = 0; row < grid.rowCount(); ++row) {
            modules << grid.value(row, "Modulo").toString();
            texts << grid.value(row, "Texto").toString();
            EXPECT_TRUE(grid.value(row, "Install").toBool());
            EXPECT_TRUE(grid.value(row, "Disponible").toBool());
            EXPECT_EQ(grid.value(row, "LitDispo").toString(), QStringLiteral("SI"));
        }
        EXPECT_EQ(modules, c.gridModules) << c.what;
        EXPECT_EQ(texts, c.gridTexts) << c.what;
        QStringList entries;
        ASSERT_TRUE(FillUpdateList(hostIniPath(), entries));
        EXPECT_EQ(entries, c.list) << c.what;
    }
}

TEST_F(UpdaterServerTest, DialogCaptionSuffixes)
{
    const struct {
        const char* switchArg;
        bool betaIni;
        const char* caption;
    } cases[] = {
        {"", false, "ACTUALIZACION DE SOFTWARE"},
        {"-DEV", false, "ACTUALIZACION DE SOFTWARE (BETA)"},
        {"-p", true, "ACTUALIZACION DE SOFTWARE (BETA-INI)"},
        {"-TODO", true, "ACTUALIZACION DE SOFTWARE (BETA) (DESARROLLO) (BETA-INI)"},
    };
    for (const auto& c : cases) {
        updaterRunState().switchArg = QString::fromLatin1(c.switchArg);
        setShared("BETA", c.betaIni ? "1" : "0");
        EXPECT_EQ(updateDialogCaption(), QString::fromLatin1(c.caption));
    }
}

// --- Downloads -------------------------------------------------------------

class PackageDownloadTest : public UpdateServerTest {
protected:
    // The base SetUp replaces the whole run state, so the server address has to be set after it.
    // It stands for the search that the dialog's caller has already made when
    // DownloadSelectedModules runs.
    void SetUp() override
    {
        UpdateServerTest::SetUp();
        createUpdateGridTable(grid);
        updaterRunState().baseUrl = server.url(base(1));
    }
    // Adds a grid row for a module. With `on` false the row is still there and available but not
    // ticked, which is how a user leaves a module out.
    void tick(const char* module, bool on = true)
    {
        grid.append({{"Modulo", QString::fromLatin1(module)}, {"Disponible", true}, {"Install", on}});
    }
    MemTable grid;
};

// A ticked row stands for a group of packages, and the installed versions decide which of them are
// fetched. The MED row brings MED3 and GTIN3 for country 3. The Qorv row brings BD_6 because 6 is
// above the installed 5, but not Qorv, whose 1 is already installed.
TEST_F(PackageDownloadTest, TickedRowsFetchTheirNewerPackages)
{
    struct Case {
        const char* what;
        int mode;
        const char* country;
        const char* switchArg;
        const char* extension;
        QStringList ticked;
        QMap<QString, QString> server;
        QStringList expected;
    };
    const Case cases[] = {
        {"catalogue row fetches both tables",
         1,
         "3",
         "",
         ".upd",
         {"MED"},
         {{"MED3", "9"}, {"GTIN3", "4"}, {"MAQ", "9"}},
         {"GTIN3_4.upd", "MED3_9.upd"}},
        {"program row with only the schema newer",
         1,
         "0",
         "",
         ".upd",
         {"Qorv"},
         {{"BD", "6"}, {"Qorv", "1"}},
         {"BD_6.upd"}},
        {"rollout refuses MAQ in mode 2", 2, "0", "-TODO", ".upd", {"MAQ"}, {{"MAQ", "9"}}, {}},
        {"server 3's extension",
         2,
         "0",
         "",
         ".UPD",
         {"MAQ", "UPDATE"},
         {{"MAQ", "9"}, {"UPDATE", "3"}},
         {"MAQ_9.UPD", "UPDATE_3.UPD"}},
        {"unticked rows fetch nothing", 1, "0", "", ".upd", {}, {{"MAQ", "9"}, {"BD", "9"}}, {}},
    };
    setIni("Qorv.ini", "BD", "5");
    setIni("Qorv.ini", "Qorv", "1");
    for (const Case& c : cases) {
        updaterRunState().hostMode = c.mode;
        updaterRunState().country = QString::fromLatin1(c.country);
        updaterRunState().switchArg = QString::fromLatin1(c.switchArg);
        updaterRunState().extension = QString::fromLatin1(c.extension);
        const QString folderPath = base(1, !QString::fromLatin1(c.switchArg).isEmpty());
        updaterRunState().baseUrl = server.url(folderPath);
        // serveVersions writes the checksums gathered so far, so those of the previous row must go
        // before this row's packages are served.
        checksums.clear();
        // Whatever the list names is really there to download, ticked or not. A package that is
        // absent from UPDATE afterwards was therefore left out by the selection, not by a failed
        // request.
        for (auto it = c.server.begin(); it != c.server.end(); ++it)
            servePackage(it.key() + '_' + it.value() + c.extension, "package " + it.key().toUtf8(), folderPath);
        serveVersions(c.server, folderPath);
        grid.emptyDataSet();
        for (const char* m : {"MED", "Qorv", "UPDATE", "MAQ", "QorvMAQ", "OTROS"})
            tick(m, c.ticked.contains(QString::fromLatin1(m)));
        QDir().mkpath(folder.file("UPDATE"));
        // Files from an earlier run must not be installed along with the new ones. The exact
        // comparison below requires both to be gone, also in the rows that fetch nothing.
        folder.write("UPDATE/OLD_1.upd", "earlier run");
        folder.write("UPDATE/Setup.exe", "left over");
        // The return value says whether there is something to install: false when no package was
        // fetched, be it for lack of ticks or because the rollout refused.
        EXPECT_EQ(DownloadSelectedModules(hostIniPath(), grid), !c.expected.isEmpty()) << c.what;
        EXPECT_EQ(updateFolderFiles(), c.expected) << c.what;
        for (const QString& name : c.expected)
            EXPECT_EQ(folder.read("UPDATE/" + name), "package " + name.section('_', 0, 0).toUtf8());
        QDir(folder.file("UPDATE")).removeRecursively();
    }
}

// No grid is involved here: what is newer for the host's mode is taken, including the firmware,
// which the grid has no row for. MAQ 3 is above the installed 2, and the other modules have no
// installed version.
TEST_F(PackageDownloadTest, EveryNewerModuleForTheListDialog)
{
    setIni("Qorv.ini", "MAQ", "2");
    const QMap<QString, QString> versions{{"MAQ", "3"}, {"MPIC", "4"}, {"MED", "1"}, {"BD", "2"}, {"QorvMAQ", "5"}};
    for (auto it = versions.begin(); it != versions.end(); ++it)
        servePackage(it.key() + '_' + it.value() + ".upd", it.key().toUtf8());
    serveVersions(versions);
    EXPECT_TRUE(DownloadAllModules(hostIniPath())); // searches the server again
    EXPECT_EQ(updaterRunState().baseUrl, server.url(base(1)));
    EXPECT_EQ(updateFolderFiles(), (QStringList{"BD_2.upd", "MAQ_3.upd", "MED_1.upd", "MPIC_4.upd"}))
        << "QorvMAQ belongs to the console edition";
}

TEST_F(PackageDownloadTest, RefusedPackagesLeaveNothingAndDropOnlyTheirModule)
{
    struct Case {
        const char* what;
        std::function<void()> serve; // serves MAQ_9.upd in its way
    };
    // 16 bytes, the length the truncated case promises in its header while it sends the 7 of
    // "machine". The checksum served for MAQ_9 is that of these bytes in each case.
    const QByteArray good = "machine software";
    const Case cases[] = {
        {"wrong checksum", [&] { server.serve(base(1) + "MAQ_9.upd", "tampered"); }},
        {"not found", [&] { server.serveStatus(base(1) + "MAQ_9.upd", 404, "no"); }},
        {"server error", [&] { server.serveStatus(base(1) + "MAQ_9.upd", 500, "error page"); }},
        {"truncated body",
         [&] { server.serveRaw(base(1) + "MAQ_9.upd", "HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\nmachine"); }},
        {"no answer at all", [&] { server.serveNothing(base(1) + "MAQ_9.upd"); }},
    };
    HttpLimits limits = downloadLimits();
    // Short enough that the silent server ends its case soon, long enough
    // that a busy machine's TLS handshake for the other packages is not
    // taken for a stall.
    HttpLimits quick = limits;
    quick.stallTimeoutMs = 2000;
    setDownloadLimits(quick);
    for (const Case& c : cases) {
        checksums.clear();
        // The order matters. servePackage records the checksum of the good bytes and serves them,
        // c.serve() then replaces the answer for MAQ_9.upd, and serveVersions publishes the good
        // checksum. With c.serve() first, the good package would overwrite the bad answer and
        // nothing would be refused.
        servePackage("MAQ_9.upd", good);
        servePackage("MPIC_2.upd", "firmware");
        c.serve();
        serveVersions({{"MAQ", "9"}, {"MPIC", "2"}});
        // One refused package does not fail the download: the result is true because MPIC_2
        // arrived. The folder check also rules out a partly written MAQ_9.upd, which the install
        // step could otherwise pick up.
        EXPECT_TRUE(DownloadAllModules(hostIniPath())) << c.what;
        EXPECT_EQ(updateFolderFiles(), QStringList{"MPIC_2.upd"}) << c.what;
        QDir(folder.file("UPDATE")).removeRecursively();
    }
    // The limits are shared by the whole process and the fixture does not reset them. The loop
    // uses EXPECT and not ASSERT, so a failed check still reaches this line.
    setDownloadLimits(limits);
}

TEST_F(PackageDownloadTest, APlainHttpServerGetsNoProgramInstalledWhateverItsChecksum)
{
    // update.ini and its checksums come from the same unverified server:
    // they prove nothing about a package that runs.
    LoopbackHttpServer plain;
    // Serves a package over plain http and returns its line for the SHA256 section, such as
    // "MAQ_9=" and the hash. The checksums are correct, so a refusal below cannot come from a
    // mismatch.
    auto servePlain = [&](const QString& name, const QByteArray& bytes) {
        plain.serve("/p/" + name, bytes);
        return name.left(name.lastIndexOf('.')) + '='
            + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    };
    QStringList sums;
    for (const char* name : {"MAQ_9.upd", "UPDATE_3.upd", "Qorv_4.upd", "OTROS_5.upd", "MPIC_2.upd", "MED_7.upd"})
        sums << servePlain(QString::fromLatin1(name), QByteArray("package ") + name);
    plain.serve("/p/update.ini",
                ("[VERSION]\r\nMAQ=9\r\nUPDATE=3\r\nQorv=4\r\nOTROS=5\r\nMPIC=2\r\nMED=7\r\n[SHA256]\r\n"
                 + sums.join("\r\n") + "\r\n")
                    .toUtf8());
    setShared("UPDSERVER_URL", plain.url("/p/"));
    QStringList refused;
    EXPECT_TRUE(DownloadAllModules(hostIniPath(), &refused));
    EXPECT_EQ(updateFolderFiles(), (QStringList{"MED_7.upd", "MPIC_2.upd"}))
        << "data packages keep their checksum check";
    // The four packages that run are refused before a request is made, hence the count of 0, and
    // each is reported once by its file name. MED and MPIC from the same server are taken, since
    // their checksums match.
    for (const char* name : {"MAQ_9.upd", "UPDATE_3.upd", "Qorv_4.upd", "OTROS_5.upd"}) {
        EXPECT_EQ(plain.requestCount(QStringLiteral("/p/") + name), 0) << name;
        EXPECT_EQ(refused.filter(QString::fromLatin1(name)).size(), 1) << refused.join('|').toStdString();
    }
    EXPECT_TRUE(refused.filter("MAQ_9.upd").value(0).contains("https")) << refused.join('|').toStdString();
}

// MPIC is a data package, which plain http may deliver if its checksum matches, as the test above
// shows. Here the list has no SHA256 section, so that condition cannot be met and the package is
// refused without a request.
TEST_F(PackageDownloadTest, WithoutAChecksumOnlyHttpsIsTrusted)
{
    LoopbackHttpServer plain;
    plain.serve("/p/update.ini", "[VERSION]\r\nMPIC=9\r\n");
    plain.serve("/p/MPIC_9.upd", "firmware");
    QStringList refused;
    setShared("UPDSERVER_URL", plain.url("/p/"));
    EXPECT_FALSE(DownloadAllModules(hostIniPath(), &refused));
    EXPECT_TRUE(updateFolderFiles().isEmpty());
    EXPECT_EQ(plain.requestCount("/p/MPIC_9.upd"), 0) << "not even fetched over plain http";
    EXPECT_EQ(refused.filter("MPIC_9.upd").size(), 1);

    // A package name the version list makes up stays inside the update folder.
    setShared("UPDSERVER_URL", QString());
    // With the explicit address cleared, the search goes back to the numbered servers and finds
    // this list on server 1.
    serveVersions({{"MAQ", "../../evil"}}, base(1));
    EXPECT_FALSE(DownloadAllModules(hostIniPath()));
    EXPECT_TRUE(updateFolderFiles().isEmpty());
}

// The counterpart of the plain http tests: MAQ is a package that runs and has no checksum, yet it
// is accepted because the connection itself was verified against the certificate the fixture
// installs.
TEST_F(PackageDownloadTest, WithoutAChecksumAVerifiedHttpsServerIsTrusted)
{
    server.serve("/sec/update.ini", "[VERSION]\r\nMAQ=9\r\n");
    server.serve("/sec/MAQ_9.upd", "machine software");
    setShared("UPDSERVER_URL", server.url("/sec/"));
    EXPECT_TRUE(DownloadAllModules(hostIniPath()));
    EXPECT_EQ(updaterRunState().baseUrl, server.url("/sec/"));
    EXPECT_EQ(updateFolderFiles(), QStringList{"MAQ_9.upd"});
    // Taking a package without a checksum has to leave a trace in the log. The file exists because
    // the fixture's SetUp turns logging on.
    QFile log(LogFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("MAQ_9.upd: no checksum given, taken over https"));
}

TEST_F(PackageDownloadTest, ChangeLogCut)
{
    // The text up to the "|||*" line is skipped, and so is the one line after it. "|*|" begins a
    // version line, whose fourth part is the build, and the mark is removed wherever it stands: "-
    // nuevo |*|1250" becomes "- nuevo 1250".
    const QByteArray log = "Cabecera\n|||*\nlinea tras la marca\n"
                           "|*|2.0.5.1300 (01/03/2021)\n- nuevo 1300\n"
                           "|*|2.0.5.1250\n- nuevo |*|1250\n"
                           "|*|2.0.5.1200 (01/02/2021)\n- viejo 1200\n"
                           "|*|2.0.5.1100\n- viejo 1100\n";
    folder.write("Version_Xolt.log", log);
    const QString path = folder.file("Version_Xolt.log");
    // Lines are read from the newest version down until the installed build is met, and that
    // version's own lines are left out. For 1210, "1200 (01/02/2021)" is neither a plain number
    // nor build 1210, so it is read; then 1100 is plain and lower, and reading stops there. An
    // empty build meets no match in this log and gets the whole text.
    const struct {
        const char* build;
        QStringList lines;
    } cases[] = {
        {"1200", {"2.0.5.1300 (01/03/2021)", "- nuevo 1300", "2.0.5.1250", "- nuevo 1250"}},
        {"1250", {"2.0.5.1300 (01/03/2021)", "- nuevo 1300"}},
        // A lower plain number stops; a dated line only at its own build.
        {"1210",
         {"2.0.5.1300 (01/03/2021)", "- nuevo 1300", "2.0.5.1250", "- nuevo 1250", "2.0.5.1200 (01/02/2021)",
          "- viejo 1200"}},
        {"1300", {}},
        {"",
         {"2.0.5.1300 (01/03/2021)", "- nuevo 1300", "2.0.5.1250", "- nuevo 1250", "2.0.5.1200 (01/02/2021)",
          "- viejo 1200", "2.0.5.1100", "- viejo 1100"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadChangeLog(QString::fromLatin1(c.build), path), c.lines) << c.build;
    // A version line of fewer than four parts has nothing after its third
    // part: an unknown build stops there, a known one reads on.
    folder.write("short.log", "|||*\nx\n- nuevo\n|*|2.0 (beta)\n- viejo\n");
    EXPECT_EQ(LoadChangeLog("", folder.file("short.log")), QStringList{"- nuevo"});
    EXPECT_EQ(LoadChangeLog("1200", folder.file("short.log")), (QStringList{"- nuevo", "2.0 (beta)", "- viejo"}));
    // The mark is the last line, with no line end and nothing after it. Skipping the line that
    // should follow must not run past the end; the result is empty, as for a file that does not
    // exist.
    folder.write("last.log", "a\nb\n|||*");
    EXPECT_TRUE(LoadChangeLog("1200", folder.file("last.log")).isEmpty());
    EXPECT_TRUE(LoadChangeLog("1200", folder.file("missing.log")).isEmpty());

    // Language 0 has no suffix. A number without a file of its own, such as 9, gets the English
    // one.
    const struct {
        int language;
        const char* file;
    } names[] = {{0, "Version_Xolt.log"},
                 {1, "Version_Xolt_PT.log"},
                 {2, "Version_Xolt_FR.log"},
                 {3, "Version_Xolt_EN.log"},
                 {9, "Version_Xolt_EN.log"}};
    for (const auto& n : names)
        EXPECT_EQ(changeLogFileName(n.language), QString::fromLatin1(n.file));

    // A change log that cannot be fetched leaves the older copy.
    QDir().mkpath(folder.file("UPDATE"));
    folder.write("UPDATE/Version_Xolt.log", log);
    // The result is true although the server has no such file, so it does not tell a fresh copy
    // from the older one. After a successful request the older copy is replaced whole.
    EXPECT_TRUE(DownloadChangeLog(0));
    EXPECT_EQ(folder.read("UPDATE/Version_Xolt.log"), log);
    server.serve(base(1) + "Version_Xolt.log", "|||*\nx\nnuevo\n");
    EXPECT_TRUE(DownloadChangeLog(0));
    EXPECT_EQ(folder.read("UPDATE/Version_Xolt.log"), QByteArray("|||*\nx\nnuevo\n"));
}

} // namespace

// --- The run ----------------------------------------------------------------

namespace {

// Runs the updater's whole sequence inside the test. The hooks stand for what would leave the
// process: messages and dialogs are recorded, the host is not really started, and the date is
// fixed so that LASTVIEW can be compared.
class UpdaterRunTest : public UpdateServerTest {
protected:
    void SetUp() override
    {
        UpdateServerTest::SetUp();
        // The run derives its paths from the executable's folder and name. With these overrides
        // Update.ini and the host's path lie in the test's folder, not beside the test program.
        // Both are process-wide and are cleared in TearDown.
        setExecutableFolderOverride(folder.path());
        setExecutableNameOverride("Update");
        hooks.today = QDate(2026, 12, 14);
        hooks.message = [this](const QString& text) { shown << text; };
        // Nothing is downloaded or installed from here. It records which dialog was chosen and
        // whether the run passed an open data module with it.
        hooks.showDialog = [this](bool grid, TDMU* dmu) {
            dialogs << (grid ? "grid" : "list");
            dataModuleGiven = dmu != nullptr;
        };
        hooks.startHost = [this](const QString& program, const QString& argument) {
            started << program << argument;
            return startWorks;
        };
    }
    void TearDown() override
    {
        setExecutableFolderOverride(QString());
        setExecutableNameOverride(QString());
        UpdateServerTest::TearDown();
    }
    QString lastView() const { return readIni("Update.ini", "LASTVIEW"); }

    UpdaterRunHooks hooks;
    QStringList shown, dialogs, started;
    bool dataModuleGiven = false;
    bool startWorks = true;
};

TEST_F(UpdaterRunTest, ConsoleRunChoosesTheDialogBySwitchAndRestartsItsHost)
{
    const struct {
        QStringList args;
        const char* dialog; // null: no dialog
        const char* hostArgument;
    } cases[] = {
        {{"-p", "0", "3", "2"}, "list", "-p"},
        {{"-DEV", "1", "3", "2"}, "list", "-DEV"}, // beta paths, but the list
        {{"-TODO", "1", "3", "2"}, "grid", "-TODO"},
    };
    setIni("Qorv_Dosarion.ini", "MPIC", "1");
    for (const auto& c : cases) {
        dialogs.clear();
        started.clear();
        for (bool beta : {false, true})
            serveVersions({{"MPIC", "2"}}, base(1, beta));
        EXPECT_EQ(runUpdater(c.args, hooks), UpdaterRunResult::HostRestarted);
        EXPECT_EQ(dialogs, QStringList{QString::fromLatin1(c.dialog)}) << c.args.join(' ').toStdString();
        EXPECT_FALSE(dataModuleGiven) << "the console's database is never opened";
        EXPECT_EQ(updaterRunState().country, QStringLiteral("3"));
        // The host is started again with the switch it gave the updater, and without the language,
        // country and mode.
        EXPECT_EQ(started, (QStringList{folder.file("Qorv_Dosarion"), QString::fromLatin1(c.hostArgument)}));
    }
    EXPECT_EQ(lastView(), QStringLiteral("20261214"));

    // Nothing newer: no dialog, LASTVIEW and the restart all the same.
    dialogs.clear();
    started.clear();
    // Removed so that the LASTVIEW checked below can come from this run alone. Without arguments
    // the mode is 1, which opens the database, so data.dat is needed from here on.
    QFile::remove(folder.file("Update.ini"));
    createDatabaseFile(folder.file("data.dat"), DatabaseKind::Main);
    serveVersions({}, base(1));
    EXPECT_EQ(runUpdater({}, hooks), UpdaterRunResult::HostRestarted);
    EXPECT_TRUE(dialogs.isEmpty());
    EXPECT_EQ(lastView(), QStringLiteral("20261214"));
    EXPECT_EQ(started, (QStringList{folder.file("Qorv"), QString()})) << "mode 1 by default, no switch";
    EXPECT_TRUE(shown.isEmpty());
}

// A missing server is reported but does not stop the run: the user still gets the host back, and
// LASTVIEW is written as after a normal check.
TEST_F(UpdaterRunTest, NoServerStillWritesLastViewAndRestarts)
{
    EXPECT_EQ(runUpdater({"-p", "0", "0", "2"}, hooks), UpdaterRunResult::HostRestarted);
    EXPECT_EQ(shown, QStringList{"NO HAY CONEXION CON EL SERVIDOR DE ACTUALIZACIONES"});
    EXPECT_TRUE(dialogs.isEmpty());
    EXPECT_EQ(lastView(), QStringLiteral("20261214"));
    EXPECT_EQ(started.value(1), QStringLiteral("-p"));

    // A host that cannot be started is said so.
    shown.clear();
    startWorks = false;
    // Now a server answers, with nothing newer. The message about the connection does not come
    // again, and the one left is about the host.
    serveVersions({}, base(1));
    EXPECT_EQ(runUpdater({"-p", "0", "0", "2"}, hooks), UpdaterRunResult::HostNotStarted);
    EXPECT_EQ(shown, QStringList{"No se puede inicializar la aplicacion"});
}

// In mode 1 the database is opened before a server is asked. There is no data.dat here, so the run
// ends at that step: no request for update.ini, no LASTVIEW and no restart.
TEST_F(UpdaterRunTest, FullEditionWithoutItsDatabaseEndsWithoutRestart)
{
    QStringList errors;
    // The hook gets the data module before it is opened, which lets this handler receive the error
    // of the opening itself.
    hooks.dataModuleReady = [&](TDMU& dmu) { dmu.setExceptionHandler([&](const QString& e) { errors << e; }); };
    serveVersions({{"BD", "9"}}, base(1));
    EXPECT_EQ(runUpdater({"-p", "0", "0", "1"}, hooks), UpdaterRunResult::DatabaseFailed);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(lastView(), QString());
    EXPECT_EQ(server.requestCount(base(1) + "update.ini"), 0);

    // An argument that is not a number ends the run, said so.
    EXPECT_EQ(runUpdater({"-p", "uno"}, hooks), UpdaterRunResult::BadArguments);
    EXPECT_EQ(shown.size(), 1);
    EXPECT_TRUE(started.isEmpty());
}

// In mode 1 the CONF settings take precedence over the command line, here language 3 and country
// 5. The two fall back differently: without a usable Idioma the argument's 3 stays, but without
// Pais the country becomes "0" and the 5 is ignored. The names are matched in either case.
TEST_F(UpdaterRunTest, FullEditionTakesLanguageAndCountryFromItsSettings)
{
    createDatabaseFile(folder.file("data.dat"), DatabaseKind::Main);
    CreateLenguaje(folder.file("Qorv.lng"));
    const struct {
        const char* param;
        int language;
        const char* country;
    } cases[] = {
        {"Idioma=2\r\nPais=1", 2, "1"},
        {"Otra=x", 3, "0"}, // no Pais: "0", not argument 3
        {"pais=9\r\nidioma=", 3, "9"},
    };
    for (const auto& c : cases) {
        execOn(folder.file("data.dat"), "DELETE FROM CONF");
        execOn(folder.file("data.dat"), "INSERT INTO CONF (Param) VALUES (?)", {QString::fromLatin1(c.param)});
        // BD 9 is newer than what is installed, so the dialog opens; that hook is the place where
        // dataModuleGiven is set.
        serveVersions({{"BD", "9"}}, base(1));
        EXPECT_EQ(runUpdater({"-p", "3", "5", "1"}, hooks), UpdaterRunResult::HostRestarted);
        EXPECT_EQ(Idioma(), c.language) << c.param;
        EXPECT_EQ(updaterRunState().country, QString::fromLatin1(c.country)) << c.param;
        EXPECT_TRUE(dataModuleGiven);
    }
}

} // namespace
