// The medication file and the national barcode files on a database built
// from the real schema: the fields of "M" and "G" lines, the barcode
// layouts, one transaction per load and the lines it drops.
#include "base/Cp1252.h"
#include "base/db/Database.h"
#include "catalogue/CatalogueFiles.h"
#include "catalogue/MedicationStore.h"
#include "support/data/DataFixture.h"

#include <QLocale>
#include <QSqlQuery>
#include <QSqlRecord>

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// Fixture for the loaders: a test writes bytes into the temporary folder, loads them into the main
// database of dm, and reads the rows back through MedicationStore or plain SQL. The report and the
// stored rows are checked apart, because a load can report one thing and store another.
class CatalogueFilesTest : public DataModuleTest {
protected:
    // Bytes go to disk untouched, so a test decides the encoding, the byte order mark and the line
    // endings. Returns the full path, ready to hand to a loader.
    QString write(const QString& name, const QByteArray& bytes)
    {
        folder.write(name, bytes);
        return folder.file(name);
    }
    // Encodes the text as Windows-1252 without a byte order mark. Tests that need UTF-8, UTF-16 or
    // raw bytes build the array themselves and call write.
    QString writeLines(const QString& name, const QString& text) { return write(name, toCp1252(text)); }
    // For ids that must be in the table: value() is taken with no fallback. Absence is tested with
    // exists() instead.
    MedicationRecord med(int id) { return MedicationStore(dm->mainDb()).find(id).value(); }
    // With the default options each matching row is rewritten and NIdMedicamento is emptied; tests
    // of the other variant pass their own options.
    CatalogueLoadReport loadMed(const QString& file, const MedicationFileOptions& o = {})
    {
        return LoadMedicationFile(dm->mainDb(), file, o);
    }
    // The query must return at least one row, since front() is taken without looking at the size.
    QVariantMap row(const QString& sql) { return dm->rows(sql).front(); }
};

TEST_F(CatalogueFilesTest, MedicationLineWithTheFirstSevenFields)
{
    // The row is there beforehand with values in four columns, so the test can tell columns the
    // load writes from those it leaves: NIdMedicamento is emptied, while Unidades, DescUsuario and
    // IdMedAgru survive.
    addMedication(600001, QStringLiteral("VIEJO"), QStringLiteral("OLD"),
                  {{QStringLiteral("Unidades"), 30},
                   {QStringLiteral("NIdMedicamento"), QStringLiteral("X1")},
                   {QStringLiteral("DescUsuario"), QStringLiteral("MIO")},
                   {QStringLiteral("IdMedAgru"), QStringLiteral("G1")}});
    // Split at the semicolons: "M", id, name, description, empty price, empty units, flag "1". The
    // CRLF must not end up in the flag, the last field here.
    const auto r = loadMed(
        writeLines(QStringLiteral("m.med"), QStringLiteral("M;600001;ASPIRINA;500 MG 20 COMP;;;1\r\n")));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.updated, 1);
    const MedicationRecord m = med(600001);
    EXPECT_EQ(m.Medicamento, QStringLiteral("ASPIRINA"));
    EXPECT_EQ(m.Descripcion, QStringLiteral("500 MG 20 COMP"));
    // An empty price is stored as 0, unlike empty units, which do not touch their column.
    EXPECT_EQ(m.PVP, 0.0);
    EXPECT_EQ(m.Unidades, 30) << "empty units leave the column";
    // The one flag field feeds two columns: "1" sets SPD, and the presence of some text sets
    // Definido.
    EXPECT_TRUE(m.SPD);
    EXPECT_TRUE(m.Definido);
    EXPECT_FALSE(m.Comprimido);
    EXPECT_FALSE(m.Capsula);
    EXPECT_EQ(m.Ranura, 0);
    EXPECT_TRUE(m.Color.isEmpty());
    // The line ends before the colour fields, so both halves get the default clWhite, while Color
    // itself stays empty.
    EXPECT_EQ(m.ColorD, QStringLiteral("clWhite"));
    EXPECT_EQ(m.ColorI, QStringLiteral("clWhite"));
    EXPECT_TRUE(m.NIdMedicamento.isEmpty());
    EXPECT_EQ(m.DescUsuario, QStringLiteral("MIO")) << "the pharmacy's own text stays";
    EXPECT_EQ(m.IdMedAgru, QStringLiteral("G1"));
    EXPECT_FALSE(m.manual());
}

