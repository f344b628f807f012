// Golden medication files: each folder under tests/data/updater/medication/
// holds medicamentos.txt (the package's file, Windows-1252), before.sql (rows
// already in the catalogue, optional) and expected.txt: "count N" or
// "error <text>", then the rows of the catalogue tables afterwards.
#include "TestDataDir.h"
#include "UpdaterTestSupport.h"

#include "base/Cp1252.h"
#include "base/IniFile.h"
#include "base/Log.h"
#include "support/TempProgramFolder.h"
#include "support/data/DataFixture.h"
#include "updater/MedicationFile.h"
#include "updater/PackageActions.h"
#include "updater/PresentationData.h"
#include "updater/UpdaterData.h"
#include "updater/UpdaterState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace qorv::test {
namespace {

// Runs the medication import on database files made for the test and compares what it leaves
// behind. The golden cases each seed a catalogue from a data folder, import one file and compare
// the count or error, followed by a dump of four tables. The fixture tests write their own input
// and look at presentation data, refused rows, recorded versions and the product code tables. Both
// kinds reset the shared run state first, because the country held there steers the import. Prices
// are checked on single parsed lines, without a database.
QString casesDir()
{
    return QStringLiteral(QORV_TEST_DATA_DIR "/updater/medication");
}

// gtest calls this while it registers the suite, before a fixture exists, so nothing here can
// assert; the names it returns become both the folders to read and the test names.
std::vector<std::string> caseNames()
{
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code argument a folder that cannot be opened gives an empty range instead of
    // an exception, and so an empty list of cases.
    for (const auto& e : std::filesystem::directory_iterator(casesDir().toStdString(), ec))
        if (e.is_directory())
            names.push_back(e.path().filename().string());
    // Directory order is unspecified, so sorting keeps the cases in the same order on every
    // machine.
    std::sort(names.begin(), names.end());
    return names;
}

// Gives a null string for a file that does not open, which is what makes before.sql optional. A
// missing expected.txt then compares as empty and fails its case, because the actual text holds at
// least the count or error line.
QString readUtf8(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Dumps each table as lines of its name and its cells joined by "|", for example
// "MEDICODBAR|1|123". Rows are sorted by key, so the result does not depend on the order in which
// the import wrote them.
QStringList catalogue(const QString& path)
{
    QStringList out;
    const struct {
        const char* table;
        const char* columns;
        const char* order;
    } tables[] = {
        {"MEDICAMENTO",
         "idMedicamento, Medicamento, Descripcion, PVP, Unidades, NIdMedicamento, IdMedAgru, SPD, Definido",
         "idMedicamento"},
        {"MEDICAMENTONOEMB", "idMedicamento", "idMedicamento"},
        {"MEDICODBAR", "idMedicamento, gtin", "idMedicamento, gtin"},
        {"MEDIAGRU", "IDMedAgru, DescGAgru, IDAgruAgru, DescAgruAgru", "IDMedAgru"},
    };
    // ASSERT_TRUE needs a function that returns void. Inside the lambda it ends only the lambda,
    // and the lines gathered so far are still returned.
    withDatabase(path, [&](QSqlDatabase& db) {
        for (const auto& t : tables) {
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                                   .arg(QLatin1String(t.columns), QLatin1String(t.table), QLatin1String(t.order))));
            while (q.next()) {
                QStringList cells{QString::fromLatin1(t.table)};
                // NULL gets its own mark because toString() would give the same empty text for
                // NULL and for an empty string.
                for (int i = 0; i < q.record().count(); ++i)
                    cells.append(q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
                out.append(cells.join('|'));
            }
        }
    });
    return out;
}

class MedicationGolden : public ::testing::TestWithParam<std::string> {
protected:
    // The run state is shared by the whole process, so a country set by an earlier test would
    // otherwise carry over into this case.
    void SetUp() override { updaterRunState() = UpdaterRunState(); }
    TempProgramFolder folder;
};

TEST_P(MedicationGolden, ImportsTheFileAsExpected)
{
    const QString dir = casesDir() + '/' + QString::fromStdString(GetParam());
    const QString main = folder.file(QStringLiteral("data.dat"));
    createDatabaseFile(main, DatabaseKind::Main);
    // Statements are cut at a semicolon directly followed by a line feed, so a semicolon within a
    // line stays part of its statement. before.sql therefore needs plain LF line ends; with CRLF
    // the separator would not be found.
    for (const QString& stmt :
         readUtf8(dir + QStringLiteral("/before.sql")).split(QStringLiteral(";\n"), Qt::SkipEmptyParts))
        if (!stmt.trimmed().isEmpty())
            execOn(main, stmt.trimmed());

    TDMU dmu;
    // No path is passed to open(), so data.dat must already stand in the program folder, with the
    // rows of before.sql in it.
    ASSERT_TRUE(dmu.open());
    QStringList actual;
    // An UpdateError becomes a line of the result rather than a test failure. The tables are
    // dumped on both outcomes, so an error case also pins down what a failed import leaves in the
    // catalogue.
    try {
        actual.append(QStringLiteral("count %1")
                          .arg(dmu.MedicamentosUpdateFromFileBotPlus(dir + QStringLiteral("/medicamentos.txt"))));
    } catch (const UpdateError& e) {
        actual.append(QStringLiteral("error ") + e.text());
    }
    dmu.close();
    actual += catalogue(main);
    const QString expected = readUtf8(dir + QStringLiteral("/expected.txt"));
    // The joined lines get one line feed at the end, so expected.txt must end with exactly one
    // after its last row.
    EXPECT_EQ((actual.join('\n') + '\n').toStdString(), expected.toStdString());
}

// The folder name is used unchanged as the test's suffix, so it has to be unique and made of
// letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Cases, MedicationGolden, ::testing::ValuesIn(caseNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// Holds one open TDMU for the whole test, while row() looks at the same database file through
// withDatabase. The database must be created before open(), and TearDown closes it while the
// folder still exists.
class CatalogueTest : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        updaterRunState() = UpdaterRunState();
        main = folder.file(QStringLiteral("data.dat"));
        ini = folder.file(QStringLiteral("Qorv.ini"));
        createDatabaseFile(main, DatabaseKind::Main);
        ASSERT_TRUE(dmu.open());
    }
    void TearDown() override { dmu.close(); }

    // Writes the text in Windows-1252, as the medication packages carry it, and returns the full
    // path. Writing the same name again replaces the content, which lets a test correct a package
    // in place.
    QString writeAnsi(const QString& name, const QString& text)
    {
        folder.write(name, toCp1252(text));
        return folder.file(name);
    }

    // Returns the first row as a map from column name to value, and an empty map when the query
    // finds nothing; tests use isEmpty() on it to show that a row was not written.
    QVariantMap row(const QString& sql)
    {
        QVariantMap out;
        withDatabase(main, [&](QSqlDatabase& db) {
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(sql));
            if (q.next())
                for (int i = 0; i < q.record().count(); ++i)
                    out.insert(q.record().fieldName(i), q.value(i));
        });
        return out;
    }

    QString main, ini;
    TDMU dmu;
};

