// The console's INI settings: defaults, the interval, service mode by
// country, folders made on first show, and the band sets of the order
// files read and written back.
#include "base/IniFile.h"
#include "base/ProgramFolder.h"
#include "loading/console/BandSets.h"
#include "loading/console/ConsoleParameters.h"
#include "loading/console/ConsoleSettings.h"
#include "machine/MachineCipher.h"
#include "settings/Preferences.h"
#include "support/TempProgramFolder.h"
#include "support/data/DataFixture.h"

#include <QDir>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace qorv {
namespace {

// The executable name is overridden for the length of each test and cleared in TearDown. The
// override lives outside the fixture, so one left set would carry over into whichever test runs
// next.
class ConsoleIni : public test::ProgramFolderTest {
protected:
    void SetUp() override { setExecutableNameOverride(QStringLiteral("Qorv_Dosarion")); }
    void TearDown() override { setExecutableNameOverride(QString()); }
    // Builds a new IniFile on each call. The tests hold no open file object while the code under
    // test reads and writes the same file.
    IniFile ini() const { return IniFile(ownIniPath()); }
    // Writes under VERSION only. The band lists of a set live in a section named after the set, so
    // tests write those through ini() directly.
    void set(const char* key, const QString& value) const
    {
        ini().writeString(QStringLiteral("VERSION"), QString::fromLatin1(key), value);
    }
};

// The settings' note says where a stored load's labels go as the console's
// unattended prints send them: the printer named when it is installed, the
// system's default printer otherwise, the preview with no printer installed
// at all, nowhere with neither the printer nor a default one.
TEST(ConsolePrintersNote, SaysWhereAStoredLoadsLabelsGo)
{
    const QString start = QStringLiteral(
        "LAS CARGAS GUARDADAS EN BD IMPRIMEN SUS ETIQUETAS EN LA IMPRESORA DE ETIQUETAS "
        "DE LAS PREFERENCIAS: ");
    // Each row is the printer named, the printers installed, the system default and the tail
    // expected. In the third row COLA-1 is named and installed while COLA-2 is the default, and
    // the note says just COLA-1: the default matters only when the named printer cannot be used.
    const struct {
        const char* named;
        QStringList installed;
        const char* systemDefault;
        const char* said;
    } cases[] = {
        {"", {}, "", "NINGUNA: NO HAY NINGUNA IMPRESORA INSTALADA, LAS ETIQUETAS SE ABREN EN LA VISTA PREVIA"},
        {"COLA-1", {}, "", "COLA-1: NO HAY NINGUNA IMPRESORA INSTALADA, LAS ETIQUETAS SE ABREN EN LA VISTA PREVIA"},
        {"COLA-1", {"COLA-2", "COLA-1"}, "COLA-2", "COLA-1"},
        {"COLA-1",
         {"COLA-2"},
         "COLA-2",
         "COLA-1 (NO INSTALADA): SE USA LA IMPRESORA PREDETERMINADA DEL SISTEMA (COLA-2)"},
        {"", {"COLA-2"}, "COLA-2", "NINGUNA: SE USA LA IMPRESORA PREDETERMINADA DEL SISTEMA (COLA-2)"},
        {"COLA-1",
         {"COLA-2"},
         "",
         "COLA-1 (NO INSTALADA): NO HAY IMPRESORA PREDETERMINADA DEL SISTEMA, LAS ETIQUETAS NO SE IMPRIMEN"},
    };
    for (const auto& k : cases) {
        const QString text = ConsoleParameters::printersUseText(QString::fromLatin1(k.named), k.installed,
                                                                QString::fromLatin1(k.systemDefault));
        // Only the end of the text is compared, so words before the fixed sentence are free to
        // change. Because the sentence is part of the match, nothing may come between it and the
        // printer, nor follow the expected words.
        EXPECT_TRUE(text.endsWith(start + QString::fromUtf8(k.said))) << text.toStdString();
    }
}

TEST_F(ConsoleIni, DefaultsWithoutAnyKey)
{
    const ConsoleSettings s = ConsoleSettings::read();
    EXPECT_EQ(s.country, QStringLiteral("0"));
    EXPECT_EQ(s.intervalMs, 3000);
    EXPECT_TRUE(s.serviceMode);
    // Compared as QDir rather than as text, so another spelling of the same folder, such as a
    // trailing slash, still matches.
    EXPECT_EQ(QDir(s.loadFolder), QDir(programFolder()));
    EXPECT_TRUE(s.deleteLoaded);
    EXPECT_TRUE(s.treatmentLog);
    EXPECT_FALSE(s.encipher);
    EXPECT_FALSE(s.controlMedi);
    EXPECT_FALSE(s.labelHandling);
    EXPECT_FALSE(s.printLabels); // PRINTLABEL 1 is forced off while GESTLABEL is 0
    EXPECT_FALSE(s.saveToDb);
    EXPECT_FALSE(s.webcam);
    EXPECT_FALSE(s.lotCadu);
    EXPECT_FALSE(s.simulate);
    // In milliseconds, though the key holds seconds: this default is 300 seconds, and a stored
    // ESPERAMAQUINA of 7 reads as 7000.
    EXPECT_EQ(s.machineWaitMs, 300000);
    EXPECT_FALSE(s.ftp.isSet());
}

TEST_F(ConsoleIni, SwitchesAsStored)
{
    struct Case {
        const char* key;
        const char* value;
        // Each case checks only the fields its key governs. PAIS 3, for example, must both be kept
        // as the country and turn service mode off with no IRSERVICIO key present.
        std::function<bool(const ConsoleSettings&)> holds;
    } cases[] = {
        {"INTERVCHECK", "10", [](const ConsoleSettings& s) { return s.intervalMs == 10000; }},
        {"INTERVCHECK", "abc", [](const ConsoleSettings& s) { return s.intervalMs == 3000; }},
        // Zero or less would make the service timer fire without pause.
        {"INTERVCHECK", "0", [](const ConsoleSettings& s) { return s.intervalMs == 3000; }},
        {"INTERVCHECK", "-5", [](const ConsoleSettings& s) { return s.intervalMs == 3000; }},
        {"IRSERVICIO", "0", [](const ConsoleSettings& s) { return !s.serviceMode; }},
        {"PAIS", "3", [](const ConsoleSettings& s) { return !s.serviceMode && s.country == QLatin1String("3"); }},
        {"GESTLABEL", "1", [](const ConsoleSettings& s) { return s.labelHandling && s.printLabels; }},
        {"IBORRAR", "0", [](const ConsoleSettings& s) { return !s.deleteLoaded; }},
        {"ESPERAMAQUINA", "7", [](const ConsoleSettings& s) { return s.machineWaitMs == 7000; }},
        {"ESPERAMAQUINA", "-1", [](const ConsoleSettings& s) { return s.machineWaitMs == 300000; }},
        {"INTERFTPSERVER", "127.0.0.1:2121", [](const ConsoleSettings& s) { return s.ftp.isSet(); }},
    };
    for (const Case& c : cases) {
        // Each key is tried alone. Without this, the IRSERVICIO 0 of one case would still be
        // stored for the PAIS case, which would then find service mode off whatever the country
        // did.
        ini().eraseSection(QStringLiteral("VERSION"));
        set(c.key, QString::fromLatin1(c.value));
        EXPECT_TRUE(c.holds(ConsoleSettings::read())) << c.key << "=" << c.value;
    }
}

TEST_F(ConsoleIni, EmptyFoldersBecomeInterfaceInAndOut)
{
    // With neither folder key stored, this call has to do two things: store the two paths, which
    // are read back through the keys, and make the folders on disk.
    PrepararCarpetasConsola();
    const QString in = consolekeys::DirCarga.read();
    const QString out = consolekeys::DirLogTrata.read();
    EXPECT_EQ(QDir(in), QDir(folder.file(QStringLiteral("Interface/IN"))));
    EXPECT_EQ(QDir(out), QDir(folder.file(QStringLiteral("Interface/OUT"))));
    EXPECT_TRUE(QDir(in).exists());
    EXPECT_TRUE(QDir(out).exists());
    // A folder already set is left as it is.
    set("DIRCARGA", QStringLiteral("/somewhere/else"));
    // The second call meets one key already filled. Only the stored value is checked, so the test
    // does not depend on whether that path exists.
    PrepararCarpetasConsola();
    EXPECT_EQ(consolekeys::DirCarga.read(), QStringLiteral("/somewhere/else"));
}

TEST_F(ConsoleIni, TheFtpPasswordIsStoredEnciphered)
{
    set("INTERFTPSERVER", QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(consolekeys::InterFtpPasswd.writeEnciphered(QStringLiteral("s3cret")));
    // read() gives the text as it is stored, which must differ from the password.
    // LeerServidorFtp() is the way back to the plain one.
    EXPECT_NE(consolekeys::InterFtpPasswd.read(), QStringLiteral("s3cret"));
    EXPECT_EQ(LeerServidorFtp().password, QStringLiteral("s3cret"));
}

// --- band sets ---------------------------------------------------------------

QString bandsText(const BandSets& s, const QString& set)
{
    // Goes through the same text form used for storing, so one comparison covers both how the
    // bands were read and how they would be written.
    return TextoBandas(s.bandsOf(set));
}

TEST_F(ConsoleIni, BandSetsAsStored)
{
    // A band is start, end, literal and number joined by dashes and closed by a bar. "--MORN-1|"
    // has no hours, literal MORN and number 1; the three-part "08:00-11:00-1|" has no literal, so
    // it comes back as "08:00-11:00--1|" with an empty one.
    struct Case {
        const char* franjas; // null: key missing
        const char* horas; // of set "Default"; null: missing
        const char* expected; // the set's bands read, written back
    } cases[] = {
        {nullptr, nullptr, "--MORN-1|--NOON-2|--TEA-3|--BED-4|"},
        {"Default|", nullptr, "--MORN-1|--NOON-2|--TEA-3|--BED-4|"},
        {"Default:2|", kOlderDefaultHoras, "--MORN-1|--NOON-2|--TEA-3|--BED-4|"},
        // Three-part bands gain an empty literal.
        {"Default:2|", "08:00-11:00-1|20:00-22:00-3|", "08:00-11:00--1|20:00-22:00--3|"},
        // Written in band-number order.
        {"Default:2|", "--BED-4|07:00-09:00--1|", "07:00-09:00--1|--BED-4|"},
        {"Default:2|", "", ""},
    };
    for (const Case& c : cases) {
        ini().eraseSection(QStringLiteral("VERSION"));
        // The bands are stored outside VERSION, so this section has to be emptied as well, or a
        // case with no "horas" key would read the bands of the case before it.
        ini().eraseSection(QStringLiteral("Default"));
        if (c.franjas)
            set("FRANJAS", QString::fromLatin1(c.franjas));
        // Null and empty text are different cases. Null leaves the key out, and the rows that do
        // so expect the four default bands; an empty text is written as an empty key and means a
        // set with no bands.
        if (c.horas)
            ini().writeString(QStringLiteral("Default"), QStringLiteral("horas"), QString::fromLatin1(c.horas));
        const BandSets s = LeerFranjasConsola();
        ASSERT_EQ(s.names, QStringList{QStringLiteral("Default")}) << (c.franjas ? c.franjas : "(none)");
        EXPECT_EQ(bandsText(s, QStringLiteral("Default")), QString::fromLatin1(c.expected))
            << (c.horas ? c.horas : "(none)");
        // No case stores DEFFRANJA, so this is the default name of the default set.
        EXPECT_EQ(s.defFranja, QStringLiteral("Default"));
        EXPECT_TRUE(s.badBands.isEmpty());
    }
}

TEST_F(ConsoleIni, BandSetsWrittenBackAndAnEmptiedSetStaysEmpty)
{
    set("FRANJAS", QStringLiteral("Default|"));
    set("DEFFRANJA", QStringLiteral("Ward"));
    // Ward is named by DEFFRANJA and has bands of its own, but FRANJAS does not list it. The
    // choice must survive the write all the same.
    ini().writeString(QStringLiteral("Ward"), QStringLiteral("horas"), QStringLiteral("07:00-09:00-1|"));
    BandSets s = LeerFranjasConsola();
    // Only the bands go; the set names stay, so Default is still written to FRANJAS.
    s.rows.clear(); // every band of every set deleted
    ASSERT_TRUE(EscribirFranjasConsola(s));
    // The entry was read as "Default|" and is written with ":2". Together with the empty "horas"
    // key, that is what makes the next read give no bands instead of the four defaults.
    EXPECT_EQ(consolekeys::Franjas.read(), QStringLiteral("Default:2|"));
    EXPECT_EQ(consolekeys::DefFranja.read(), QStringLiteral("Ward"));
    // The fallback "missing" tells a key stored empty from a key not stored at all, which would
    // both read as empty without it.
    EXPECT_EQ(ini().readString(QStringLiteral("Default"), QStringLiteral("horas"), QStringLiteral("missing")),
              QString());
    s = LeerFranjasConsola();
    EXPECT_TRUE(s.bandsOf(QStringLiteral("Default")).isEmpty());
}

TEST_F(ConsoleIni, ABandWithABadNumberIsNamedAndKept)
{
    set("FRANJAS", QStringLiteral("Default:2|"));
    ini().writeString(QStringLiteral("Default"), QStringLiteral("horas"), QStringLiteral("--MORN-1|--NOON-x|"));
    const BandSets s = LeerFranjasConsola();
    // The good band before it is not reported: one entry for the one band whose number is not a
    // number.
    ASSERT_EQ(s.badBands.size(), 1);
    EXPECT_TRUE(s.badBands.first().contains(QStringLiteral("NOON"))) << s.badBands.first().toStdString();
    // Saving must not drop what could not be read: the bad band goes back to the file with its
    // text unchanged, so it can still be corrected.
    ASSERT_TRUE(EscribirFranjasConsola(s));
    EXPECT_TRUE(
        ini().readString(QStringLiteral("Default"), QStringLiteral("horas")).contains(QStringLiteral("--NOON-x|")));
}

TEST(BandLiterals, DashAndBarAreRefused)
{
    // An empty answer means the literal can be used. Dash and bar are the separators of the stored
    // form: MID-DAY as band 1 would be written "--MID-DAY-1|", which has one part too many to be
    // read back.
    EXPECT_TRUE(problemaLiteral(QStringLiteral("MORN")).isEmpty());
    EXPECT_FALSE(problemaLiteral(QStringLiteral("MID-DAY")).isEmpty());
    EXPECT_FALSE(problemaLiteral(QStringLiteral("A|B")).isEmpty());
}

TEST_F(ConsoleIni, TheSettingsRefuseAnIntervalOfZeroOrLessAndWriteNothing)
{
    // Both folder settings point to this existing folder, so the interval is the one value that
    // differs between the cases.
    QDir().mkpath(folder.file(QStringLiteral("in")));
    struct Case {
        const char* typed;
        bool refused;
    } cases[] = {{"0", true}, {"-3", true}, {"10", false}, {"abc", false}};
    for (const Case& c : cases) {
        ini().eraseSection(QStringLiteral("VERSION"));
        ConsoleParameters p;
        // Loading comes first and the typed values after it, since they are meant to replace what
        // was loaded.
        p.load();
        p.values.DIRCARGA = folder.file(QStringLiteral("in"));
        p.values.DIRLOGTRATA = folder.file(QStringLiteral("in"));
        p.values.INTERVCHECK = QString::fromLatin1(c.typed);
        Aes128MachineCipher keys;
        const ConsoleParameters::Outcome o = p.accept(nullptr, keys);
        // This flag tells that the interval was the reason. "abc" is not refused: it is stored as
        // typed, and ConsoleSettings reads such a value as the default 3000 ms.
        EXPECT_EQ(o.interval, c.refused) << c.typed;
        EXPECT_EQ(o.ok, !c.refused) << c.typed << " " << o.error.toStdString();
        // Refused: nothing at all was written; accepted: stored as typed.
        EXPECT_EQ(ini().readString(QStringLiteral("VERSION"), QStringLiteral("INTERVCHECK")),
                  c.refused ? QString() : QString::fromLatin1(c.typed))
            << c.typed;
    }
}

// In the full edition the interface server settings live in the
// preferences: a save the database refuses is said, and memory keeps what
// the database holds.
class ConsoleSettingsInTheDatabase : public test::DataModuleTest {
protected:
    // The base goes first because it provides the data module whose connection the preferences are
    // created on. TearDown undoes this in reverse, freeing the preferences while that connection
    // still stands.
    void SetUp() override
    {
        DataModuleTest::SetUp();
        ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
    }
    void TearDown() override
    {
        FreePreferences();
        DataModuleTest::TearDown();
    }
};

TEST_F(ConsoleSettingsInTheDatabase, APreferencesSaveTheDatabaseRefusesIsSaid)
{
    QDir().mkpath(folder.file(QStringLiteral("in")));
    QSqlQuery q(dm->mainDb());
    // The trigger makes an UPDATE of a CONF row fail while reads go on working. It is created
    // after SetUp has made the preferences, so only the save under test meets it.
    ASSERT_TRUE(q.exec(QStringLiteral("CREATE TRIGGER conf_cerrada BEFORE UPDATE ON CONF "
                                      "BEGIN SELECT RAISE(ABORT, 'solo lectura'); END")));
    // Taken before the save, as the value memory must still hold once the database has refused the
    // new one.
    const QString antes = Preferences->Interftpserver;
    ConsoleParameters p;
    p.load();
    // Set after load() and before accept(), so that the save goes to the preferences and not only
    // to the INI file.
    p.fullEdition = true;
    p.values.DIRCARGA = folder.file(QStringLiteral("in"));
    p.values.DIRLOGTRATA = folder.file(QStringLiteral("in"));
    p.values.InterFtpServer = QStringLiteral("127.0.0.1");
    Aes128MachineCipher keys;
    const ConsoleParameters::Outcome o = p.accept(nullptr, keys);
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.error.contains(QStringLiteral("PREFERENCIAS"))) << o.error.toStdString();
    EXPECT_EQ(Preferences->Interftpserver, antes) << "memory holds what the database holds";
}

} // namespace
} // namespace qorv