TEST_F(CatalogueFilesTest, EveryFieldOfAMedicationLine)
{
    // After the flag come Comprimido, Capsula, Volumen, Shape, Ranura, Color, ColorD, ColorI and
    // DescNoSPD. The first line has these quoted and padded, so " 3 " in quotes must still give
    // Shape 3. The second has the same places bare, empty or not numeric, and is accepted all the
    // same.
    const auto r = loadMed(writeLines(
        QStringLiteral("m.txt"),
        QStringLiteral(
            "M; 700002 ; CAPSU ; 20 CAPS ;12.5;20;0;\"0\";\"1\";\"2\";\" 3 \";\"2\";\"ROJA\";\"$000000FF\";;\"NO VA\"\n"
            "M;700003;TAB;X;1;0;;1;0;grande;x;2;;;clRed;\n")));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.added, 2);
    const MedicationRecord c = med(700002);
    EXPECT_EQ(c.Medicamento, QStringLiteral("CAPSU"));
    EXPECT_EQ(c.PVP, 12.5);
    EXPECT_EQ(c.Unidades, 20);
    // The flag "0" clears SPD but still counts as text, so Definido becomes true on the same row.
    EXPECT_FALSE(c.SPD);
    EXPECT_TRUE(c.Definido) << "any flag text defines it";
    EXPECT_FALSE(c.Comprimido);
    EXPECT_TRUE(c.Capsula);
    EXPECT_EQ(c.Volumen, 2);
    EXPECT_EQ(c.Shape, 3);
    // The file gives 2 in this field, yet 1 is stored: Capsula overrides the score that was read.
    // The tablet below keeps its 2.
    EXPECT_EQ(c.Ranura, 1) << "a capsule has its join as score";
    EXPECT_EQ(c.Color, QStringLiteral("ROJA"));
    EXPECT_EQ(c.ColorD, QStringLiteral("$000000FF"));
    EXPECT_EQ(c.ColorI, QStringLiteral("clWhite"));
    EXPECT_EQ(c.DescNoSPD, QStringLiteral("NO VA"));

    const MedicationRecord t = med(700003);
    EXPECT_TRUE(t.Comprimido);
    EXPECT_FALSE(t.Unidades.has_value()) << "units 0 leave the column";
    EXPECT_FALSE(t.Definido) << "an empty flag leaves SPD and Definido";
    EXPECT_FALSE(t.Volumen.has_value()) << "a size that is not a number is skipped";
    EXPECT_FALSE(t.Shape.has_value());
    EXPECT_EQ(t.Ranura, 2);
    EXPECT_EQ(t.ColorI, QStringLiteral("clRed"));
}

TEST_F(CatalogueFilesTest, PriceReadWithAPointWhateverTheLocale)
{
    // A default-constructed QLocale is a copy of the current default, kept here to put back later.
    const QLocale before;
    // German uses a comma for decimals and a point for grouping, so a parser that followed the
    // default locale would not read "3.75" as 3.75.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto r = loadMed(writeLines(QStringLiteral("p.csv"), QStringLiteral("M;1;A;B;3.75\n")));
    // Proves the comma locale was really in force during the load; without this the price check
    // could pass for the wrong reason.
    EXPECT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
    // Restored before the first ASSERT, which returns from the test on failure and would otherwise
    // leave the German default to the tests that follow.
    QLocale::setDefault(before);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(med(1).PVP, 3.75);
}

TEST_F(CatalogueFilesTest, GtinLinesAddEachPairOnce)
{
    // Five lines: a padded code with an extra field, the same pair again, a second code, a blank
    // line and an unknown kind. That gives two added, one already present and two ignored. The
    // first two match only because id and code are trimmed. No medication 12 exists, so a code
    // does not need its medication row.
    const auto r = loadMed(writeLines(QStringLiteral("g.med"),
                                      QStringLiteral("G; 12 ; 8470001234567 ;x\nG;12;8470001234567\n"
                                                     "G;12;8470009999999\n\n X;1\n")));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.gtinsAdded, 2);
    EXPECT_EQ(r.gtinsPresent, 1);
    EXPECT_EQ(r.ignored, 2);
    EXPECT_EQ(count(QStringLiteral("MediCodbar")), 2);
    EXPECT_EQ(MedicationStore(dm->mainDb()).gtins(12),
              (QStringList{QStringLiteral("8470001234567"), QStringLiteral("8470009999999")}));
}

TEST_F(CatalogueFilesTest, ALineThatStopsTheLoadLeavesEveryTableAsItWas)
{
    // This row is the witness: the cases that try to rename it to CHANGED do so before the line
    // that fails, so KEEP proves that earlier work was rolled back.
    addMedication(5, QStringLiteral("KEEP"), QStringLiteral("ME"));
    struct Case {
        const char* text;
        const char* reason;
        int line;
    };
    // Each case puts good lines before the one that stops the load: an id that is not a number, a
    // price with a decimal comma, a bad id on a "G" line and an overlong code. In the first case
    // the medication change and the code 111 are both undone by the third line. The error has to
    // give the file, the position and either the offending text or the column.
    const Case cases[] = {
        {"M;5;CHANGED;X;1\nG;5;111\nM;12A;BAD;X;1\n", "12A", 3},
        {"M;5;CHANGED;X;1\nM;6;NEW;X;1,5\n", "1,5", 2},
        {"G;5;111\nG;five;222\n", "five", 2},
        {"M;5;CHANGED;X;1\nG;5;012345678901234567890123456789012345678901234567890123\n", "gtin", 2},
    };
    // The cases share one database and one file name, so each relies on the one before having left
    // nothing behind.
    for (const Case& c : cases) {
        const auto r = loadMed(writeLines(QStringLiteral("bad.med"), QString::fromUtf8(c.text)));
        EXPECT_EQ(r.outcome, CatalogueLoadReport::Outcome::Failed) << c.text;
        EXPECT_TRUE(r.error.contains(QStringLiteral("bad.med"))) << r.error.toStdString();
        EXPECT_TRUE(r.error.contains(QStringLiteral(" %1:").arg(c.line))) << r.error.toStdString();
        EXPECT_TRUE(r.error.contains(QLatin1String(c.reason))) << r.error.toStdString();
        EXPECT_EQ(med(5).Medicamento, QStringLiteral("KEEP")) << c.text;
        EXPECT_EQ(count(QStringLiteral("MediCodbar")), 0) << c.text;
        EXPECT_EQ(count(QStringLiteral("Medicamento")), 1) << c.text;
    }
}