// Puts the byte order mark FF FE before the string's 16-bit units, two bytes for each. "x|"
// becomes FF FE 78 00 7C 00. The units are copied as they lie in memory, so this gives
// little-endian text only on a little-endian machine.
QByteArray utf16le(const QString& text)
{
    return QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(text.utf16()), 2 * text.size());
}

// A presentation line with the given fields (1-based), the rest empty.
QString presentationLine(const std::map<int, QString>& fields)
{
    // Nineteen slots reach up to the highest field the cases set. {3: "9", 7: "SI"} gives
    // ";;9;;;;SI" and twelve more semicolons. A field number outside 1 to 19 would index outside
    // the list.
    QStringList f(19);
    for (const auto& [n, v] : fields)
        f[n - 1] = v;
    return f.join(';');
}

// Each case has its own row and its own line, and a single import handles them all, so one case's
// values leaking into the next would show as well.
TEST_F(CatalogueTest, PresentationRulesAsATable)
{
    const QString cols = QStringLiteral(
        "SPD, Definido, Fabricante, Unidades, Comprimido, Capsula, Volumen, Shape, Ranura, Color, ColorD, ColorI");
    // An invalid QVariant in stored is bound as NULL. SPD 0 with Definido 1 protects a row, while
    // NULL with 1 does not. In the third case field 6, "3 0" in quotes, is read as 30 units, field
    // 12 goes to Volumen, field 10 to Shape, and ROJO is stored as ROJA. Numbers that do not read
    // leave Unidades at its stored 5 and the other two NULL.
    struct Case {
        const char* what;
        QVariantList stored; // SPD, Definido
        std::map<int, QString> fields;
        const char* expected; // the columns above, "|"-joined
    } cases[] = {
        {"defined by the pharmacy: left alone",
         {0, 1},
         {{7, "SI"}, {14, "ROJO"}},
         "0|1|<null>|5|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>"},
        {"not blisterable",
         {QVariant(), QVariant()},
         {{7, "NO"}, {6, "30"}, {14, "ROJO"}},
         "0|1|QUENRA|5|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>"},
        {"lower-case si, colour rojo",
         {QVariant(), 1},
         {{7, "si"}, {6, "\"3 0\""}, {8, "SI"}, {9, "NO"}, {10, " 2 "}, {12, "15"}, {13, "SI"}, {14, "rojo"}},
         "1|1|QUENRA|30|1|0|15|2|1|ROJA|clred|clred"},
        {"double score line",
         {QVariant(), QVariant()},
         {{7, "SI"}, {9, "NO"}, {13, "SI, DOBLE"}, {14, "Verde"}},
         "1|1|QUENRA|5|0|0|<null>|<null>|2|Verde|$90EE90|$90EE90"},
        {"a capsule shows one line",
         {QVariant(), QVariant()},
         {{7, "SI"}, {9, "SI"}, {13, "SI, DOBLE"}, {14, "AZUL"}, {18, "$00FF0000"}},
         "1|1|QUENRA|5|0|1|<null>|<null>|1|AZUL|$00FF0000|$00FECEBC"},
        {"whole numbers that do not read, an unknown colour",
         {QVariant(), QVariant()},
         {{7, "SI"}, {6, "x"}, {10, "y"}, {12, "z"}, {14, "Gris"}, {19, "$00C0C0C0"}},
         "1|1|QUENRA|5|0|0|<null>|<null>|0|Gris|<null>|$00C0C0C0"},
    };
    int id = 1;
    QStringList lines;
    for (const Case& c : cases) {
        execOn(main,
               QStringLiteral("INSERT INTO MEDICAMENTO (idMedicamento, Medicamento, Unidades, SPD, Definido) VALUES "
                              "(?, 'X', 5, ?, ?)"),
               {id, c.stored[0], c.stored[1]});
        auto fields = c.fields;
        // Field 3 is the medicine's id and ties the line to the row just inserted. The case itself
        // is const, so the id goes into a copy of its fields.
        fields[3] = QString::number(id++);
        // Inside a medication file a presentation line carries the prefix "C;"; the separate
        // presentation file holds the same fields without it.
        lines.append(QStringLiteral("C;") + presentationLine(fields));
    }
    const QString file = writeAnsi(QStringLiteral("MED.txt"), lines.join(QStringLiteral("\r\n")));
    // Presentation lines are not part of the returned count, although they change rows.
    EXPECT_EQ(dmu.MedicamentosUpdateFromFileBotPlus(file), 0);
    // The ids start again at 1 so that the second pass meets the rows in the order the first one
    // inserted them.
    id = 1;
    for (const Case& c : cases) {
        const QVariantMap r = row(
            QStringLiteral("SELECT %1 FROM MEDICAMENTO WHERE idMedicamento = %2").arg(cols).arg(id++));
        QStringList got;
        for (const QString& col : cols.split(QStringLiteral(", ")))
            got.append(r.value(col).isNull() ? QStringLiteral("<null>") : r.value(col).toString());
        EXPECT_EQ(got.join('|').toStdString(), std::string(c.expected)) << c.what;
    }
}

