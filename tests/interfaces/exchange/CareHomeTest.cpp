/*
 * Follows a care home's treatment file from its text lines to the pharmacy's treatment table and
 * the printed report. ImportarResiplus compares the file with the patients' SPD lines and gives
 * one ResiDetail per difference or match, each with an action code; ReemplazarInterfaceResi stores
 * that list, and CareHomeReview applies or refuses the stored actions one at a time. The order
 * matters: review and report work on the stored interface, so a test has to import and store
 * before it uses them. The last tests check the report's layout and the exact column types of the
 * stored rows.
 */
#include "ExchangeFixture.h"

#include "interfaces/exchange/CareHomeInterface.h"
#include "interfaces/exchange/CareHomeReview.h"
#include "interfaces/orders/OrderTables.h"
#include "labels/Page.h"
#include "rules/SharedUtils.h"
#include "support/ReportCaptionCheck.h"

#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>

namespace qorv::test {
namespace {

// Seven days of one product at breakfast for one resident.
QStringList week(const QString& resident, const QString& code, const QString& quantity)
{
    // The seven rows run from 4 to 10 March 2024 and differ only in the last field, the day. The
    // import folds them into one posology: a quantity of 1,00 at 0800 becomes "1-0-0-0:D:D:1".
    QStringList out;
    for (int d = 0; d < 7; ++d) {
        const QString day = QDate(2024, 3, 4).addDays(d).toString(QStringLiteral("yyyyMMdd"));
        // The call to arg with several strings fills all places in one pass, so text put in for
        // one mark is never searched for another. %2 is used twice, which makes the product name
        // follow the code.
        out << QStringLiteral("05;%1;%2;PRODUCTO %2;0800;%3;;;;;;;;;;;;;;;;;;DR HOUSE;20240304;;%4")
                   .arg(resident, code, quantity, day);
    }
    return out;
}

// Prepares one file and a database in which each of its products leads to a different action.
// Tests that need another case change the SPD rows or overwrite resi.txt before they import.
class CareHomeTest : public ExchangeTest {
protected:
    void SetUp() override
    {
        ExchangeTest::SetUp();
        // The base SetUp may have stopped at a fatal assertion, which does not leave this function
        // by itself.
        if (HasFatalFailure())
            return;
        // These are seven-digit codes: the six digits the file uses plus a check digit, so 700001
        // in the file is 7000013 here. 5000053 is left out on purpose, to have a product the
        // catalogue lacks.
        for (int code : {7000013, 8000029, 6000045, 9000035})
            addMedication(code, QStringLiteral("MED%1").arg(code), QStringLiteral("10 MG"),
                          {{QStringLiteral("Definido"), 1}, {QStringLiteral("SPD"), 1}});
        // The resident is 7 in the file and 007 here, and one group of rows even has a blank
        // before the 7. All of them must lead to this patient.
        ana = addPatient(QStringLiteral("ANA"),
                         {{QStringLiteral("refPaciente"), QStringLiteral("R1")},
                          {QStringLiteral("IDPaResi"), QStringLiteral("007")},
                          {QStringLiteral("CodCategoria"), 3}});
        // Same identifier, another category: not this care home's resident.
        addPatient(QStringLiteral("LUIS"),
                   {{QStringLiteral("IDPaResi"), QStringLiteral("8")}, {QStringLiteral("CodCategoria"), 4}});
        // Returns the id of the new row, which the tests later compare with IDTrata.
        const auto line = [this](int med, const QString& dosis) {
            return int(insert(QStringLiteral("SPD"),
                              {{QStringLiteral("idPaciente"), ana},
                               {QStringLiteral("idMedicamento"), med},
                               {QStringLiteral("Dosis"), dosis},
                               {QStringLiteral("IactTrat"), 1},
                               {QStringLiteral("Inicio"), QDate(2024, 1, 1)},
                               {QStringLiteral("SPDP"), 1}}));
        };
        // The file gives 1 at breakfast for the first two products. The first line already has 1
        // and is unchanged, the second has 2 and so counts as a dose change, and the third product
        // is not in the file, so its treatment has ended.
        same = line(7000013, QStringLiteral("1-0-0-0:D:D:1"));
        changed = line(6000045, QStringLiteral("2-0-0-0:D:D:1"));
        ended = line(9000035, QStringLiteral("1-0-0-0:D:D:1"));
        // Record 01 is the heading with the home's name, 03 introduces a resident, 05 is one
        // intake of a product on one day, and 99 closes the file.
        QStringList lines{QStringLiteral("01;R;RESIDENCIA SOL;;;;;;;;1"), QStringLiteral("03;7;ANA;RUIZ")};
        lines << week(QStringLiteral(" 7"), QStringLiteral("700001"), QStringLiteral("1,00"))
              << week(QStringLiteral("7"), QStringLiteral("800002"), QStringLiteral("1,00"))
              << week(QStringLiteral("7"), QStringLiteral("600004"), QStringLiteral("1,00"))
              << week(QStringLiteral("7"), QStringLiteral("500005"), QStringLiteral("0,50"))
              << QStringLiteral("03;8;LUIS;PEREZ")
              << week(QStringLiteral("8"), QStringLiteral("700001"), QStringLiteral("1,00")) << QStringLiteral("99;");
        folder.write(QStringLiteral("resi.txt"), lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
        file = folder.file(QStringLiteral("resi.txt"));
    }
    // EXPECT is used because ASSERT needs a function that returns void. After a wrong result the
    // list is still returned, and the caller's own checks go on with it. The 3 is the category in
    // which residents are looked for.
    QList<ResiDetail> importFile()
    {
        QList<ResiDetail> d;
        EXPECT_EQ(ImportarResiplus(*dm, file, QString(), 3, d), ResiplusResult::Read);
        return d;
    }
    // Matches on the file's product or on the treatment's, because a TB row has no product from
    // the file and an NM row has none from the treatment. The pointer leads into the caller's
    // list, so that list must outlive it and stay unchanged. Callers test for null before they
    // read through it.
    const ResiDetail* find(const QList<ResiDetail>& d, const QString& accion, qint64 med)
    {
        for (const ResiDetail& r : d)
            if (r.Accion == accion && (r.IDMedicamento.toLongLong() == med || r.IDMedicamentoTra.toLongLong() == med))
                return &r;
        return nullptr;
    }
    // Takes the lowest id when several rows share the action, and gives 0 when there is none,
    // since MIN over no rows is NULL. With both NM rows waiting it returns the one for 8000029,
    // which is stored first.
    int detailId(const QString& accion)
    {
        return value(QStringLiteral("SELECT MIN(IDIntResiPaciDet) FROM InterfaceResiPatDet WHERE Accion = :a"),
                     {{QStringLiteral("a"), accion}})
            .toInt();
    }
    // Both kinds of message go into the same list, so a test counts them together. The lambdas
    // hold the fixture's this, so a review built with them must not outlive the test.
    CareHomeHooks hooks()
    {
        CareHomeHooks h;
        h.warning = [this](const QString& t) { warnings << t; };
        h.plain = [this](const QString& t) { warnings << t; };
        // The two lists grow in step: the patient at one position belongs to the treatment line at
        // the same position of opened.
        h.openTreatment = [this](int id, int patient) {
            opened << id;
            openedFor << patient;
        };
        // Answers at once, so that no review step waits for a user.
        h.completeMedication = [](int) { return true; };
        return h;
    }
    int ana = 0, same = 0, changed = 0, ended = 0;
    QString file;
    QStringList warnings;
    QList<int> opened;
    QList<int> openedFor; // the patient each line was opened for
};

// MM is an unchanged line, CM a changed dose, NM a product without treatment, TB a treatment the
// file no longer names, and PN a resident without a matching patient.
TEST_F(CareHomeTest, EachProductGetsItsAction)
{
    const QList<ResiDetail> d = importFile();
    ASSERT_TRUE(find(d, QStringLiteral("MM"), 7000013));
    EXPECT_EQ(find(d, QStringLiteral("MM"), 7000013)->IDTrata.toInt(), same);
    EXPECT_EQ(find(d, QStringLiteral("MM"), 7000013)->NDosis, QStringLiteral("1-0-0-0:D:D:1"));
    ASSERT_TRUE(find(d, QStringLiteral("NM"), 8000029));
    EXPECT_TRUE(find(d, QStringLiteral("NM"), 8000029)->ExisteDB);
    ASSERT_TRUE(find(d, QStringLiteral("CM"), 6000045));
    EXPECT_EQ(find(d, QStringLiteral("CM"), 6000045)->VDosis, QStringLiteral("2-0-0-0:D:D:1"));
    ASSERT_TRUE(find(d, QStringLiteral("NM"), 5000053));
    // The product is missing from the catalogue, yet the row still carries its seven-digit code,
    // made from the file's 500005.
    EXPECT_FALSE(find(d, QStringLiteral("NM"), 5000053)->ExisteDB);
    ASSERT_TRUE(find(d, QStringLiteral("TB"), 9000035));
    EXPECT_EQ(find(d, QStringLiteral("TB"), 9000035)->IDTrata.toInt(), ended);
    ASSERT_TRUE(find(d, QStringLiteral("PN"), 7000013));
    EXPECT_TRUE(find(d, QStringLiteral("PN"), 7000013)->IDPaciente.isNull());
    // ANA has four products in the file and one ended treatment, LUIS has one product: six rows.
    EXPECT_EQ(d.size(), 6);
}

// The stopped line is given a dose of 9, so choosing it by mistake would show as a change instead
// of MM.
TEST_F(CareHomeTest, TheActiveLineAnswersAndEachLineLeftOutIsListedOnce)
{
    // The older line of the product stopped, a newer one with no state
    // (active); the ended product twice; a stopped line of a product the
    // file does not name.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE SPD SET IactTrat = 0, Dosis = '9-0-0-0:D:D:1' WHERE id = :id"),
             {{QStringLiteral("id"), same}});
    const int newer = int(insert(QStringLiteral("SPD"),
                                 {{QStringLiteral("idPaciente"), ana},
                                  {QStringLiteral("idMedicamento"), 7000013},
                                  {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")}}));
    // 9000035 now has two active lines, which must still give a single TB. 8000029 gets only a
    // stopped line with the file's dose, so it moves from NM to MM.
    for (const auto& [med, active] : {std::pair{9000035, 1}, std::pair{8000029, 0}})
        insert(QStringLiteral("SPD"),
               {{QStringLiteral("idPaciente"), ana},
                {QStringLiteral("idMedicamento"), med},
                {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                {QStringLiteral("IactTrat"), active}});
    const QList<ResiDetail> d = importFile();
    ASSERT_TRUE(find(d, QStringLiteral("MM"), 7000013));
    EXPECT_EQ(find(d, QStringLiteral("MM"), 7000013)->IDTrata.toInt(), newer);
    // The stopped line still answers for its product when it is the only one.
    ASSERT_TRUE(find(d, QStringLiteral("MM"), 8000029));
    // This counter hides the fixture's ended, which is why the id below is read through
    // this->ended.
    int ended = 0;
    for (const ResiDetail& r : d)
        ended += r.Accion == QLatin1String("TB") ? 1 : 0;
    EXPECT_EQ(ended, 1);
    ASSERT_TRUE(find(d, QStringLiteral("TB"), 9000035));
    // Of the two lines of the ended product, the row refers to the older.
    EXPECT_EQ(find(d, QStringLiteral("TB"), 9000035)->IDTrata.toInt(), this->ended);
    // The total stays at six: two MM, one CM, one NM, one TB and one PN.
    EXPECT_EQ(d.size(), 6);
}

// Products with the same IdMedAgru can stand in for one another. The file names the generics while
// the patient takes the brands: the same dose of 1 gives MH, and 1 against a treatment of 3 gives
// CH.
TEST_F(CareHomeTest, AnotherProductOfTheGroupInTreatmentGivesCHOrMH)
{
    addMedication(4000047, QStringLiteral("GENERICO A"), QString(),
                  {{QStringLiteral("IdMedAgru"), QStringLiteral("G1")}, {QStringLiteral("Definido"), 1}});
    addMedication(3000012, QStringLiteral("MARCA A"), QString(),
                  {{QStringLiteral("IdMedAgru"), QStringLiteral("G1")}, {QStringLiteral("Definido"), 1}});
    addMedication(2000025, QStringLiteral("GENERICO B"), QString(),
                  {{QStringLiteral("IdMedAgru"), QStringLiteral("G2")}, {QStringLiteral("Definido"), 1}});
    addMedication(2999998, QStringLiteral("MARCA B"), QString(),
                  {{QStringLiteral("IdMedAgru"), QStringLiteral("G2")}, {QStringLiteral("Definido"), 1}});
    // The fixture's own treatments would otherwise show up as ended rows and spoil the count of
    // two.
    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM SPD"));
    for (const auto& [med, dosis] : {std::pair{3000012, "1-0-0-0:D:D:1"}, std::pair{2999998, "3-0-0-0:D:D:1"}})
        insert(QStringLiteral("SPD"),
               {{QStringLiteral("idPaciente"), ana},
                {QStringLiteral("idMedicamento"), med},
                {QStringLiteral("Dosis"), QString::fromLatin1(dosis)},
                {QStringLiteral("IactTrat"), 1}});
    QStringList lines{QStringLiteral("01;R;RESIDENCIA SOL;;;;;;;;1"), QStringLiteral("03;7;ANA;RUIZ")};
    lines << week(QStringLiteral("7"), QStringLiteral("400004"), QStringLiteral("1,00"))
          << week(QStringLiteral("7"), QStringLiteral("200002"), QStringLiteral("1,00")) << QStringLiteral("99;");
    folder.write(QStringLiteral("resi.txt"), lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
    const QList<ResiDetail> d = importFile();
    // Two rows and no TB: a brand answered through its group does not count as ended.
    ASSERT_EQ(d.size(), 2);
    ASSERT_TRUE(find(d, QStringLiteral("MH"), 4000047));
    EXPECT_EQ(find(d, QStringLiteral("MH"), 4000047)->IDMedicamentoTra.toInt(), 3000012);
    ASSERT_TRUE(find(d, QStringLiteral("CH"), 2000025));
    EXPECT_EQ(find(d, QStringLiteral("CH"), 2000025)->VDosis, QStringLiteral("3-0-0-0:D:D:1"));
    // CH is the action that asks for a decision, passed to modificar below as a CareHomeChoice. MH
    // offers only the modify button, and PN offers none because there is no patient to act on.
    EXPECT_TRUE(EleccionAccion(QStringLiteral("CH")));
    EXPECT_EQ(BotonesAccion(QStringLiteral("MH")), int(BtnModificar));
    EXPECT_EQ(BotonesAccion(QStringLiteral("PN")), int(BtnNone));

    // The review is given ids of stored details, so the list must be in the database before
    // detailId can find one.
    ReemplazarInterfaceResi(*dm, file, QStringLiteral("RESIDENCIA SOL"), d, QStringLiteral("farma"));
    CareHomeReview review(*dm, hooks());
    const int ch = detailId(QStringLiteral("CH"));
    // Keep leaves the treatment alone and returns Stopped. The detail stays open, which lets the
    // next call apply Replace to the same id.
    EXPECT_EQ(review.modificar(ch, true, CareHomeChoice::Keep), CareHomeApplied::Stopped);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM SPD WHERE idMedicamento = 2000025")).toInt(), 0);
    EXPECT_EQ(review.modificar(ch, true, CareHomeChoice::Replace), CareHomeApplied::Done);
    EXPECT_EQ(value(QStringLiteral("SELECT Dosis FROM SPD WHERE idMedicamento = 2000025")).toString(),
              QStringLiteral("1-0-0-0:D:D:1"));
    // Replacing leaves no line of the brand: the generic takes its place with the file's dose of 1
    // instead of 3.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM SPD WHERE idMedicamento = 2999998")).toInt(), 0);
}

// A Spanish pharmacy's catalogue typed by hand holds six-digit codes; the
// care home's file names its products by the same six digits. Each is one
// medicine: an unchanged line is "MM", a dose change "CM", both under the
// catalogue's code, and the review's Modificar writes the new posology, also
// on an interface stored before the two codes were joined ("CH" on the
// national code, not in the catalogue). A catalogue's seven-digit code and a
// product the catalogue lacks read as before.
TEST_F(CareHomeTest, ASixDigitCatalogueCodeIsTheFilesMedicine)
{
    // These two are stored with six digits and no check digit, unlike the products added by SetUp.
    for (int code : {712345, 654321})
        addMedication(code, QStringLiteral("SEIS%1").arg(code), QStringLiteral("20 MG"),
                      {{QStringLiteral("Definido"), 1}, {QStringLiteral("SPD"), 1}});
    // Only the two lines added below may count as treatments, or the ended ones would add rows to
    // the import.
    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM SPD"));
    const auto line = [this](int med, const char* dosis) {
        return int(insert(QStringLiteral("SPD"),
                          {{QStringLiteral("idPaciente"), ana},
                           {QStringLiteral("idMedicamento"), med},
                           {QStringLiteral("Dosis"), QString::fromLatin1(dosis)},
                           {QStringLiteral("IactTrat"), 1},
                           {QStringLiteral("Inicio"), QDate(2024, 1, 1)},
                           {QStringLiteral("SPDP"), 1}}));
    };
    const int igual = line(712345, "1-0-0-0:D:D:1");
    const int cambia = line(654321, "2-0-0-0:D:D:1");
    QStringList lines{QStringLiteral("01;R;RESIDENCIA SOL;;;;;;;;1"), QStringLiteral("03;7;ANA;RUIZ")};
    lines << week(QStringLiteral("7"), QStringLiteral("712345"), QStringLiteral("1,00"))
          << week(QStringLiteral("7"), QStringLiteral("654321"), QStringLiteral("1,00"))
          << week(QStringLiteral("7"), QStringLiteral("800002"), QStringLiteral("1,00"))
          << week(QStringLiteral("7"), QStringLiteral("500005"), QStringLiteral("1,00")) << QStringLiteral("99;");
    folder.write(QStringLiteral("resi.txt"), lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
    const QList<ResiDetail> d = importFile();

    // One row per product in the file. A 0 in tratado or idTrata stands for a null column, which
    // is how the checks below read it.
    const struct {
        const char* accion;
        qint64 producto, tratado; // tratado 0: none
        bool existe;
        int idTrata;
    } esperado[] = {{"MM", 712345, 712345, true, igual},
                    {"CM", 654321, 654321, true, cambia},
                    {"NM", 8000029, 0, true, 0},
                    {"NM", 5000053, 0, false, 0}};
    // The size together with a successful find for each entry shows that there are no further
    // rows, whatever their order.
    ASSERT_EQ(d.size(), qsizetype(std::size(esperado)));
    for (const auto& e : esperado) {
        SCOPED_TRACE(e.producto);
        const ResiDetail* r = find(d, QLatin1String(e.accion), e.producto);
        ASSERT_TRUE(r) << "no " << e.accion;
        EXPECT_EQ(r->IDMedicamento.toLongLong(), e.producto);
        EXPECT_EQ(r->IDMedicamentoTra.isNull() ? 0 : r->IDMedicamentoTra.toLongLong(), e.tratado);
        EXPECT_EQ(r->ExisteDB, e.existe);
        EXPECT_EQ(r->IDTrata.toInt(), e.idTrata);
    }

    // The review of that import, and of one stored before: the same change
    // of 654321, named by its national code.
    const qint64 nacional = 654321 * 10 + DigitoControl6(654321).value_or(-1);
    // The copy separates from d at the first change, so d still holds the CM row for the first run
    // below.
    QList<ResiDetail> antes = d;
    for (ResiDetail& r : antes)
        if (r.Accion == QLatin1String("CM")) {
            // Turns the CM row into what an earlier import would have stored: another product of
            // the group, under the seven-digit code and unknown to the catalogue.
            r.Accion = QStringLiteral("CH");
            r.IDMedicamento = nacional;
            r.ExisteDB = r.Definido = false;
        }
    const struct {
        const char* nombre;
        QList<ResiDetail> detalle;
        const char* accion;
        CareHomeChoice eleccion;
    } revisiones[] = {{"import", d, "CM", CareHomeChoice::None},
                      {"stored before", antes, "CH", CareHomeChoice::Replace}};
    // Both runs must end in the same treatment. The first applies CM without a choice, the second
    // needs Replace because its action is CH.
    for (const auto& rv : revisiones) {
        SCOPED_TRACE(rv.nombre);
        // The previous run has already written the dose of 1, so it goes back to 2 to leave a
        // change to apply.
        runQuery(dm->mainDb(), QStringLiteral("UPDATE SPD SET Dosis = '2-0-0-0:D:D:1' WHERE id = :s"),
                 {{QStringLiteral("s"), cambia}});
        ReemplazarInterfaceResi(*dm, file, QStringLiteral("RESIDENCIA SOL"), rv.detalle, QStringLiteral("farma"));
        // The list belongs to the fixture and would otherwise carry messages over from one run to
        // the next.
        warnings.clear();
        CareHomeReview review(*dm, hooks());
        EXPECT_EQ(review.modificar(detailId(QLatin1String(rv.accion)), true, rv.eleccion), CareHomeApplied::Done)
            << warnings.join(u'|').toStdString();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'|').toStdString();
        const auto spd = rows(QStringLiteral("SELECT idMedicamento, Dosis, DosisS1 FROM SPD WHERE idPaciente = :p "
                                             "ORDER BY id"),
                              {{QStringLiteral("p"), ana}});
        // Still two lines, in order of id, so spd[1] is the one kept in cambia. Its code must
        // remain the six-digit one.
        ASSERT_EQ(spd.size(), 2u) << "no line added or moved";
        EXPECT_EQ(rowValue(spd[1], QStringLiteral("idMedicamento")).toInt(), 654321);
        EXPECT_EQ(rowValue(spd[1], QStringLiteral("Dosis")).toString(), QStringLiteral("1-0-0-0:D:D:1"));
        // With true as the second argument of modificar the new posology goes to DosisS1.
        EXPECT_EQ(rowValue(spd[1], QStringLiteral("DosisS1")).toString(), QStringLiteral("1-0-0-0:D:D:1"));
        EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM Medicamento WHERE idMedicamento = :m"),
                        {{QStringLiteral("m"), nacional}})
                      .toInt(),
                  0)
            << "no second medicine made of the national code";
    }
}

// Importing only fills a list, and storing is a separate step. A file that fails to import
// therefore never reaches the interface tables, and the earlier import stays as it was.
TEST_F(CareHomeTest, AFileThatIsNotACareHomeFileOrDoesNotReadLeavesTheStoredInterface)
{
    ReemplazarInterfaceResi(*dm, file, QStringLiteral("RESIDENCIA SOL"), importFile(), QStringLiteral("farma"));
    const int stored = count(QStringLiteral("InterfaceResiPatDet"));
    ASSERT_EQ(stored, 6);
    folder.write(QStringLiteral("short.txt"), "01;R\r\n99;\r\n");
    QList<ResiDetail> d;
    // A heading with too few fields is answered with a result value, not an exception, because the
    // file is simply of another kind.
    EXPECT_EQ(ImportarResiplus(*dm, folder.file(QStringLiteral("short.txt")), QString(), 3, d),
              ResiplusResult::NotRecognised);
    // The heading is accepted here, but the resident's identifier is X where a number is expected.
    // From this point on a fault in the content is thrown.
    folder.write(
        QStringLiteral("bad.txt"),
        "01;R;H;;;;;;;;1\r\n03;X;A;B\r\n05;X;700001;P;0800;1,00;;;;;;;;;;;;;;;;;;DR;20240304;;20240304\r\n99;\r\n");
    EXPECT_THROW(ImportarResiplus(*dm, folder.file(QStringLiteral("bad.txt")), QString(), 3, d), OrderError);
    // The pharmacist reads why, in the program's language, with the line.
    folder.write(
        QStringLiteral("point.txt"),
        "01;R;H;;;;;;;;1\r\n03;7;A;B\r\n05;7;700001;P;0800;1.5;;;;;;;;;;;;;;;;;;DR;20240304;;20240304\r\n99;\r\n");
    // The text is compared as a whole, so the exception is caught by hand. The quantity stands in
    // the 05 record, the third line of the file, which is the line the message names.
    try {
        ImportarResiplus(*dm, folder.file(QStringLiteral("point.txt")), QString(), 3, d);
        // Reached only if nothing was thrown; without it the test would pass silently in that
        // case.
        ADD_FAILURE() << "a quantity without its decimal comma was read";
    } catch (const OrderError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("línea 3: la cantidad '1.5' no tiene coma decimal"));
    }
    EXPECT_EQ(count(QStringLiteral("InterfaceResiPatDet")), stored);
    // A second import replaces the first.
    ReemplazarInterfaceResi(*dm, file, QStringLiteral("RESIDENCIA SOL"), importFile(), QStringLiteral("farma"));
    // Storing replaces instead of adding: still one interface with two residents and six details,
    // not twice as many.
    EXPECT_EQ(count(QStringLiteral("InterfaceResi")), 1);
    EXPECT_EQ(count(QStringLiteral("InterfaceResiPatDet")), stored);
    EXPECT_EQ(count(QStringLiteral("InterfaceResiPat")), 2);
}

// Goes through the review first as a user without rights and then as administrator, on the same
// stored interface. The order counts, because each applied action changes what detailId finds
// next.
TEST_F(CareHomeTest, ReviewAppliesActionsAndRefusesNonAdministrators)
{
    ReemplazarInterfaceResi(*dm, file, QStringLiteral("RESIDENCIA SOL"), importFile(), QStringLiteral("farma"));
    CareHomeReview review(*dm, hooks());
    EXPECT_EQ(review.residents(1).size(), 1u);
    EXPECT_EQ(review.residents(2).size(), 1u);

    ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("aux"), QString()));
    // Kept to show, further down, that neither the refused calls nor the first three applied ones
    // touch the care home's file.
    const QByteArray fileBefore = folder.read(QStringLiteral("resi.txt"));
    EXPECT_EQ(review.nuevo(detailId(QStringLiteral("NM")), QStringLiteral("8000029"), true), CareHomeApplied::Refused);
    EXPECT_EQ(review.modificar(detailId(QStringLiteral("CM")), true, CareHomeChoice::None), CareHomeApplied::Refused);
    EXPECT_EQ(review.borrar(detailId(QStringLiteral("TB"))), CareHomeApplied::Refused);
    // After the refusals the three treatments of SetUp are still the only ones, and each refused
    // call has given exactly one warning.
    EXPECT_EQ(count(QStringLiteral("SPD")), 3);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM InterfaceResiPatDet WHERE Accion = 'MM'")).toInt(), 1);
    EXPECT_EQ(warnings.size(), 3);
    // The rights are those of whoever is logged in at the time of the call, so the same review
    // object can now apply the actions.
    ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));

