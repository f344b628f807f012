/*
 * Checks blister renumbering and the Portuguese medicine import against a real test database, by
 * comparing rows before and after a run. The fixture creates loads with recognisable counter
 * values and reads them back as one string, so a changed column shows up in a plain comparison.
 * For the import, a helper builds fixed-width lines that go through the line parser, the list
 * parser or a file on disk, and the parsed result is then handed to the update. The failure tests
 * install an SQLite trigger that aborts one chosen row, or supply broken input, and expect the
 * tables to be exactly as they were.
 */
#include "care/Maintenance.h"

#include "base/db/Database.h"
#include "support/data/DataFixture.h"

#include <gtest/gtest.h>

namespace qorv {
namespace {

class MaintenanceTest : public test::DataModuleTest {
protected:
    // Presets the number columns with OLD, 99, 98 and 97, values that the renumbering in these
    // tests does not produce. A column still holding its preset was therefore left alone, while
    // any other value was written by the run.
    int load(int idPaciente, int ref, const QDate& inicio)
    {
        return addLoad(idPaciente,
                       {{QStringLiteral("refRecarga"), ref},
                        {QStringLiteral("FechaInicio"), inicio},
                        {QStringLiteral("BFRefRecarga"), QStringLiteral("OLD")},
                        {QStringLiteral("BNcorreAnoFarma"), 99},
                        {QStringLiteral("BNCorreAno"), 98},
                        {QStringLiteral("Bano"), 97}});
    }
    // BFRefRecarga, BNcorreAnoFarma, Bano, BNCorreAno of a load.
    QString numbers(int idRecarga)
    {
        // The id must belong to an existing load, because at(0) needs a row.
        const QVariantMap r = dm->rows(QStringLiteral("SELECT * FROM Recarga WHERE idRecarga = :id"),
                                       {{QStringLiteral("id"), idRecarga}})
                                  .at(0);
        // Counters go through toInt(), so a NULL would read as 0. An untouched load with
        // refRecarga 1 gives "OLD 99 97 98".
        return QStringLiteral("%1 %2 %3 %4")
            .arg(rowValue(r, QStringLiteral("BFRefRecarga")).toString())
            .arg(rowValue(r, QStringLiteral("BNcorreAnoFarma")).toInt())
            .arg(rowValue(r, QStringLiteral("Bano")).toInt())
            .arg(rowValue(r, QStringLiteral("BNCorreAno")).toInt());
    }
    QStringList everyLoad()
    {
        // The fixed order by idRecarga lets two snapshots be compared element by element.
        QStringList out;
        for (const QVariantMap& r : dm->rows(QStringLiteral("SELECT idRecarga FROM Recarga ORDER BY idRecarga")))
            out << numbers(rowValue(r, QStringLiteral("idRecarga")).toInt());
        return out;
    }
    // Format 0: the blister number is the load's number.
    BlisterNumberPreferences prefs;
};

// Runs the renumbering twice on the same rows, first with the flag false, then true, so the second
// half starts from the numbers the first half left behind.
TEST_F(MaintenanceTest, RenumberingCountsByYearAndByPatient)
{
    const int a = addPatient(QStringLiteral("A"), {{QStringLiteral("refPaciente"), QStringLiteral("RA")}});
    const int b = addPatient(QStringLiteral("B"), {{QStringLiteral("refPaciente"), QStringLiteral("RB")}});
    const int old1 = load(a, 1, QDate(2016, 12, 20));
    const int old2 = load(b, 1, QDate(2016, 12, 27));
    const int first2017 = load(a, 2, QDate(2017, 1, 2));
    // Both loads of patient B start on the same day, and the one created first has the higher
    // refRecarga. Sorting by refRecarga would swap their counters, so this pair pins down creation
    // order as the tie-break.
    const int createdFirst = load(b, 3, QDate(2017, 1, 9));
    const int createdSecond = load(b, 2, QDate(2017, 1, 9));
    // No patient with id 4242 has been added, which makes this load an orphan.
    const int orphan = load(4242, 7, QDate(2017, 1, 16));

    // The first field depends on this format, so most checks below drop it with section(u' ', 1),
    // which keeps everything from the second field on: "x 2 17 1" becomes "2 17 1".
    prefs.inBlisterFormat = 1;
    ASSERT_TRUE(RenumerarBlisters(dm->mainDb(), false, prefs));
    // Process 12: loads before 2017 keep their counters, their number is
    // their refRecarga.
    EXPECT_EQ(numbers(old1), QStringLiteral("1 99 97 98"));
    EXPECT_EQ(numbers(old2), QStringLiteral("1 99 97 98"));
    // The first load of 2017 is the pharmacy's first of the year, whatever
    // 2016 counted; the patient counter follows the order of creation.
    EXPECT_EQ(numbers(first2017).section(u' ', 1), QStringLiteral("1 17 1"));
    EXPECT_EQ(numbers(createdFirst).section(u' ', 1), QStringLiteral("2 17 1"));
    EXPECT_EQ(numbers(createdSecond).section(u' ', 1), QStringLiteral("3 17 2"));
    // A load whose patient is gone keeps its load number, gets its pharmacy
    // counter and nothing more.
    EXPECT_EQ(numbers(orphan), QStringLiteral("7 4 97 98"));

    // With the flag true the 2016 loads are counted as well. The pharmacy counter runs 1, 2 over
    // both patients, each patient counter starts at 1, and 2017 begins again at 1.
    ASSERT_TRUE(RenumerarBlisters(dm->mainDb(), true, prefs));
    EXPECT_EQ(numbers(old1).section(u' ', 1), QStringLiteral("1 16 1"));
    EXPECT_EQ(numbers(old2).section(u' ', 1), QStringLiteral("2 16 1"));
    EXPECT_EQ(numbers(first2017).section(u' ', 1), QStringLiteral("1 17 1"));
}

// Lets the run fail at a late row, after progress has been reported, and expects every load to
// keep its old numbers.
TEST_F(MaintenanceTest, RenumberingThatFailsChangesNothing)
{
    const int a = addPatient(QStringLiteral("A"), {{QStringLiteral("refPaciente"), QStringLiteral("RA")}});
    for (int i = 1; i <= 5; ++i)
        load(a, i, QDate(2018, 1, 1).addDays(7 * i));
    // Five copies of "OLD 99 97 98", since nothing has been renumbered yet.
    const QStringList before = everyLoad();
    // ABORT undoes just the failing statement and leaves the surrounding transaction open. Updates
    // already made to other loads go back only if the renumbering rolls back itself, which is what
    // the last check proves.
    runQuery(dm->mainDb(),
             QStringLiteral("CREATE TRIGGER failLast BEFORE UPDATE OF BNCorreAno ON Recarga"
                            " WHEN NEW.refRecarga = 5 BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    QString error;
    int calls = 0;
    EXPECT_FALSE(RenumerarBlisters(
        dm->mainDb(), true, prefs, [&](int, int) { ++calls; }, &error));
    // The database's own message must reach the caller through the error argument.
    EXPECT_TRUE(error.contains(QStringLiteral("disk full"))) << error.toStdString();
    EXPECT_GT(calls, 0);
    EXPECT_EQ(everyLoad(), before);
}

// Builds one line of the import file. With a one-letter type, the type is at position 0, the code
// at 1 to 7, the name at 8 to 57, the description at 58 to 157 and the price, right-aligned, at
// 158 to 170. That makes 171 characters, and blanks fill the rest up to 184. Code, name and price
// are not cut, so a longer value would shift the fields after it.
QString ptLine(const QString& type, const QString& code, const QString& name, const QString& price, int length = 184)
{
    QString l = type + code.leftJustified(7) + name.leftJustified(50) + QStringLiteral("DESC").leftJustified(100)
        + price.rightJustified(13);
    // The last argument allows cutting as well as padding. At 183 just one trailing blank is lost,
    // so such a line differs from a good one in nothing but its length.
    return l.leftJustified(length, u' ', true);
}

TEST(PortugueseFile, LinesAreReadByPositionAndType)
{
    // A line has three possible outcomes: a medicine, an error, or neither. The last means the
    // line is skipped without complaint, as for types G and M, so the two flags are checked
    // separately.
    struct Case {
        const char* what;
        QString line;
        bool medicine;
        bool error;
        double price;
    };
    // Skipping is decided by type before length or code matter: "G12" is far too short and the M
    // line has the code "AB", yet neither is an error. The nan and inf rows are needed because
    // Qt's own number conversion accepts both words as valid doubles.
    const Case cases[] = {
        {"184 characters",
         ptLine(QStringLiteral("P"), QStringLiteral("1234567"), QStringLiteral("PARACETAMOL"), QStringLiteral("3.50")),
         true, false, 3.5},
        {"empty price", ptLine(QStringLiteral("P"), QStringLiteral("12"), QStringLiteral("X"), QString()), true, false,
         0},
        {"183 characters",
         ptLine(QStringLiteral("P"), QStringLiteral("12"), QStringLiteral("X"), QStringLiteral("1"), 183), false, true,
         0},
        {"185 characters",
         ptLine(QStringLiteral("P"), QStringLiteral("12"), QStringLiteral("X"), QStringLiteral("1"), 185), false, true,
         0},
        {"type G of any length", QStringLiteral("G12"), false, false, 0},
        {"price nan", ptLine(QStringLiteral("P"), QStringLiteral("12"), QStringLiteral("X"), QStringLiteral("nan")),
         false, true, 0},
        {"price inf", ptLine(QStringLiteral("P"), QStringLiteral("12"), QStringLiteral("X"), QStringLiteral("inf")),
         false, true, 0},
        {"negative price",
         ptLine(QStringLiteral("P"), QStringLiteral("12"), QStringLiteral("X"), QStringLiteral("-3.5")), false, true,
         0},
        {"type G", ptLine(QStringLiteral("G"), QStringLiteral("12"), QStringLiteral("X"), QStringLiteral("1")), false,
         false, 0},
        {"type M", ptLine(QStringLiteral("M"), QStringLiteral("AB"), QStringLiteral("X"), QStringLiteral("1")), false,
         false, 0},
        {"code not a number",
         ptLine(QStringLiteral("P"), QStringLiteral("12A"), QStringLiteral("X"), QStringLiteral("1")), false, true, 0},
        {"price with a comma",
         ptLine(QStringLiteral("P"), QStringLiteral("12"), QStringLiteral("X"), QStringLiteral("1,5")), false, true, 0},
    };
    for (const Case& c : cases) {
        QString error;
        const std::optional<PtMedicine> m = ptMedicineLine(c.line, &error);
        EXPECT_EQ(m.has_value(), c.medicine) << c.what;
        EXPECT_EQ(!error.isEmpty(), c.error) << c.what;
        if (m)
            EXPECT_DOUBLE_EQ(m->price, c.price) << c.what;
    }
    // Blanks around the code and the name are dropped, and leading zeros in the price do no harm:
    // "0012.500" reads as 12.5. A null error pointer is accepted here.
    const PtMedicine m = *ptMedicineLine(
        ptLine(QStringLiteral("P"), QStringLiteral(" 42"), QStringLiteral("  NAME  "), QStringLiteral("0012.500")),
        nullptr);
    EXPECT_EQ(m.code, 42);
    EXPECT_EQ(m.name, QStringLiteral("NAME"));
    EXPECT_EQ(m.description, QStringLiteral("DESC"));
    EXPECT_DOUBLE_EQ(m.price, 12.5);

    // One bad line refuses the whole list even though the first line is good. Line numbers in the
    // message count from 1.
    const PtFile refused = parsePtLines(
        {ptLine(QStringLiteral("P"), QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("1")),
         ptLine(QStringLiteral("P"), QStringLiteral("X"), QStringLiteral("B"), QStringLiteral("1"))});
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.error.startsWith(QStringLiteral("line 2"))) << refused.error.toStdString();
}

// Medicine 1 is used by a treatment and a load line, 2 is referenced just through IDMEDICAMENTOR,
// 3 by nothing, and 4 is marked Definido. The file holds 1 and 9, so the update must rename 1, add
// 9, delete 3 and leave 2 and 4 as they are.
TEST_F(MaintenanceTest, PortugueseUpdateKeepsWhatIsUsedAndFailsWhole)
{
    addMedication(1, QStringLiteral("IN TREATMENT"), QString());
    addMedication(2, QStringLiteral("REAL PRODUCT ONLY"), QString());
    addMedication(3, QStringLiteral("UNUSED"), QString());
    addMedication(4, QStringLiteral("KEPT BY HAND"), QString(), {{QStringLiteral("Definido"), true}});
    const int p = addPatient(QStringLiteral("A"));
    insert(QStringLiteral("SPD"), {{QStringLiteral("idPaciente"), p}, {QStringLiteral("idMedicamento"), 1}});
    const int r = addLoad(p);
    insert(QStringLiteral("RecargaLinea"),
           {{QStringLiteral("IDRECARGA"), r},
            {QStringLiteral("IDMEDICAMENTO"), 1},
            {QStringLiteral("IDMEDICAMENTOR"), 2}});
    const PtFile file = parsePtLines(
        {ptLine(QStringLiteral("P"), QStringLiteral("1"), QStringLiteral("RENAMED"), QStringLiteral("2.5")),
         ptLine(QStringLiteral("P"), QStringLiteral("9"), QStringLiteral("NEW"), QStringLiteral("1.25"))});
    ASSERT_TRUE(file.ok);

    const auto medicines = [&] {
        QStringList out;
        for (const QVariantMap& m :
             dm->rows(QStringLiteral("SELECT idMedicamento, Medicamento, PVP FROM Medicamento ORDER BY idMedicamento")))
            out << QStringLiteral("%1 %2 %3")
                       .arg(rowValue(m, QStringLiteral("idMedicamento")).toInt())
                       .arg(rowValue(m, QStringLiteral("Medicamento")).toString())
                       .arg(rowValue(m, QStringLiteral("PVP")).toDouble());
        return out;
    };
    const QStringList before = medicines();
    // Rejects the insertion of medicine 9, so the update fails although the file itself is good.
    runQuery(dm->mainDb(),
             QStringLiteral("CREATE TRIGGER failNew BEFORE INSERT ON Medicamento"
                            " WHEN NEW.idMedicamento = 9 BEGIN SELECT RAISE(ABORT, 'no room'); END"));
    QString error;
    EXPECT_FALSE(ActualizarMedicamentosPT(dm->mainDb(), file, {}, &error).has_value());
    EXPECT_EQ(medicines(), before);
    // The snapshot does not include Definido, so the mark on medicine 4 is checked separately
    // after the failed run.
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Medicamento WHERE Definido = 1")).toInt(), 1);

    runQuery(dm->mainDb(), QStringLiteral("DROP TRIGGER failNew"));
    // The result counts the medicines taken from the file, one renamed and one new. The deleted
    // medicine 3 is not part of it.
    EXPECT_EQ(ActualizarMedicamentosPT(dm->mainDb(), file, {}, &error), 2);
    EXPECT_EQ(medicines(),
              QStringList({QStringLiteral("1 RENAMED 2.5"), QStringLiteral("2 REAL PRODUCT ONLY 0"),
                           QStringLiteral("4 KEPT BY HAND 0"), QStringLiteral("9 NEW 1.25")}));
}

// Medicine 3 is unused and would be deleted by an update that went ahead, so its survival shows
// that a refused file touched nothing.
TEST_F(MaintenanceTest, PortugueseFilesThatAreNotWholeAreRefusedBeforeAnythingIsDeleted)
{
    addMedication(1, QStringLiteral("IN TREATMENT"), QString());
    addMedication(3, QStringLiteral("UNUSED"), QString());
    insert(QStringLiteral("SPD"),
           {{QStringLiteral("idPaciente"), addPatient(QStringLiteral("A"))}, {QStringLiteral("idMedicamento"), 1}});
    const QString good = ptLine(QStringLiteral("P"), QStringLiteral("1"), QStringLiteral("RENAMED"),
                                QStringLiteral("2.5"));
    const QByteArray goodBytes = good.toLatin1() + "\r\n";
    QByteArray utf16("\xFF\xFE");
    // Writes each character with its low byte first, matching the FF FE mark at the start. The
    // text is a good line, so the encoding is the sole reason for refusal.
    for (const QChar c : good + QStringLiteral("\r\n"))
        utf16 += char(c.unicode() & 0xFF), utf16 += char(c.unicode() >> 8);
    const struct {
        const char* what;
        QByteArray bytes;
        const char* error; // the start of the reason
    } cases[] = {
        {"empty file", QByteArray(), "no medication line"},
        {"blank lines only", "\r\n\r\n  \r\n", "no medication line"},
        {"group lines only", "G1 GROUP\r\nM2 OTHER\r\n", "no medication line"},
        {"UTF-16", utf16, "line 1"},
        {"HTML error page", "<html><body>404 Not Found</body></html>\n", "line 1"},
        {"a short line after a good one", goodBytes + good.left(100).toLatin1() + "\r\n", "line 2"},
        {"a price that is no number",
         goodBytes
             + ptLine(QStringLiteral("P"), QStringLiteral("2"), QStringLiteral("X"), QStringLiteral("nan")).toLatin1(),
         "line 2"},
        {"a negative price",
         goodBytes
             + ptLine(QStringLiteral("P"), QStringLiteral("2"), QStringLiteral("X"), QStringLiteral("-1")).toLatin1(),
         "line 2"},
    };
    const QString everything = QStringLiteral(
        "SELECT idMedicamento, Medicamento, PVP, Definido FROM Medicamento ORDER BY idMedicamento");
    const auto before = dm->rows(everything);
    // Each file is refused twice, by the reader and again by the update. The message checked comes
    // from the update, so the reader's reason must be passed on unchanged.
    for (const auto& c : cases) {
        folder.write(QStringLiteral("PT_MEDICINE.txt"), c.bytes);
        const PtFile file = readPtFile(folder.file(QStringLiteral("PT_MEDICINE.txt")));
        EXPECT_FALSE(file.ok) << c.what;
        QString error;
        EXPECT_FALSE(ActualizarMedicamentosPT(dm->mainDb(), file, {}, &error).has_value()) << c.what;
        EXPECT_TRUE(error.startsWith(QLatin1String(c.error))) << c.what << ": " << error.toStdString();
        EXPECT_EQ(dm->rows(everything), before) << c.what;
    }
    folder.write(QStringLiteral("PT_MEDICINE.txt"), goodBytes);
    // The same path and table accept a good file, which shows that the refusals above came from
    // the contents.
    EXPECT_EQ(ActualizarMedicamentosPT(dm->mainDb(), readPtFile(folder.file(QStringLiteral("PT_MEDICINE.txt")))), 1);
}

} // namespace
} // namespace qorv