TEST_F(CatalogueTest, PresentationFilesAreConsumedOnlyInSpainAndOnlyWhenTheImportHolds)
{
    // Row 9 starts with Color NULL, so a value there later can only come from the presentation
    // file.
    execOn(main, QStringLiteral("INSERT INTO MEDICAMENTO (idMedicamento, Medicamento) VALUES (9, 'X')"));
    // The import is never given this path; it finds the file by its fixed name in the program
    // folder.
    const QString quenra = writeAnsi(QString::fromLatin1(kPresentationFile),
                                     presentationLine({{3, "9"}, {7, "SI"}, {14, "BLANCO"}}));
    // A failed import keeps the file for the next one.
    const QString bad = writeAnsi(QStringLiteral("BAD.txt"), QStringLiteral("M;X;BAD;;;;\r\n"));
    // "X" is not a number and cannot be an id, so the line is refused and the import throws before
    // it uses up the presentation file.
    EXPECT_THROW(dmu.MedicamentosUpdateFromFileBotPlus(bad), UpdateError);
    EXPECT_TRUE(QFileInfo::exists(quenra));
    EXPECT_TRUE(row(QStringLiteral("SELECT Color FROM MEDICAMENTO WHERE idMedicamento = 9"))
                    .value(QStringLiteral("Color"))
                    .isNull());

    // Another country: deleted, not applied.
    updaterRunState().country = QStringLiteral("1");
    // A medication file without lines still counts as an import that holds, so the presentation
    // step is reached with no other change to the catalogue.
    const QString empty = writeAnsi(QStringLiteral("EMPTY.txt"), QString());
    dmu.MedicamentosUpdateFromFileBotPlus(empty);
    EXPECT_FALSE(QFileInfo::exists(quenra));
    EXPECT_TRUE(row(QStringLiteral("SELECT Color FROM MEDICAMENTO WHERE idMedicamento = 9"))
                    .value(QStringLiteral("Color"))
                    .isNull());

    // Spain: applied once, then gone.
    updaterRunState().country = QStringLiteral("0");
    // The previous import deleted the file, so it has to be written again before the Spanish run.
    writeAnsi(QString::fromLatin1(kPresentationFile), presentationLine({{3, "9"}, {7, "SI"}, {14, "BLANCO"}}));
    dmu.MedicamentosUpdateFromFileBotPlus(empty);
    EXPECT_FALSE(QFileInfo::exists(quenra));
    EXPECT_EQ(row(QStringLiteral("SELECT Color FROM MEDICAMENTO WHERE idMedicamento = 9"))
                  .value(QStringLiteral("Color"))
                  .toString(),
              QStringLiteral("BLANCA"));
}