    // Two rows have the action NM, so this one is picked by its product.
    const int nm =
        value(QStringLiteral(
                  "SELECT IDIntResiPaciDet FROM InterfaceResiPatDet WHERE Accion = 'NM' AND IDMedicamento = 8000029"))
            .toInt();
    // With false as the last argument the posology goes to DosisS2, and DosisS1 becomes "0-0-0-0".
    // The change of the CM line below splits its dose in the same way.
    EXPECT_EQ(review.nuevo(nm, QStringLiteral("8000029"), false), CareHomeApplied::Done);
    const auto created = rows(QStringLiteral("SELECT * FROM SPD WHERE idPaciente = :p AND idMedicamento = 8000029"),
                              {{QStringLiteral("p"), ana}});
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(rowValue(created[0], QStringLiteral("DosisS1")).toString(), QStringLiteral("0-0-0-0"));
    EXPECT_EQ(rowValue(created[0], QStringLiteral("DosisS2")).toString(), QStringLiteral("1-0-0-0:D:D:1"));

    EXPECT_EQ(review.modificar(detailId(QStringLiteral("CM")), false, CareHomeChoice::None), CareHomeApplied::Done);
    // Read by the id from SetUp, which shows that the existing line was changed and not replaced
    // by a new one.
    const auto cm = rows(QStringLiteral("SELECT * FROM SPD WHERE id = :s"), {{QStringLiteral("s"), changed}});
    EXPECT_EQ(rowValue(cm[0], QStringLiteral("Dosis")).toString(), QStringLiteral("1-0-0-0:D:D:1"));
    EXPECT_EQ(rowValue(cm[0], QStringLiteral("DosisS1")).toString(), QStringLiteral("0-0-0-0"));
    EXPECT_EQ(rowValue(cm[0], QStringLiteral("DosisS2")).toString(), QStringLiteral("1-0-0-0:D:D:1"));