TEST_F(CatalogueFilesTest, LinesThatCannotBeStoredAreDroppedAndReported)
{
    // One character over the 50 that fit, the shortest name that is too long.
    const QString longName(51, u'N');
    // An overlong name or units that are not a number cost just their own line: the second and
    // third are dropped, the first and fourth stored. A bad id or price, by contrast, fails the
    // whole load.
    const auto r = loadMed(
        writeLines(QStringLiteral("d.med"),
                   QStringLiteral("M;1;OK;X;1\nM;2;%1;X;1\nM;3;UNITS;X;1;many\nM;4;OK2;X;1\n").arg(longName)));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.added, 2);
    ASSERT_EQ(r.dropped.size(), 2);
    // Dropped lines are reported in file order, each with its position, so index 0 is the second
    // line of the file and index 1 the third.
    EXPECT_TRUE(r.dropped.at(0).contains(QStringLiteral(" 2:"))) << r.dropped.at(0).toStdString();
    EXPECT_TRUE(r.dropped.at(1).contains(QStringLiteral("many"))) << r.dropped.at(1).toStdString();
    // The fourth line must be stored although two before it were dropped, so dropping a line
    // neither ends the load nor rolls it back.
    EXPECT_FALSE(MedicationStore(dm->mainDb()).exists(2));
    EXPECT_TRUE(MedicationStore(dm->mainDb()).exists(4));
    EXPECT_TRUE(r.summary().contains(QStringLiteral("2"))) << r.summary().toStdString();
}

TEST_F(CatalogueFilesTest, MissingAndUnreadableFiles)
{
    EXPECT_EQ(loadMed(folder.file(QStringLiteral("none.med"))).outcome, CatalogueLoadReport::Outcome::FileMissing);
    // A directory with the file's name exists but cannot be read as a file. This separates Failed
    // from FileMissing without depending on permissions.
    QDir(folder.path()).mkdir(QStringLiteral("adir.med"));
    const auto r = loadMed(folder.file(QStringLiteral("adir.med")));
    EXPECT_EQ(r.outcome, CatalogueLoadReport::Outcome::Failed);
    EXPECT_TRUE(r.error.contains(QStringLiteral("adir.med")));
    // Code 5 has no loader. The path does not exist either, and the answer is still NothingToLoad,
    // so the country is judged before the file.
    EXPECT_EQ(LoadCatalogueFile(dm->mainDb(), 5, folder.file(QStringLiteral("x"))).outcome,
              CatalogueLoadReport::Outcome::NothingToLoad);
}

TEST_F(CatalogueFilesTest, ExistingMedicationFoundWhateverTheScreenFilter)
{
    addMedication(9, QStringLiteral("ZETA"), QStringLiteral("Z"), {{QStringLiteral("iManual"), 0}});
    // Both settings would hide row 9 from the screen: its name does not match ABC and it is not
    // manual. The load has to look in the table itself, or it would take the row for a new one and
    // try to add an id that is already there.
    dm->FiltroMedicamentos = QStringLiteral("ABC");
    dm->SoloMedicamentosManuales = true;
    const auto r = loadMed(writeLines(QStringLiteral("f.med"), QStringLiteral("M;9;ZETA2;Z;1\n")));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.updated, 1);
    EXPECT_EQ(r.added, 0);
    EXPECT_EQ(med(9).Medicamento, QStringLiteral("ZETA2"));
}