TEST_F(CatalogueTest, MedicinePackageIsRecordedOnlyWhenItsImportHolds)
{
    QStringList errors;
    // ApplyMedicineFile reports a failed import through this handler and returns -1, where the
    // import called directly would throw.
    dmu.setExceptionHandler([&](const QString& e) { errors.append(e); });
    // The country becomes part of the version key, here MED3.
    updaterRunState().country = QStringLiteral("3");
    const QString package = writeAnsi(QStringLiteral("MED_5.upd"),
                                      QStringLiteral("M;1;A;B;1;1;G\r\nM;2;C;D;x;1;G\r\n"));
    EXPECT_EQ(ApplyMedicineFile(dmu, QStringLiteral("5"), package, ini), -1);
    EXPECT_TRUE(QFileInfo::exists(package));
    EXPECT_FALSE(IniFile(ini).hasKey(QStringLiteral("VERSION"), QStringLiteral("MED3")));
    // An ASSERT, because first() on an empty list is not allowed.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("line 2"))) << errors.first().toStdString();
    EXPECT_TRUE(row(QStringLiteral("SELECT * FROM MEDICAMENTO")).isEmpty());

    writeAnsi(QStringLiteral("MED_5.upd"), QStringLiteral("M;1;A;B;1;1;G\r\nM;2;C;D;2;1;G\r\n"));
    EXPECT_EQ(ApplyMedicineFile(dmu, QStringLiteral("5"), package, ini), 2);
    EXPECT_FALSE(QFileInfo::exists(package));
    EXPECT_EQ(IniFile(ini).readString(QStringLiteral("VERSION"), QStringLiteral("MED3")), QStringLiteral("5"));
}