    // The ended treatment is not deleted: its row stays, with IactTrat at 0.
    EXPECT_EQ(review.borrar(detailId(QStringLiteral("TB"))), CareHomeApplied::Done);
    EXPECT_EQ(value(QStringLiteral("SELECT IactTrat FROM SPD WHERE id = :s"), {{QStringLiteral("s"), ended}}).toInt(),
              0);
    // One opening for each applied action; the refused calls opened none.
    EXPECT_EQ(opened.size(), 3);
    EXPECT_EQ(openedFor, (QList<int>{ana, ana, ana}));

    // The care home's unknown product linked to ours: its lines in the file now name ours.
    EXPECT_EQ(folder.read(QStringLiteral("resi.txt")), fileBefore);
    // The first NM row has been applied, so detailId now finds the one for 5000053. Naming another
    // product of the catalogue, 6000045, links the two, and that does rewrite the file.
    EXPECT_EQ(review.nuevo(detailId(QStringLiteral("NM")), QStringLiteral("6000045"), true), CareHomeApplied::Done);
    const QString after = QString::fromLatin1(folder.read(QStringLiteral("resi.txt")));
    EXPECT_FALSE(after.contains(QStringLiteral(";500005;")));
    // Only the code changes, from 500005 to 600004, while the name keeps the old number. That
    // tells these seven rows from the seven that named 600004 from the start.
    EXPECT_EQ(after.count(QStringLiteral("05;7;600004;PRODUCTO 500005")), 7);