TEST_F(CatalogueFilesTest, TheDataModuleVariantSkipsUnchangedLinesAndKeepsTheSecondCode)
{
    addMedication(20, QStringLiteral("SAME"), QStringLiteral("D"),
                  {{QStringLiteral("PVP"), 2.5},
                   {QStringLiteral("Unidades"), 10},
                   {QStringLiteral("SPD"), true},
                   {QStringLiteral("NIdMedicamento"), QStringLiteral("N20")},
                   {QStringLiteral("Color"), QStringLiteral("AZUL")}});
    addMedication(21, QStringLiteral("OTHER"), QStringLiteral("D"),
                  {{QStringLiteral("NIdMedicamento"), QStringLiteral("N21")}});
    MedicationFileOptions o;
    o.skipUnchanged = true;
    o.keepNIdMedicamento = true;
    // Medication 20 matches its row by value, 2.50 against 2.5, and is skipped. Medication 21 has
    // a new name, so it is rewritten, but keepNIdMedicamento leaves N21 in place.
    const auto r = loadMed(
        writeLines(QStringLiteral("s.med"), QStringLiteral("M;20;SAME;D;2.50;10;1\nM;21;OTHER2;D;1;0;0\n")), o);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.unchanged, 1);
    EXPECT_EQ(r.updated, 1);
    // A rewrite from a seven-field line would have emptied Color, so AZUL shows that the row was
    // not written at all.
    EXPECT_EQ(med(20).Color, QStringLiteral("AZUL")) << "the skipped row is untouched";
    EXPECT_EQ(med(21).NIdMedicamento, QStringLiteral("N21"));
    EXPECT_EQ(med(21).Medicamento, QStringLiteral("OTHER2"));

    addMedication(22, QStringLiteral("N"), QStringLiteral("D"),
                  {{QStringLiteral("NIdMedicamento"), QStringLiteral("N22")}});
    // Same kind of row with default options: the rewrite clears N22, the counterpart of N21
    // surviving above.
    ASSERT_TRUE(loadMed(writeLines(QStringLiteral("t.med"), QStringLiteral("M;22;N;D;1\n"))).ok());
    EXPECT_TRUE(med(22).NIdMedicamento.isEmpty()) << "the dialog's load empties it";
}

TEST_F(CatalogueFilesTest, EncodingsOfTheFiles)
{
    // The byte D1 is Ñ in Windows-1252. The literal is split because the A after it is a hex digit
    // and would be read as part of the escape.
    QByteArray cp = "M;30;CA\xD1"
                    "A;X;1\n";
    ASSERT_TRUE(loadMed(write(QStringLiteral("c.med"), cp)).ok());
    EXPECT_EQ(med(30).Medicamento, QStringLiteral("CAÑA"));
    // The mark at the start has to be removed before the split, or the first field would not equal
    // "M" and the line would not be recognised.
    const QByteArray utf8 = QByteArray("\xEF\xBB\xBF") + QStringLiteral("M;31;PIÑA;X;1\r\n").toUtf8();
    ASSERT_TRUE(loadMed(write(QStringLiteral("u.med"), utf8)).ok());
    EXPECT_EQ(med(31).Medicamento, QStringLiteral("PIÑA"));
    QByteArray utf16("\xFF\xFE");
    const QString t = QStringLiteral("M;32;ÁRBOL;X;1\r");
    // Copies the code units as they lie in memory, two bytes each, which agrees with the FF FE
    // mark on a little-endian machine. The text ends in a lone CR, so that line ending is covered
    // in UTF-16 too.
    utf16.append(reinterpret_cast<const char*>(t.utf16()), int(t.size() * 2));
    ASSERT_TRUE(loadMed(write(QStringLiteral("w.med"), utf16)).ok());
    EXPECT_EQ(med(32).Medicamento, QStringLiteral("ÁRBOL"));
}

TEST_F(CatalogueFilesTest, BarcodeLayoutsOfTheThreeCountries)
{
    // Country 3 skips the first field and fills gtin, appid, apid, vppid and vpid in turn. The
    // last column takes the rest of the line with its separators, hence "4;5".
    ASSERT_TRUE(
        LoadBarcodeFile(dm->mainDb(), 3, writeLines(QStringLiteral("uk.txt"), QStringLiteral("a;123;1;2;3;4;5\n")))
            .ok());
    QVariantMap uk = row(QStringLiteral("SELECT * FROM UK_Barcode"));
    EXPECT_EQ(uk.value(QStringLiteral("gtin")), QStringLiteral("123"));
    EXPECT_EQ(uk.value(QStringLiteral("appid")), QStringLiteral("1"));
    EXPECT_EQ(uk.value(QStringLiteral("apid")), QStringLiteral("2"));
    EXPECT_EQ(uk.value(QStringLiteral("vppid")), QStringLiteral("3"));
    EXPECT_EQ(uk.value(QStringLiteral("vpid")), QStringLiteral("4;5"));

    // Country 0 reads three columns after the skipped first field. A third one that is missing
    // stays empty, and fields beyond it are discarded: of "2;3;4;5" only 2 and 3 are stored,
    // unlike the rest kept in vpid.
    ASSERT_TRUE(LoadBarcodeFile(dm->mainDb(), 0,
                                writeLines(QStringLiteral("es.txt"), QStringLiteral("x;654321; VMP1\ny;111;2;3;4;5\n")))
                    .ok());
    const auto es = dm->rows(QStringLiteral("SELECT cn, vmp, vmpp FROM ES_Barcode ORDER BY rowid"));
    ASSERT_EQ(es.size(), 2u);
    EXPECT_EQ(es[0].value(QStringLiteral("vmp")), QStringLiteral(" VMP1")) << "stored as they stand";
    EXPECT_EQ(es[0].value(QStringLiteral("vmpp")), QString());
    EXPECT_EQ(es[1].value(QStringLiteral("vmpp")), QStringLiteral("3"));

    // Country 9 splits at the bar instead of the semicolon; its last column, ndcid, again keeps
    // the remainder, "X|Y".
    ASSERT_TRUE(LoadBarcodeFile(
                    dm->mainDb(), 9,
                    writeLines(QStringLiteral("us.txt"), QStringLiteral("z|0001-0002|NAME|PA|5|MG|0001|0002|X|Y\n")))
                    .ok());
    const QVariantMap us = row(QStringLiteral("SELECT * FROM US_Barcode"));
    EXPECT_EQ(us.value(QStringLiteral("ndc")), QStringLiteral("0001-0002"));
    EXPECT_EQ(us.value(QStringLiteral("ndc_s_product")), QStringLiteral("0002"));
    EXPECT_EQ(us.value(QStringLiteral("ndcid")), QStringLiteral("X|Y"));
}

