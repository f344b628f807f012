/*
 * Pins down the small helpers that read codes, identity numbers, dates, numbers, logs, file lists
 * and patient records, mostly through tables whose rows each state one rule. Helpers that work on
 * plain text get literals. Those that depend on preferences read them from a FakePreferences
 * object, which has to be alive during the call. The fixture tests first write their logs, text
 * files or SQLite database into a temporary program folder, then call the helper on them. The
 * executable name and the log switch are shared state, so a test that sets them puts them back
 * before it ends.
 */
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/SharedChecks.h"
#include "settings/PharmacyChecks.h"
#include "settings/Settings.h"

#include "support/TempProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>

#include "settings/PreferencesFake.h"

#include <gtest/gtest.h>

namespace qorv {
namespace {

// Preferences as the checks see them, without a database.
class FakePreferences : public test::ScopedPreferences {
public:
    explicit FakePreferences(const QHash<QString, QString>& values)
        : ScopedPreferences(values)
    {
    }
};

TEST(SharedChecks, CodeItemsAndKeyLookup)
{
    // Code 7 is there twice on purpose: the result is the position of the first match, 1, not the
    // code and not the later position 2. A code that is absent gives -1.
    const QList<TCodigos> items{{4, QStringLiteral("A")}, {7, QStringLiteral("B")}, {7, QStringLiteral("C")}};
    EXPECT_EQ(IndiceObjetoLista(items, 7), 1);
    EXPECT_EQ(IndiceObjetoLista(items, 5), -1);

    // Key names match whatever their case and the first matching line wins, so IORDENCARGA gives 1
    // and not the 0 below it. The value starts after the first equals sign, which keeps the second
    // one inside the Url value.
    const QStringList lines{QStringLiteral("sin igual"), QStringLiteral("IordenCarga=1"),
                            QStringLiteral("Iordencarga=0"), QStringLiteral("Url=http://x/?a=b")};
    EXPECT_EQ(ValorDeClave(lines, QStringLiteral("IORDENCARGA")), QStringLiteral("1"));
    EXPECT_EQ(ValorDeClave(lines, QStringLiteral("url")), QStringLiteral("http://x/?a=b"));
    // A line without an equals sign holds no value, even when the whole line is asked for, and a
    // key must match in full, so Iorden does not find IordenCarga. QString treats null and empty
    // as equal, so either would pass here.
    EXPECT_EQ(ValorDeClave(lines, QStringLiteral("sin igual")), QString());
    EXPECT_EQ(ValorDeClave(lines, QStringLiteral("Iorden")), QString());
}

TEST(SharedChecks, ExtraerTokenCutsTheFirstField)
{
    // The rest is what stays in the caller's string once the token and its separator are cut off.
    // Both "abc" and "a|" leave it empty, so an empty rest does not tell whether a separator was
    // found.
    struct Case {
        const char* input;
        char sep;
        const char* token;
        const char* rest;
    } cases[] = {
        {"a;b;c", ';', "a", "b;c"}, {";b", ';', "", "b"}, {"abc", ';', "abc", ""},
        {"", ';', "", ""},          {"a|", '|', "a", ""},
    };
    for (const Case& c : cases) {
        // The call shortens the string it is given, so each case needs its own copy, and the rest
        // can be checked only after the token has been taken.
        QString text = QString::fromLatin1(c.input);
        EXPECT_EQ(ExtraerToken(text, QLatin1Char(c.sep)), QLatin1String(c.token)) << c.input;
        EXPECT_EQ(text, QLatin1String(c.rest)) << c.input;
    }
}

TEST(SharedChecks, PaddingAndLanguageCodes)
{
    // The length is a minimum: "7" gains two zeros to reach 3, while six letters come back whole
    // instead of being cut.
    EXPECT_EQ(RellenarIzquierda(QStringLiteral("7"), QLatin1Char('0'), 3), QStringLiteral("007"));
    EXPECT_EQ(RellenarIzquierda(QStringLiteral("abcdef"), QLatin1Char('0'), 3), QStringLiteral("abcdef"));

    // Indexes 0 to 4 have a language of their own. One out of range, negative or not a number
    // falls back to ES.
    const std::pair<const char*, const char*> codes[] = {{"0", "ES"}, {"1", "PT"}, {"2", "FR"}, {"3", "EN"},
                                                         {"4", "IT"}, {"9", "ES"}, {"x", "ES"}, {"-1", "ES"}};
    for (const auto& [idx, code] : codes)
        EXPECT_EQ(CodigoIdioma(QLatin1String(idx)), QLatin1String(code)) << idx;
}

TEST(SharedChecks, IdentityNumbers)
{
    // The letter comes from the remainder of the number divided by 23: 12345678 leaves 14, which
    // is Z, and 0 leaves 0, which is T.
    EXPECT_EQ(LetraDNI(12345678), QLatin1Char('Z'));
    EXPECT_EQ(LetraDNI(0), QLatin1Char('T'));
    EXPECT_TRUE(ComprobarDNI(QStringLiteral("12345678z")));
    EXPECT_FALSE(ComprobarDNI(QStringLiteral("12345678A")));
    EXPECT_FALSE(ComprobarDNI(QStringLiteral("X2345678Z")));

    // Blanks, hyphens and slashes are dropped before the length is judged, so "12 345 678-z"
    // becomes nine characters, while the dotted form still has eleven. X1234567L is refused
    // although L is the right letter for a foreigner's number. An empty country does not count as
    // Spain.
    struct Case {
        const char* text;
        const char* pais;
        bool valid;
    } cases[] = {
        {"12345678Z", "0", true},    {" 12.345.678-z ", "0", false}, // dots are not separators
        {"12 345 678-z", "0", true}, {"12345678/Z", "0", true},      {"12345678Z", "1", false}, // only in Spain
        {"12345678Z", "", false},    {"12345678A", "0", false}, // wrong letter
        {"123456789", "0", false}, // ninth is a digit
        {"1234567Z", "0", false}, // too short
        {"X1234567L", "0", false}, // foreigners' numbers are not taken
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValidarDocumento(QLatin1String(c.text), QLatin1String(c.pais)), c.valid) << c.text << " " << c.pais;

    // With no country argument, the Pais preference decides. The object needs a name, because a
    // temporary would be gone before the next statement.
    FakePreferences spain({{QStringLiteral("Pais"), QStringLiteral("0")}});
    EXPECT_TRUE(ValidarDocumento(QStringLiteral("12345678Z")));
}

TEST(SharedChecks, ProvinceTests)
{
    // The plain test needs the postal prefix and country 0; the marked one also needs COFM to be
    // 1. An empty COFM counts as not marked, and country 1 turns all four off.
    struct Case {
        const char* cp;
        const char* pais;
        const char* cofm;
        bool p20, p20m, p19, p19m;
    } cases[] = {
        {"20", "0", "1", true, true, false, false},   {"20", "0", "0", true, false, false, false},
        {"20", "1", "1", false, false, false, false}, {"19", "0", "1", false, false, true, true},
        {"19", "0", "", false, false, true, false},   {"28", "0", "1", false, false, false, false},
    };
    for (const Case& c : cases) {
        // Built anew for each row and destroyed at the end of the loop body, so no row sees the
        // values of another and the check after the loop runs with none.
        FakePreferences prefs({{QStringLiteral("ofCP"), QLatin1String(c.cp)},
                               {QStringLiteral("Pais"), QLatin1String(c.pais)},
                               {QStringLiteral("COFM"), QLatin1String(c.cofm)}});
        EXPECT_EQ(EsProvincia20(), c.p20) << c.cp << c.pais << c.cofm;
        EXPECT_EQ(EsProvincia20Marcada(), c.p20m) << c.cp << c.pais << c.cofm;
        EXPECT_EQ(EsProvincia19(), c.p19) << c.cp << c.pais << c.cofm;
        EXPECT_EQ(EsProvincia19Marcada(), c.p19m) << c.cp << c.pais << c.cofm;
    }
    // Without preferences no province applies.
    EXPECT_FALSE(EsProvincia20());
}

TEST(SharedChecks, DigitsDatesAndSeparators)
{
    // An empty text passes, so a caller that needs a number must check for emptiness itself.
    EXPECT_TRUE(SoloDigitos(QString()));
    EXPECT_TRUE(SoloDigitos(QStringLiteral("0123")));
    EXPECT_FALSE(SoloDigitos(QStringLiteral("12a")));
    EXPECT_FALSE(SoloDigitos(QStringLiteral("-1")));
    EXPECT_EQ(QuitarSeparadores(QStringLiteral(" 1-2/3 ")), QStringLiteral("123"));

    // The day must exist in the calendar, as 29 February does in 2024 but not in 2023, and the
    // order must be day, month, year: a real date written year first is refused.
    EXPECT_TRUE(EsFechaValida(QStringLiteral("29/02/2024")));
    EXPECT_FALSE(EsFechaValida(QStringLiteral("29/02/2023")));
    EXPECT_FALSE(EsFechaValida(QStringLiteral("2024-02-01")));

    EXPECT_EQ(RutaBaseDatos(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\Qorv\\Data.dat;Persist")),
              QStringLiteral("C:\\Qorv\\Data.dat"));
    // A blank before the equals sign does not hide the key, but one after it stays in the path.
    // The path ends at the next semicolon or at the end of the text.
    EXPECT_EQ(RutaBaseDatos(QStringLiteral("Provider=x;Data Source = data.dat")), QStringLiteral(" data.dat"));
    EXPECT_EQ(RutaBaseDatos(QStringLiteral("Provider=x")), QString());
}

// Every number field reads a decimal comma and a decimal point alike and
// shows the comma; what is not one number is refused, not half read.
TEST(SharedChecks, NumbersAreTypedWithACommaOrAPointAndShownWithTheComma)
{
    const struct {
        const char* tecleado;
        std::optional<double> valor;
    } casos[] = {
        {"4,0", 4.0},
        {"4.0", 4.0},
        {"3,50", 3.5},
        {" 6,5 ", 6.5},
        {"-0,25", -0.25},
        {",5", 0.5},
        {"7", 7.0},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"1.234,5", std::nullopt},
        {"4,0,1", std::nullopt},
        {"siete", std::nullopt},
        {"4 0", std::nullopt},
        {"1e3", std::nullopt},
        {",", std::nullopt},
    };
    for (const auto& c : casos)
        EXPECT_EQ(NumeroTecleado(QLatin1String(c.tecleado)), c.valor) << c.tecleado;
    EXPECT_EQ(TextoNumero(6.5), QStringLiteral("6,5"));
    EXPECT_EQ(TextoNumero(4), QStringLiteral("4"));
    EXPECT_EQ(TextoNumero(3.5, 2), QStringLiteral("3,50"));
    // The sum is 0.30000000000000004, not 0.3. The comparison is exact, so rounding it to fewer
    // digits for display would read back as another number.
    EXPECT_EQ(NumeroTecleado(TextoNumero(0.1 + 0.2)), 0.1 + 0.2) << "what is shown reads back the same";
}

using SharedChecksFiles = test::ProgramFolderTest;

TEST_F(SharedChecksFiles, ContarArranquesLogCountsStartsOfOneItem)
{
    EXPECT_EQ(ContarArranquesLog(QStringLiteral("abc")), 0); // no log yet
    setExecutableNameOverride(QStringLiteral("Qorv"));
    // Only OUT lines with START count, and the item is compared without blanks or case: "A b C"
    // and "abc" make 2 for " ab c". The CHARGE and IN lines add nothing, and the START;2 line
    // still counts for ABD.
    folder.write(QStringLiteral("Qorv.log"),
                 "01/01/24 10:00:00 : OUT: START;1;A b C;x\r\n"
                 "01/01/24 10:00:01 : OUT: START;1;abc\r\n"
                 "01/01/24 10:00:02 : OUT: CHARGE;1;abc\r\n"
                 "01/01/24 10:00:03 : IN -->: START;1;abc\r\n"
                 "01/01/24 10:00:04 : OUT: START;2;abd;\r\n");
    EXPECT_EQ(ContarArranquesLog(QStringLiteral(" ab c")), 2);
    EXPECT_EQ(ContarArranquesLog(QStringLiteral("ABD")), 1);
    EXPECT_EQ(ContarArranquesLog(QStringLiteral("zzz")), 0);
    setExecutableNameOverride(QString());
}

TEST_F(SharedChecksFiles, VersionListFilterKeepsNewerVersionsOnly)
{
    // Versions run from newest to oldest, and the filter stops at the first one that is not newer
    // than the installed build. For 125 that leaves the heading and change line of 130; for 1 it
    // leaves three such pairs, without the lines above the first version.
    folder.write(QStringLiteral("Version.log"),
                 "cabecera\r\n"
                 "|||*VERSIONES\r\n"
                 "linea tras la cabecera\r\n"
                 "|*|1.0.0.130 nueva\r\n"
                 "cambio 130\r\n"
                 "|*|1.0.0.125\r\n"
                 "cambio 125\r\n"
                 "|*|1.0.0.120\r\n"
                 "cambio 120\r\n");
    const QString file = folder.file(QStringLiteral("Version.log"));
    EXPECT_EQ(CargarListaMarcadaFiltro(QStringLiteral("125"), file),
              (QStringList{QStringLiteral("1.0.0.130 nueva"), QStringLiteral("cambio 130")}));
    // An installed build older than every listed one shows them all; a build
    // in between stops at the first older integer version.
    EXPECT_EQ(CargarListaMarcadaFiltro(QStringLiteral("1"), file).size(), 6);
    EXPECT_EQ(CargarListaMarcadaFiltro(QStringLiteral("128"), file).size(), 2);
    // The unfiltered list keeps every line in its place, header included, and drops only the
    // three-character mark in front.
    EXPECT_EQ(CargarListaMarcada(file).at(1), QStringLiteral("*VERSIONES"));
    EXPECT_EQ(CargarListaMarcada(file).at(3), QStringLiteral("1.0.0.130 nueva"));

    EXPECT_TRUE(VersionNoPosterior(QStringLiteral("125"), QStringLiteral("125")));
    EXPECT_TRUE(VersionNoPosterior(QStringLiteral("120"), QStringLiteral("125")));
    EXPECT_FALSE(VersionNoPosterior(QStringLiteral("130"), QStringLiteral("125")));
    EXPECT_TRUE(VersionNoPosterior(QStringLiteral("125 beta"), QStringLiteral("125")));
    EXPECT_FALSE(VersionNoPosterior(QStringLiteral("130 beta"), QStringLiteral("125")));
    EXPECT_TRUE(CargarListaMarcadaFiltro(QStringLiteral("1"), folder.file(QStringLiteral("none.log"))).isEmpty());
}

TEST_F(SharedChecksFiles, IdMaquinaReportsAMachineThatDoesNotAnswer)
{
    setExecutableNameOverride(QStringLiteral("Qorv"));
    LogSetEnabled(true);
    EXPECT_EQ(IdMaquina([] { return std::optional<QString>(QStringLiteral("M-17")); }), QStringLiteral("M-17"));
    QString shown;
    // An empty optional means the machine did not answer: the result is an empty text, and the
    // same message goes to the callback and, with logging on, to the log.
    EXPECT_EQ(IdMaquina([] { return std::optional<QString>(); }, [&](const QString& t) { shown = t; }), QString());
    EXPECT_EQ(shown, QStringLiteral("NO SE HAN PODIDO LEER LOS PARAMETROS DE INFORMACION DE LA MAQUINA"));
    EXPECT_TRUE(folder.read(QStringLiteral("Qorv.log")).contains(": ERROR: NO SE HAN PODIDO LEER"));
    LogSetEnabled(false);
    setExecutableNameOverride(QString());
}

TEST_F(SharedChecksFiles, CopyKeepsOrRenamesExistingFiles)
{
    folder.write(QStringLiteral("a1.txt"), "new1");
    folder.write(QStringLiteral("a2.txt"), "new2");
    folder.write(QStringLiteral("b.txt"), "other");
    QDir().mkpath(folder.file(QStringLiteral("out")));
    folder.write(QStringLiteral("out/a1.txt"), "old");
    // With true, an existing file keeps its content and the new one goes in beside it as "a1
    // (2).txt"; with false, as below, it is replaced. A pattern that matches nothing counts as
    // failure.
    EXPECT_TRUE(CopiarFicheros(folder.file(QStringLiteral("a*.txt")), folder.file(QStringLiteral("out")), true));
    EXPECT_EQ(folder.read(QStringLiteral("out/a1.txt")), "old");
    EXPECT_EQ(folder.read(QStringLiteral("out/a1 (2).txt")), "new1");
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("out/b.txt"))));
    EXPECT_TRUE(CopiarFicheros(folder.file(QStringLiteral("a1.txt")), folder.file(QStringLiteral("out")), false));
    EXPECT_EQ(folder.read(QStringLiteral("out/a1.txt")), "new1");
    EXPECT_FALSE(CopiarFicheros(folder.file(QStringLiteral("none*.txt")), folder.file(QStringLiteral("out")), false));
}