// A price is the number Qt's C-locale reading gives, to the last bit,
// whatever form the file writes it in; one Qt does not read is refused.
TEST(MedicationLine, PricesReadAsQtReadsThem)
{
    // The expected values come from Qt at run time, so the list needs only the inputs. It covers
    // leading zeros, more digits than a double holds, bare points, signs, exponents, overflow and
    // a digit that is not ASCII. 9007199254740993 is 2^53 + 1, which no double can hold; Qt reads
    // it as 9007199254740992.
    QStringList prices{QStringLiteral("0"),
                       QStringLiteral("00"),
                       QStringLiteral("1.5"),
                       QStringLiteral("0.1"),
                       QStringLiteral("2.50000000000000001"),
                       QStringLiteral("12345678901234567890"),
                       QStringLiteral("123456789012345678901"),
                       QStringLiteral("0.000000000000000001"),
                       QStringLiteral("9007199254740993"),
                       QStringLiteral("1."),
                       QStringLiteral(".5"),
                       QStringLiteral("1e3"),
                       QStringLiteral("-1.25"),
                       QStringLiteral("+2"),
                       QStringLiteral("1,5"),
                       QStringLiteral("1.2.3"),
                       QStringLiteral("x"),
                       QStringLiteral("\u0663"),
                       QStringLiteral("inf"),
                       QStringLiteral("1e400")};
    // And a sweep of plain decimals, as the files write them, of every length.
    quint32 seed = 12345;
    // A linear congruential generator with a fixed seed, so each run tests the same prices. The
    // shift drops the low bits, which repeat after short periods.
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int i = 0; i < 3000; ++i) {
        QString p;
        const int length = 1 + int(next() % 22);
        for (int j = 0; j < length; ++j)
            p.append(QChar(u'0' + int(next() % 10)));
        // The point replaces a digit between the first and the last. For length 3 the remainder is
        // 0 and the point lands at index 1, as in "1.3". Length 2 has no inner position and would
        // mean a remainder by zero, hence the check.
        if (next() % 2 && length > 2)
            p[1 + int(next() % (length - 2))] = u'.';
        prices.append(p);
    }
    for (const QString& price : prices) {
        SCOPED_TRACE(price.toStdString());
        bool ok = false;
        const double expected = price.toDouble(&ok);
        const QString line = QStringLiteral("M;1;A;B;%1;1;G").arg(price);
        if (!ok) {
            EXPECT_THROW(readMedicationLine(line, 1), UpdateError);
            continue;
        }
        MedicationRecord r;
        ASSERT_NO_THROW(r = readMedicationLine(line, 1));
        // With priceDigits null, price must be Qt's value itself. Otherwise the text holds 15
        // significant digits and price is the value of that text; 9007199254740993 would then be
        // kept as 9.00719925474099e+15.
        if (r.priceDigits.isNull()) {
            // Comparing the bytes catches a difference that == hides, such as 0 against -0.
            EXPECT_EQ(std::memcmp(&r.price, &expected, sizeof(double)), 0) << r.price << " " << expected;
        } else {
            // Kept to 15 digits.
            EXPECT_EQ(r.priceDigits, QString::number(expected, 'g', 15));
            EXPECT_EQ(r.price, r.priceDigits.toDouble());
        }
    }
}