TEST_F(CatalogueFilesTest, ABarcodeFileReplacesTheTableOnlyWhenItLoadsWhole)
{
    insert(QStringLiteral("ES_Barcode"), {{QStringLiteral("cn"), QStringLiteral("OLD")}});
    const QString tooLong(51, u'9');
    // The first line is good and the second has a code of 51 characters. Barcode files have no
    // dropped lines for this: one overlong text fails the load, and the old row must come back
    // with the table.
    const auto bad = LoadBarcodeFile(
        dm->mainDb(), 0, writeLines(QStringLiteral("es.txt"), QStringLiteral("x;1;2;3\nx;%1;2;3\n").arg(tooLong)));
    EXPECT_EQ(bad.outcome, CatalogueLoadReport::Outcome::Failed);
    EXPECT_TRUE(bad.error.contains(QStringLiteral("es.txt"))) << bad.error.toStdString();
    EXPECT_TRUE(bad.error.contains(QStringLiteral(" 2:"))) << bad.error.toStdString();
    EXPECT_EQ(count(QStringLiteral("ES_Barcode")), 1);
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT cn FROM ES_Barcode")).toString(), QStringLiteral("OLD"));
    EXPECT_EQ(LoadBarcodeFile(dm->mainDb(), 0, folder.file(QStringLiteral("gone.txt"))).outcome,
              CatalogueLoadReport::Outcome::FileMissing);
    EXPECT_EQ(count(QStringLiteral("ES_Barcode")), 1) << "a missing file does not empty the table";

    // The last line has no line break and still counts, so two rows are loaded. A count of 2
    // rather than 3 shows that OLD was replaced, not added to.
    const auto good = LoadBarcodeFile(dm->mainDb(), 0,
                                      writeLines(QStringLiteral("es2.txt"), QStringLiteral("x;1;2;3\nx;4;5;6")));
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good.barcodeRows, 2);
    EXPECT_EQ(count(QStringLiteral("ES_Barcode")), 2);
    EXPECT_FALSE(MedicationStore(dm->mainDb()).barcodeTableEmpty(0));
    // Each country has its own table, so loading code 0 leaves the one of code 3 empty.
    EXPECT_TRUE(MedicationStore(dm->mainDb()).barcodeTableEmpty(3));
}

TEST_F(CatalogueFilesTest, AFileWithoutOneValidLineIsRefusedAndEveryTableKept)
{
    // One row in each table except MediCodbar, so that both a wipe and a stray insert change the
    // counts taken below.
    insert(QStringLiteral("ES_Barcode"), {{QStringLiteral("cn"), QStringLiteral("OLD")}});
    insert(QStringLiteral("UK_Barcode"), {{QStringLiteral("gtin"), QStringLiteral("OLD")}});
    insert(QStringLiteral("US_Barcode"), {{QStringLiteral("ndc"), QStringLiteral("OLD")}});
    addMedication(7, QStringLiteral("KEPT"), QStringLiteral("D"));
    QByteArray utf16("\xFF\xFE");
    const QString junk = QStringLiteral("\u2603\u2603\r\n");
    utf16.append(reinterpret_cast<const char*>(junk.utf16()), int(junk.size() * 2));
    // The error page contains semicolons, so its text does split into several fields and must be
    // refused all the same. The UTF-16 entry checks that decoding succeeds and the text is then
    // rejected for having no record.
    const struct {
        const char* what;
        QByteArray bytes;
    } files[] = {
        {"empty", QByteArray()},
        {"blank lines", "\r\n\r\n"},
        {"web server error page",
         "<!DOCTYPE html>\n<html><head><title>502 Bad Gateway</title></head>\n"
         "<body><p>Try&nbsp;again;later</p></body></html>\n"},
        {"UTF-16 text of no record", utf16},
    };
    // Compares row counts, not contents. All five tables are counted whatever is being loaded, so
    // a load that touched another country's table would show as well.
    const auto snapshot = [&] {
        QStringList out;
        for (const char* t : {"ES_Barcode", "UK_Barcode", "US_Barcode", "Medicamento", "MediCodbar"})
            out << QStringLiteral("%1=%2").arg(QLatin1String(t)).arg(count(QLatin1String(t)));
        return out;
    };
    const QStringList before = snapshot();
    for (const auto& f : files) {
        // Every file goes through all four loaders with no reset between, so the rows from before
        // must survive sixteen refusals in a row.
        for (const int country : {kFicheroMedicamentos, 0, 3, 9}) {
            SCOPED_TRACE(std::string(f.what) + " / " + std::to_string(country));
            const CatalogueLoadReport r = LoadCatalogueFile(dm->mainDb(), country,
                                                            write(QStringLiteral("in.txt"), f.bytes));
            EXPECT_EQ(r.outcome, CatalogueLoadReport::Outcome::Failed);
            EXPECT_TRUE(r.error.contains(QStringLiteral("in.txt"))) << r.error.toStdString();
            // The user must see the text saying there was no valid line, and must not see the one
            // for a finished load.
            EXPECT_TRUE(r.summary().contains(QStringLiteral("NINGUNA LÍNEA VÁLIDA"))) << r.summary().toStdString();
            EXPECT_FALSE(r.summary().contains(QStringLiteral("CARGA FINALIZADA")));
            EXPECT_EQ(snapshot(), before);
        }
    }
}