    // The filter drops residents who have nothing left to apply; with it off, ANA is listed again.
    review.onlyChanges = true;
    const auto linked = review.residents(1);
    ASSERT_EQ(linked.size(), 0u); // every action of ANA is applied
    review.onlyChanges = false;
    EXPECT_EQ(review.residents(1).size(), 1u);
}

// The characters % and _ are wildcards in SQL's LIKE, so a filter has to treat them as ordinary
// text.
TEST_F(CareHomeTest, IdentifiersAreFilteredLiterallyAndKeptUniqueInTheCategory)
{
    const int bea = addPatient(QStringLiteral("BEA 100%"), {{QStringLiteral("CodCategoria"), 3}});
    CareHomePatientFilter f;
    f.nombre = QStringLiteral("100%");
    auto found = PacientesResidencia(*dm, f);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(rowValue(found[0], QStringLiteral("idPaciente")).toInt(), bea);
    // Taken as a wildcard, the underscore would match every patient, but no name here contains
    // one.
    f.nombre = QStringLiteral("_");
    EXPECT_TRUE(PacientesResidencia(*dm, f).empty());
    f = {};
    f.codCategoria = 3;
    EXPECT_EQ(PacientesResidencia(*dm, f).size(), 2u);
    // Category 0 is a real condition that no patient meets, not a way to say "any category".
    f.codCategoria = 0;
    EXPECT_TRUE(PacientesResidencia(*dm, f).empty());

    // ANA already has 007 in category 3, so the call fails and BEA's column stays null. The 8 is
    // allowed, since LUIS, who has it, is in category 4.
    EXPECT_FALSE(GuardarIdResidencia(*dm, bea, QStringLiteral("007")));
    EXPECT_TRUE(
        value(QStringLiteral("SELECT IDPaResi FROM Paciente WHERE idPaciente = :p"), {{QStringLiteral("p"), bea}})
            .isNull());
    EXPECT_TRUE(GuardarIdResidencia(*dm, bea, QStringLiteral("8")));
    EXPECT_EQ(value(QStringLiteral("SELECT IDPaResi FROM Paciente WHERE idPaciente = :p"), {{QStringLiteral("p"), bea}})
                  .toString(),
              QStringLiteral("8"));
}

// The fourth argument limits the report to changes. Texts are gathered from all pages, and
// contains compares whole items, so a name must be printed as an item of its own.
TEST_F(CareHomeTest, TheReportListsEachResidentWithItsRows)
{
    const int id = ReemplazarInterfaceResi(*dm, file, QStringLiteral("RESIDENCIA SOL"), importFile(),
                                           QStringLiteral("farma"));
    const labels::Document doc = ImprimirInterResidencias(*dm, id, QStringLiteral("RESIDENCIA SOL"), true,
                                                          labels::LabelSettings{});
    QStringList texts;
    for (const labels::Page& p : doc.pages)
        for (const labels::Item& i : p.items)
            texts << i.text;
    EXPECT_TRUE(texts.contains(QStringLiteral("INTERFACE DE RESIDENCIAS")));
    EXPECT_TRUE(texts.contains(QStringLiteral("ANA RUIZ")));
    EXPECT_TRUE(texts.contains(QStringLiteral("LUIS PEREZ")));
    // LUIS has a single product and no patient, which makes one PN row.
    EXPECT_EQ(texts.count(QStringLiteral("PN")), 1);
    // Only the changes: the "MM" row is left out.
    EXPECT_EQ(texts.count(QStringLiteral("MM")), 0);
}

// The report's title and fixed captions are translatable form texts.
TEST_F(CareHomeTest, TheReportsCaptionsFollowTheLanguageFile)
{
    const int id = ReemplazarInterfaceResi(*dm, file, QStringLiteral("RESIDENCIA SOL"), importFile(),
                                           QStringLiteral("farma"));
    // The report is passed as a function so that the helper can produce it itself. Each entry
    // gives the item's name on the page, its key in the language file, the built-in caption and a
    // translation.
    expectReportCaptionsTranslate(
        [&] {
            return ImprimirInterResidencias(*dm, id, QStringLiteral("RESIDENCIA SOL"), false, labels::LabelSettings{});
        },
        {
            {"Titulo", "FQRInterResidencias.Titulo.text", "INTERFACE DE RESIDENCIAS", "CARE HOME INTERFACE"},
            {"PACIENTE", "FQRInterResidencias.PACIENTE.text", "PACIENTE", "RESIDENT"},
            {"H_Medicamento Tratamiento", "FQRInterResidencias.H_MedicamentoTra.text", "Medicamento Tratamiento",
             "Treatment medicine"},
            {"H_Posologia Fichero", "FQRInterResidencias.H_NDosis.text", "Posologia Fichero", "File dosage"},
            {"QRLabel6", "FQRInterResidencias.QRLabel6.text", "FECHA IMPRESIÓN INFORME:", "PRINTED ON:"},
        });
}

// A weekly posology has no blank to break at and a name may be long: each
// prints whole inside its own column, on as many lines as it needs, and
// the next row starts below the tallest.
TEST_F(CareHomeTest, TheReportPrintsLongPosologiesAndNamesWholeInTheirColumns)
{
    const int id = ReemplazarInterfaceResi(*dm, file, QStringLiteral("RESIDENCIA SOL"), importFile(),
                                           QStringLiteral("farma"));
    // Seven days of four intakes, 28 quantities in one string without a blank.
    const QString weekly = QStringLiteral("0,5-1-0-1-0,5-1-0-1-0,5-1-0-1-0,5-1-0-1-0,5-1-0-1-0,5-1-0-1-0,5-1-0-0,25:T");
    const QString name = QStringLiteral("PRODUCTO DE NOMBRE MUY LARGO COMPRIMIDOS RECUBIERTOS CON PELICULA 20 MG EFG");
    // Sets every detail row, including the TB row that had no product name or file dosage, so that
    // all rows are tall.
    runQuery(dm->mainDb(),
             QStringLiteral(
                 "UPDATE InterfaceResiPatDet SET NDosis = :w, VDosis = :w, Medicamento = :n WHERE IDinterface = :id"),
             {{QStringLiteral("w"), weekly}, {QStringLiteral("n"), name}, {QStringLiteral("id"), id}});
    const labels::Document doc = ImprimirInterResidencias(*dm, id, QStringLiteral("RESIDENCIA SOL"), false,
                                                          labels::LabelSettings{});
    int posologies = 0, names = 0;
    for (const labels::Page& p : doc.pages) {
        QList<QRectF> cells;
        for (const labels::Item& i : p.items) {
            // A memo holds its wrapped text in lines; any other item has one line in text. Both
            // are brought to a list so that the same checks serve for each.
            const QStringList lines = i.kind == labels::ItemKind::Memo ? i.lines : QStringList{i.text};
            if (i.name == QLatin1String("NDosis") || i.name == QLatin1String("VDosis")
                || i.name == QLatin1String("Medicamento")) {
                SCOPED_TRACE(i.name.toStdString());
                // The 0.05 mm leave room for rounding in the measured width.
                for (const QString& l : lines)
                    EXPECT_LE(labels::textWidthMm(l, i.font), i.box.width() + 0.05) << l.toStdString();
                if (i.kind == labels::ItemKind::Memo)
                    EXPECT_TRUE(labels::memoFits(i));
                // Names break at blanks, so joining with a blank must give back the full name. A
                // posology breaks between characters and is joined with nothing. Either way a lost
                // or added character would show.
                if (i.name == QLatin1String("Medicamento") && !lines.join(u' ').isEmpty()) {
                    EXPECT_EQ(lines.join(u' '), name);
                    ++names;
                } else if (i.name != QLatin1String("Medicamento")) {
                    EXPECT_EQ(lines.join(QString()), weekly);
                    ++posologies;
                }
                cells << i.box;
            }
        }
        // No two rows' cells overlap.
        for (int a = 0; a < cells.size(); ++a)
            for (int b = a + 1; b < cells.size(); ++b)
                EXPECT_FALSE(cells[a].intersects(cells[b])) << a << " " << b;
    }
    // Without these counts the test would also pass if no item had the expected names.
    EXPECT_GT(posologies, 0);
    EXPECT_GT(names, 0);
}

// A resident whose rows go on over the next page is named again above them.
TEST_F(CareHomeTest, AResidentsRowsGoingOnOverAPageComeUnderTheResidentAgain)
{
    const int id = ReemplazarInterfaceResi(*dm, file, QStringLiteral("RESIDENCIA SOL"), importFile(),
                                           QStringLiteral("farma"));
    // Each pass doubles the rows, so six details become 6 x 64 = 384, of which 320 belong to ANA.
    // The id column is left out of the insert, so the copies get new ids.
    for (int n = 0; n < 6; ++n)
        runQuery(dm->mainDb(),
                 QStringLiteral(
                     "INSERT INTO InterfaceResiPatDet (IDinterface, IDIntResiPaci, Accion, IDMedicamento, Medicamento, "
                     "NDosis, SPD, ExisteDB) SELECT IDinterface, IDIntResiPaci, Accion, IDMedicamento, Medicamento, "
                     "NDosis, SPD, ExisteDB FROM InterfaceResiPatDet WHERE IDinterface = :id"),
                 {{QStringLiteral("id"), id}});
    const labels::Document doc = ImprimirInterResidencias(*dm, id, QStringLiteral("RESIDENCIA SOL"), false,
                                                          labels::LabelSettings{});
    // The test means nothing unless the rows really run over to a second page.
    ASSERT_GT(doc.pages.size(), size_t(1));
    for (const labels::Page& p : doc.pages) {
        SCOPED_TRACE(&p - &doc.pages.front());
        // 1e9 stands for "not found". A page with rows but no resident's name keeps it in
        // firstHeader and fails the comparison, while a page without rows is skipped. Positions
        // grow downwards, so the smaller top is the higher item.
        double firstRow = 1e9, firstHeader = 1e9;
        for (const labels::Item& i : p.items) {
            if (i.name == QLatin1String("Accion"))
                firstRow = std::min(firstRow, i.box.top());
            if (i.name == QLatin1String("PatientName"))
                firstHeader = std::min(firstHeader, i.box.top());
        }
        if (firstRow < 1e9)
            EXPECT_LT(firstHeader, firstRow);
    }
}

// Every column of every stored row, with the type SQLite holds it as: the
// interface must read back the same whichever way it was written.
QStringList storedRows(const QSqlDatabase& db)
{
    QStringList out;
    for (const char* sql :
         {"SELECT * FROM InterfaceResi ORDER BY IDInterface", "SELECT * FROM InterfaceResiPat ORDER BY IDIntResiPaci",
          "SELECT * FROM InterfaceResiPatDet ORDER BY IDIntResiPaciDet"}) {
        // This first query only supplies the column names, so a column added to a table shows up
        // in the result without a change here.
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(QString::fromLatin1(sql)));
        const QSqlRecord rec = q.record();
        QStringList typed;
        // Each column is selected twice, first its storage type and then its value, so column i is
        // found at positions 2i and 2i + 1.
        for (int i = 0; i < rec.count(); ++i)
            typed << QStringLiteral("typeof(%1), %1").arg(rec.fieldName(i));
        // The table's name is the fourth word of the statement, index 3 when counted from 0.
        const QString table = QString::fromLatin1(sql).section(u' ', 3, 3);
        QSqlQuery t(db);
        // ORDER BY 2 sorts by the second selected item, the value of the table's first column,
        // which is its id.
        EXPECT_TRUE(
            t.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY 2").arg(typed.join(QStringLiteral(", ")), table)));
        while (t.next()) {
            QStringList row;
            for (int i = 0; i < rec.count(); ++i)
                row << rec.fieldName(i) + u'=' + t.value(2 * i).toString() + u':' + t.value(2 * i + 1).toString();
            out << table + u' ' + row.join(u' ');
        }
    }
    return out;
}

TEST_F(CareHomeTest, TheStoredInterfaceKeepsEveryValueAndType)
{
    // The time is passed in so that Fecha and Dia are the same on each run.
    ReemplazarInterfaceResi(*dm, file, QStringLiteral("RESIDENCIA SOL"), importFile(), QStringLiteral("farma"),
                            QDateTime(QDate(2024, 3, 1), QTime(9, 30, 15)));
    // Recorded from the rows as they were stored through Qt's own binding.
    const QStringList expected{
        QStringLiteral("InterfaceResi IDInterface=integer:1 Autor=text:FARMA Categoria=text:RESIDENCIA SOL "
                       "Fecha=text:2024-03-01T09:30:15 Dia=text:01/03/2024 09:30:15 Fichero=text:<file>"),
        QStringLiteral("InterfaceResiPat IDIntResiPaci=integer:1 IDinterface=integer:1 PatientID=text:7 "
                       "IDPaciente=integer:1 RefPaciente=text:R1 fecini=text:2024-03-04T00:00:00 "
                       "fecfin=text:2024-03-10T00:00:00 PatientName=text:ANA RUIZ"),
        QStringLiteral("InterfaceResiPat IDIntResiPaci=integer:2 IDinterface=integer:1 PatientID=text:8 "
                       "IDPaciente=null: RefPaciente=null: fecini=text:2024-03-04T00:00:00 "
                       "fecfin=text:2024-03-10T00:00:00 PatientName=text:LUIS PEREZ"),
        QStringLiteral(
            "InterfaceResiPatDet IDIntResiPaciDet=integer:1 IDinterface=integer:1 IDIntResiPaci=integer:1 "
            "Accion=text:CM fecini=text:2024-03-04T00:00:00 fecfin=text:2024-03-10T00:00:00 "
            "IDMedicamento=integer:6000045 IDMedicamentoTra=integer:6000045 NDosis=text:1-0-0-0:D:D:1 "
            "VDosis=text:2-0-0-0:D:D:1 Medicamento=text:PRODUCTO 600004 MedicamentoTra=text:MED6000045 10 MG "
            "Medico=text:DR HOUSE Comment=null: SPD=integer:1 Definido=integer:1 ExisteDB=integer:1 IdTrata=integer:2"),
        QStringLiteral(
            "InterfaceResiPatDet IDIntResiPaciDet=integer:2 IDinterface=integer:1 IDIntResiPaci=integer:1 "
            "Accion=text:MM fecini=text:2024-03-04T00:00:00 fecfin=text:2024-03-10T00:00:00 "
            "IDMedicamento=integer:7000013 IDMedicamentoTra=integer:7000013 NDosis=text:1-0-0-0:D:D:1 "
            "VDosis=text:1-0-0-0:D:D:1 Medicamento=text:PRODUCTO 700001 MedicamentoTra=text:MED7000013 10 MG "
            "Medico=text:DR HOUSE Comment=null: SPD=integer:1 Definido=integer:1 ExisteDB=integer:1 IdTrata=integer:1"),
        QStringLiteral("InterfaceResiPatDet IDIntResiPaciDet=integer:3 IDinterface=integer:1 IDIntResiPaci=integer:1 "
                       "Accion=text:NM fecini=text:2024-03-04T00:00:00 fecfin=text:2024-03-10T00:00:00 "
                       "IDMedicamento=integer:8000029 IDMedicamentoTra=null: NDosis=text:1-0-0-0:D:D:1 VDosis=null: "
                       "Medicamento=text:PRODUCTO 800002 MedicamentoTra=null: Medico=text:DR HOUSE Comment=null: "
                       "SPD=integer:1 Definido=integer:1 ExisteDB=integer:1 IdTrata=null:"),
        QStringLiteral("InterfaceResiPatDet IDIntResiPaciDet=integer:4 IDinterface=integer:1 IDIntResiPaci=integer:1 "
                       "Accion=text:NM fecini=text:2024-03-04T00:00:00 fecfin=text:2024-03-10T00:00:00 "
                       "IDMedicamento=integer:5000053 IDMedicamentoTra=null: NDosis=text:0,5-0-0-0:D:D:1 VDosis=null: "
                       "Medicamento=text:PRODUCTO 500005 MedicamentoTra=null: Medico=text:DR HOUSE Comment=null: "
                       "SPD=integer:0 Definido=integer:0 ExisteDB=integer:0 IdTrata=null:"),
        QStringLiteral("InterfaceResiPatDet IDIntResiPaciDet=integer:5 IDinterface=integer:1 IDIntResiPaci=integer:1 "
                       "Accion=text:TB fecini=text:2024-01-01T00:00:00 fecfin=null: IDMedicamento=null: "
                       "IDMedicamentoTra=integer:9000035 NDosis=null: VDosis=text:1-0-0-0:D:D:1 Medicamento=null: "
                       "MedicamentoTra=text:MED9000035 10 MG Medico=null: Comment=null: SPD=integer:1 "
                       "Definido=integer:1 ExisteDB=integer:1 IdTrata=integer:3"),
        QStringLiteral("InterfaceResiPatDet IDIntResiPaciDet=integer:6 IDinterface=integer:1 IDIntResiPaci=integer:2 "
                       "Accion=text:PN fecini=text:2024-03-04T00:00:00 fecfin=text:2024-03-10T00:00:00 "
                       "IDMedicamento=integer:7000013 IDMedicamentoTra=null: NDosis=text:1-0-0-0:D:D:1 VDosis=null: "
                       "Medicamento=text:PRODUCTO 700001 MedicamentoTra=null: Medico=text:DR HOUSE Comment=null: "
                       "SPD=integer:1 Definido=integer:1 ExisteDB=integer:1 IdTrata=null:"),
    };
    // The path depends on the test folder and is replaced by a fixed mark. Within a resident the
    // rows are stored by action, CM before MM, although the file names 700001 first; the two NM
    // rows keep the file's order. The TB row takes its start from the treatment, 1 January, and
    // leaves the columns that come from the file null.
    EXPECT_EQ(storedRows(dm->mainDb()).replaceInStrings(file, QStringLiteral("<file>")), expected);
}

} // namespace
} // namespace qorv::test