// A row the catalogue refuses (a name wider than its column), whether it
// would update a row or add one, is left as it was and logged by its line
// and id with the database's words; the rows around it are written.
TEST_F(CatalogueTest, RefusedRowsAreLoggedAndTheRestWritten)
{
    execOn(
        main,
        QStringLiteral("INSERT INTO MEDICAMENTO (idMedicamento, Medicamento, Descripcion) VALUES (1, 'ANTES', 'D')"));
    // Sixty letters are too wide for the catalogue's 50 but fit the fixed layout's 75, so the name
    // reaches the database uncut by either layout.
    const QString tooWide(60, u'N');
    // The 232 layout's name is 75 wide.
    const QString fixed = QStringLiteral("1") + QStringLiteral("4").leftJustified(10) + tooWide.leftJustified(221);
    const QString file = writeAnsi(QStringLiteral("MED.txt"),
                                   QStringLiteral("M;1;%1;D;1;10;G1\r\nM;2;%1;D;1;10;G1\r\n"
                                                  "M;3;BIEN;D;1;10;G1\r\n%2\r\n")
                                       .arg(tooWide, fixed));
    LogSetEnabled(true);
    // An older log is removed so that the refusals found below all come from this import.
    QFile::remove(LogFilePath());
    const int written = dmu.MedicamentosUpdateFromFileBotPlus(file);
    // Logging is switched off before the checks, so an ASSERT that ends the test early cannot
    // leave it on for later ones.
    LogSetEnabled(false);
    EXPECT_EQ(written, 1);
    QFile log(LogFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QStringList refused;
    for (const QString& line : QString::fromUtf8(log.readAll()).split(QStringLiteral("\r\n")))
        if (line.contains(QStringLiteral("no guardada")))
            refused.append(line.mid(line.indexOf(QStringLiteral(": UPDATE:"))));
    // SQLite names the violated constraint, and the schema puts table, column and width into that
    // name. The last words are the ones Qt's driver adds.
    const QString why = QStringLiteral("CHECK constraint failed: width MEDICAMENTO.Medicamento 50 Unable to fetch row");
    EXPECT_EQ(refused,
              QStringList({QStringLiteral(": UPDATE: linea 1 (medicamento 1) no guardada: ") + why,
                           QStringLiteral(": UPDATE: linea 2 (medicamento 2) no guardada: ") + why,
                           QStringLiteral(": UPDATE: linea 4 (medicamento 4) no guardada: ") + why}))
        << refused.join('\n').toStdString();
    EXPECT_EQ(row(QStringLiteral("SELECT Medicamento FROM MEDICAMENTO WHERE idMedicamento = 1"))
                  .value(QStringLiteral("Medicamento")),
              QVariant(QStringLiteral("ANTES")));
    EXPECT_TRUE(row(QStringLiteral("SELECT * FROM MEDICAMENTO WHERE idMedicamento IN (2, 4)")).isEmpty());
    EXPECT_EQ(row(QStringLiteral("SELECT Medicamento FROM MEDICAMENTO WHERE idMedicamento = 3"))
                  .value(QStringLiteral("Medicamento")),
              QVariant(QStringLiteral("BIEN")));
}

TEST_F(CatalogueTest, ProductCodeTablesPerCountry)
{
    // The file is given as bytes because each country has its own encoding: Windows-1252 for
    // Spain, UTF-8 with a byte order mark for "3", and UTF-16 for "9". Spanish fields after the
    // fourth are ignored, while in the other two the last column takes the rest of the line,
    // separators included.
    struct Case {
        const char* country;
        const char* table;
        QByteArray file;
        QStringList expected;
    } cases[] = {
        // Blank lines (between blocks, a doubled last line end) hold no code.
        {"0",
         "ES_BARCODE",
         toCp1252(QStringLiteral("x;123456;VMP ÁCIDO;VMPP 1;extra;más\r\n\r\ny;654321;VMP2;VMPP2\r\n\r\n")),
         {QStringLiteral("CN=123456|VMP=VMP ÁCIDO|VMPP=VMPP 1"), QStringLiteral("CN=654321|VMP=VMP2|VMPP=VMPP2")}},
        {"3",
         "UK_BARCODE",
         QByteArray("\xEF\xBB\xBF")
             + QStringLiteral("x;5000;A1;A2;V1;VP;with;semicolons\n  \ny;5001;B1;B2;V2;\n").toUtf8(),
         {QStringLiteral("GTIN=5000|APPID=A1|APID=A2|VPPID=V1|VPID=VP;with;semicolons"),
          QStringLiteral("GTIN=5001|APPID=B1|APID=B2|VPPID=V2|VPID=")}},
        {"9",
         "US_BARCODE",
         utf16le(QStringLiteral("x|0002-1|Nombre é|pa|1|mg|0002|1|ID9|ID10\r\n")),
         {QStringLiteral(
             "NDC=0002-1|NOMBRE=Nombre é|PA=pa|PANUM=1|PAUNID=mg|NDC_S_LABELER=0002|NDC_S_PRODUCT=1|NDCID=ID9|ID10")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.country);
        updaterRunState().country = QString::fromLatin1(c.country);
        const QString table = QString::fromLatin1(c.table);
        // Puts in an old row that must be gone after the import, which shows that the table is
        // replaced and not added to.
        execOn(main, QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table));
        folder.write(QStringLiteral("GTIN.upd"), c.file);
        ASSERT_TRUE(ApplyGtinFile(dmu, QStringLiteral("7"), folder.file(QStringLiteral("GTIN.upd")), ini));
        EXPECT_EQ(tableRows(main, table), c.expected);
        EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("GTIN.upd"))));

        // A line with too few fields keeps the table as it was, named by its number.
        const QStringList before = tableRows(main, table);
        const QByteArray whole = QByteArray("x;1;2;3;4;5;6;7;8").replace(';', c.country == QByteArray("9") ? '|' : ';');
        folder.write(QStringLiteral("GTIN.upd"), whole + "\r\n\r\nshort\r\n");
        QString error;
        EXPECT_FALSE(ApplyGtinFile(dmu, QStringLiteral("8"), folder.file(QStringLiteral("GTIN.upd")), ini, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("line 3"))) << error.toStdString();
        EXPECT_EQ(tableRows(main, table), before);
        EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("GTIN.upd"))));
    }
    IniFile versions(ini);
    // Country 0 uses the bare key GTIN, the others append their number. All still read 7, so the
    // failed package 8 left no trace.
    EXPECT_EQ(versions.readString(QStringLiteral("VERSION"), QStringLiteral("GTIN")), QStringLiteral("7"));
    EXPECT_EQ(versions.readString(QStringLiteral("VERSION"), QStringLiteral("GTIN3")), QStringLiteral("7"));
    EXPECT_EQ(versions.readString(QStringLiteral("VERSION"), QStringLiteral("GTIN9")), QStringLiteral("7"));

    // A country without a table imports nothing and still records the version.
    updaterRunState().country = QStringLiteral("1");
    folder.write(QStringLiteral("GTIN.upd"), "anything\r\n");
    EXPECT_TRUE(ApplyGtinFile(dmu, QStringLiteral("2"), folder.file(QStringLiteral("GTIN.upd")), ini));
    EXPECT_EQ(versions.readString(QStringLiteral("VERSION"), QStringLiteral("GTIN1")), QStringLiteral("2"));
}

} // namespace
} // namespace qorv::test