TEST_F(CatalogueFilesTest, ShortDescriptionOfAMedication)
{
    // The result is built from the form (COM or CAP), the word for the Shape number and the Color,
    // joined by spaces. Row 41 has no colour and must not end in a space. Row 42 has just Forma,
    // which does not contribute, and 43 does not exist; both give an empty text.
    addMedication(40, QStringLiteral("A"), QStringLiteral("B"),
                  {{QStringLiteral("Shape"), 1},
                   {QStringLiteral("Comprimido"), true},
                   {QStringLiteral("Color"), QStringLiteral("BLANCO")}});
    addMedication(41, QStringLiteral("A"), QStringLiteral("B"),
                  {{QStringLiteral("Shape"), 4}, {QStringLiteral("Capsula"), true}});
    addMedication(42, QStringLiteral("A"), QStringLiteral("B"), {{QStringLiteral("Forma"), QStringLiteral("RARA")}});
    EXPECT_EQ(Get_medi_descripcion(40), QStringLiteral("COM REDONDA BLANCO"));
    EXPECT_EQ(Get_medi_descripcion(41), QStringLiteral("CAP DURA"));
    EXPECT_EQ(Get_medi_descripcion(42), QString());
    EXPECT_EQ(Get_medi_descripcion(43), QString());
}

TEST_F(CatalogueFilesTest, ReadingLines)
{
    QStringList lines;
    // CRLF counts as one break and a lone CR or LF as one each. The empty line is kept, so
    // positions in error messages match the file, while the break at the very end does not add a
    // sixth entry.
    ASSERT_TRUE(ReadCatalogueLines(write(QStringLiteral("l.txt"), "a\r\nb\rc\n\nd\n"), lines, nullptr));
    EXPECT_EQ(
        lines,
        (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QString(), QStringLiteral("d")}));
}

// Every value the loaders store, as SQLite holds it (Null, text, integer or
// real, and the bytes of the texts): the short, quoted, accented, padded and
// overlong fields of both line kinds, a load over the first, and the three
// barcode layouts with missing, empty and trailing fields.
class CatalogueStoredValuesTest : public CatalogueFilesTest {
protected:
    // Turns a result into one text, cells joined by bars and rows by line breaks. Reading a Null
    // as a string gives an empty one, so queries wrap their columns in quote(), which prints NULL
    // for Null and '' for empty text.
    QString dump(const QString& sql)
    {
        QSqlQuery q(dm->mainDb());
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        QStringList rows;
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i)
                cells << q.value(i).toString();
            rows << cells.join(u'|');
        }
        return rows.join(u'\n');
    }
    // Sorted by id, so the order of lines in the file does not matter. The closing hex() column
    // shows the stored bytes of the name, which a comparison of decoded text could hide.
    QString medications()
    {
        return dump(
            QStringLiteral("SELECT quote(idMedicamento), quote(Medicamento), quote(Descripcion), quote(PVP), "
                           "quote(Unidades), quote(SPD), "
                           "quote(Definido), quote(Comprimido), quote(Capsula), quote(Volumen), quote(Shape), "
                           "quote(Ranura), quote(Color), "
                           "quote(ColorD), quote(ColorI), quote(DescNoSPD), quote(NIdMedicamento), hex(Medicamento) "
                           "FROM Medicamento ORDER BY idMedicamento"));
    }
    // Insertion order, so this also pins the order in which the codes were stored.
    QString codes()
    {
        return dump(QStringLiteral("SELECT quote(idMedicamento), quote(gtin) FROM MediCodbar ORDER BY rowid"));
    }
};