TEST_F(SharedChecksFiles, PatientChecksReadTheDatabase)
{
    {
        // The inner block ends the lives of the connection and the query before removeDatabase
        // runs; Qt warns that the connection is still in use if either survives.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("patients"));
        db.setDatabaseName(folder.file(QStringLiteral("p.dat")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(
            QStringLiteral("CREATE TABLE Paciente (idPaciente INTEGER, CodAgruEsp INTEGER, IConInven INTEGER)")));
        ASSERT_TRUE(
            q.exec(QStringLiteral("CREATE TABLE TabMaestras (CodTab INTEGER, Codigo INTEGER, ITrataEsp INTEGER)")));
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO Paciente VALUES (1, 5, 0), (2, 6, NULL), (3, 5, 1)")));
        // Code 6 is there under two tables: patient 2 must get the 0 of table 0, not the 1 of
        // table 1. Patient 1, in group 5, finds a 1 and is special.
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO TabMaestras VALUES (0, 5, 1), (0, 6, 0), (1, 6, 1)")));
        EXPECT_TRUE(PacienteTrataEspecial(db, 1));
        EXPECT_FALSE(PacienteTrataEspecial(db, 2));
        EXPECT_FALSE(PacienteTrataEspecial(db, 99));
        // Only a stored 0 says no inventory. NULL, 1 and a patient who does not exist all give
        // true, the opposite default to the special treatment check.
        EXPECT_FALSE(PacienteConInventario(db, 1));
        EXPECT_TRUE(PacienteConInventario(db, 2));
        EXPECT_TRUE(PacienteConInventario(db, 3));
        EXPECT_TRUE(PacienteConInventario(db, 99));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("patients"));
}

} // namespace
} // namespace qorv