TEST_F(CatalogueStoredValuesTest, MedicationAndPackLines)
{
    // A field that is missing and one that is empty differ: Color is NULL for 100 but '' for 102.
    // Quotes are removed from the flag onward, even doubled ones (ROJA), but stay in the
    // description of 103. There the flag "" in quotes counts as text, so SPD is 0 and Definido 1,
    // while the blank flag of 106 leaves both NULL. Medication 108 is a capsule with an empty
    // score and still gets 1.
    QByteArray file = toCp1252(QStringLiteral("M;100;ASPIRINA;500 MG;;;1\r\n"
                                              "M; 101 ; CAÑA dulce ; 20 CAPS ;12.5;20;0;\"0\";\"1\";\"2\";\" 3 "
                                              "\";\"2\";\"RO\"\"JA\";\"$000000FF\";;\"NO VA\"\r\n"
                                              "M;102;TAB;X;1;0;;1;0;grande;x;2;;;clRed;\r\n"
                                              "M;103;Q;\"\";0.10;;\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\"\r\n"
                                              "M;104;LONGER;D;3;5;1;1;0;1;2;1;AZUL;VERDE;ROJO;DESC;extra;more\r\n"
                                              "M;105;P;D;1e2;7;0\r\n"
                                              "M;106;P;D; 2.50 ;  ;  \r\n"
                                              "M;108;NAME;D;1;30;1;1;1;;;;;;;\r\n"
                                              "G;100;8470001\r\nG;100; 8470001 \r\nG;101;\r\nG;102\r\nX;junk\r\n\r\n"));
    // Appended as raw bytes: 80 is the euro sign in Windows-1252, and 81 has no character there,
    // so it is stored as U+FFFD.
    file += "M;107;\xC1\xC9\xCD\x80;d\x81x;1\r\n";
    ASSERT_TRUE(loadMed(write(QStringLiteral("all.med"), file)).ok());
    const QString first = medications() + u'\n' + codes();
    EXPECT_EQ(
        first.toStdString(),
        std::string(
            "100|'ASPIRINA'|'500 MG'|0|NULL|1|1|0|0|NULL|NULL|0|NULL|'clWhite'|'clWhite'|NULL|NULL|4153504952494E41\n"
            "101|'CAÑA dulce'|'20 CAPS'|12.5|20|0|1|0|1|2|3|1|'ROJA'|'$000000FF'|'clWhite'|'NO "
            "VA'|NULL|4341C391412064756C6365\n"
            "102|'TAB'|'X'|1|NULL|NULL|NULL|1|0|NULL|NULL|2|''|'clWhite'|'clRed'|NULL|NULL|544142\n"
            "103|'Q'|'\"\"'|0.1|NULL|0|1|0|0|NULL|NULL|0|''|'clWhite'|'clWhite'|NULL|NULL|51\n"
            "104|'LONGER'|'D'|3|5|1|1|1|0|1|2|1|'AZUL'|'VERDE'|'ROJO'|'DESC'|NULL|4C4F4E474552\n"
            "105|'P'|'D'|100|7|0|1|0|0|NULL|NULL|0|NULL|'clWhite'|'clWhite'|NULL|NULL|50\n"
            "106|'P'|'D'|2.5|NULL|NULL|NULL|0|0|NULL|NULL|0|NULL|'clWhite'|'clWhite'|NULL|NULL|50\n"
            "107|'ÁÉÍ€'|'d\uFFFDx'|1|NULL|NULL|NULL|0|0|NULL|NULL|0|NULL|'clWhite'|'clWhite'|NULL|NULL|"
            "C381C389C38DE282AC\n"
            "108|'NAME'|'D'|1|30|1|1|1|1|NULL|NULL|1|''|'clWhite'|'clWhite'|NULL|NULL|4E414D45\n"
            "100|'8470001'\n"
            "101|''\n"
            "102|NULL"));

    // Gives every row a second code, so the next load shows whether keepNIdMedicamento holds for
    // updated rows. Medication 109 is added later and has none.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Medicamento SET NIdMedicamento = 'N' || idMedicamento"));
    MedicationFileOptions o;
    o.skipUnchanged = true;
    o.keepNIdMedicamento = true;
    const QByteArray again = QByteArray("\xEF\xBB\xBF")
        + QStringLiteral("M;100;ASPIRINA;500 MG;0;0;1\nM;105;P;D;100;7;0\nM;106;P2;D;2.5;0;1\nM;109;PÍLDORA "
                         "\U0001F48A;D;1\nG;109;1;2\n")
              .toUtf8();
    const auto r = loadMed(write(QStringLiteral("again.med"), again), o);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    // In order: added, updated, unchanged, codes added. Two updates are counted although just 106
    // differs in the dump below, so an update may write a row back with the same values.
    EXPECT_EQ(
        QStringLiteral("%1 %2 %3 %4").arg(r.added).arg(r.updated).arg(r.unchanged).arg(r.gtinsAdded).toStdString(),
        "1 2 1 1");
    EXPECT_EQ(
        (medications() + u'\n' + codes()).toStdString(),
        std::string(
            "100|'ASPIRINA'|'500 MG'|0|NULL|1|1|0|0|NULL|NULL|0|NULL|'clWhite'|'clWhite'|NULL|'N100'|4153504952494E41\n"
            "101|'CAÑA dulce'|'20 CAPS'|12.5|20|0|1|0|1|2|3|1|'ROJA'|'$000000FF'|'clWhite'|'NO "
            "VA'|'N101'|4341C391412064756C6365\n"
            "102|'TAB'|'X'|1|NULL|NULL|NULL|1|0|NULL|NULL|2|''|'clWhite'|'clRed'|NULL|'N102'|544142\n"
            "103|'Q'|'\"\"'|0.1|NULL|0|1|0|0|NULL|NULL|0|''|'clWhite'|'clWhite'|NULL|'N103'|51\n"
            "104|'LONGER'|'D'|3|5|1|1|1|0|1|2|1|'AZUL'|'VERDE'|'ROJO'|'DESC'|'N104'|4C4F4E474552\n"
            "105|'P'|'D'|100|7|0|1|0|0|NULL|NULL|0|NULL|'clWhite'|'clWhite'|NULL|'N105'|50\n"
            "106|'P2'|'D'|2.5|NULL|1|1|0|0|NULL|NULL|0|NULL|'clWhite'|'clWhite'|NULL|'N106'|5032\n"
            "107|'ÁÉÍ€'|'d\uFFFDx'|1|NULL|NULL|NULL|0|0|NULL|NULL|0|NULL|'clWhite'|'clWhite'|NULL|'N107'|"
            "C381C389C38DE282AC\n"
            "108|'NAME'|'D'|1|30|1|1|1|1|NULL|NULL|1|''|'clWhite'|'clWhite'|NULL|'N108'|4E414D45\n"
            "109|'PÍLDORA "
            "\U0001F48A'|'D'|1|NULL|NULL|NULL|0|0|NULL|NULL|0|NULL|'clWhite'|'clWhite'|NULL|NULL|"
            "50C38D4C444F524120F09F928A\n"
            "100|'8470001'\n"
            "101|''\n"
            "102|NULL\n"
            "109|'1'"));
}

TEST_F(CatalogueStoredValuesTest, BarcodeLines)
{
    // The blank second line becomes a row of NULLs here, though a file of nothing but blank lines
    // is refused. Missing fields are NULL and empty ones '', as in 'v;1' against 'z;222;;'.
    ASSERT_TRUE(
        LoadBarcodeFile(dm->mainDb(), 0,
                        writeLines(QStringLiteral("es.txt"),
                                   QStringLiteral("x;654321; VMP1\n\ny;111;2;3;4;5\nz;222;;\nw;333;ÑU;x;\nv;1")))
            .ok());
    // In the line for 125 four separators are used up by the columns, so the fifth one is all that
    // is left for vpid: ';'.
    ASSERT_TRUE(
        LoadBarcodeFile(dm->mainDb(), 3,
                        writeLines(QStringLiteral("uk.txt"), QStringLiteral("a;123;1;2;3;4;5\na;124\r\na;125;;;;;\n")))
            .ok());
    ASSERT_TRUE(LoadBarcodeFile(dm->mainDb(), 9,
                                writeLines(QStringLiteral("us.txt"),
                                           QStringLiteral("z|0001-0002|NAME|PA|5|MG|0001|0002|X|Y\nz|0003|ÁN\n")))
                    .ok());
    // hex() of Null is an empty text, which is why rows without a vmp end in a bare bar.
    const QString all = dump(QStringLiteral(
                            "SELECT quote(cn), quote(vmp), quote(vmpp), hex(vmp) FROM ES_Barcode ORDER BY rowid"))
        + u'\n'
        + dump(QStringLiteral(
            "SELECT quote(gtin), quote(appid), quote(apid), quote(vppid), quote(vpid) FROM UK_Barcode ORDER BY rowid"))
        + u'\n'
        + dump(QStringLiteral(
            "SELECT quote(ndc), quote(Nombre), quote(pa), quote(panum), quote(paunid), quote(ndc_s_labeler), "
            "quote(ndc_s_product), quote(ndcid), hex(Nombre) FROM US_Barcode ORDER BY rowid"));
    EXPECT_EQ(all.toStdString(),
              std::string("'654321'|' VMP1'|NULL|20564D5031\n"
                          "NULL|NULL|NULL|\n"
                          "'111'|'2'|'3'|32\n"
                          "'222'|''|''|\n"
                          "'333'|'ÑU'|'x'|C39155\n"
                          "'1'|NULL|NULL|\n"
                          "'123'|'1'|'2'|'3'|'4;5'\n"
                          "'124'|NULL|NULL|NULL|NULL\n"
                          "'125'|''|''|''|';'\n"
                          "'0001-0002'|'NAME'|'PA'|'5'|'MG'|'0001'|'0002'|'X|Y'|4E414D45\n"
                          "'0003'|'ÁN'|NULL|NULL|NULL|NULL|NULL|NULL|C3814E"));

    // A row with two texts too wide is refused naming the first column by
    // name, not by its place in the line; the table is kept.
    const QString wide(51, u'9');
    // The wide text stands in panum and again in ndc_s_product. The refusal names ndc_s_product,
    // first in alphabetical order, although panum comes earlier in the line.
    const auto bad = LoadBarcodeFile(
        dm->mainDb(), 9, writeLines(QStringLiteral("us2.txt"), QStringLiteral("z|1|N|PA|%1|MG|0001|%1|X\n").arg(wide)));
    EXPECT_EQ(bad.outcome, CatalogueLoadReport::Outcome::Failed);
    EXPECT_TRUE(bad.error.contains(QStringLiteral("ndc_s_product"))) << bad.error.toStdString();
    EXPECT_FALSE(bad.error.contains(QStringLiteral("panum"))) << bad.error.toStdString();
    // The two rows of the earlier load are still there.
    EXPECT_EQ(count(QStringLiteral("US_Barcode")), 2);
}

} // namespace
} // namespace qorv::test
