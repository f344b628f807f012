// A patient's treatment on the real schema: the line editor's save rules
// and checks, the treatment list's next-load window and colours, related
// patients, deletion with its access-log row, history versions, the checks
// made when a medication reaches a patient and the changes between two
// loads' versions.
#include "base/Language.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "data/LoadPlanning.h"
#include "data/TreatmentHistory.h"
#include "patients/DoctorsList.h"
#include "patients/TreatmentChanges.h"
#include "patients/TreatmentChecks.h"
#include "patients/TreatmentLineEditor.h"
#include "patients/TreatmentStore.h"
#include "rules/PosologyText.h"
#include "rules/SharedUtils.h"
#include "support/PeerProcess.h"
#include "support/data/DataFixture.h"
#include "support/data/OtherWorkstation.h"

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// Drives the treatment code against a database filled by the fixture, then reads the stored rows
// back instead of trusting the editor's own state. A typical test opens an editor from newLine or
// from a listRow, edits its controls in `e.c`, runs ValidarDatos and GuardarTratamiento, and
// compares the SPD row and the access log. Controls must be loaded with CargarControles before
// they are edited. The tests share the patient `ana` and two medications, 712345 (blistered) and
// 654321 (not blistered). The change tests build on the same fixture and tie stored versions to
// loads, while the workstation tests start a second process or connection that writes to the same
// data.
class TreatmentTest : public DataModuleTest {
protected:
    // Order matters: the base fixture comes first, the user must exist before the login, and the
    // patient before the selection by key. A failed ASSERT here makes GoogleTest skip the test
    // body, so no test runs without a logged-in user and a selected patient.
    void SetUp() override
    {
        DataModuleTest::SetUp();
        // The SPD flag is what separates the two medications: 712345 has 1 and 654321 has 0. Tests
        // pick one or the other to get a blistered or a non-blistered line.
        addMedication(712345, QStringLiteral("ENALAPRIL"), QStringLiteral("20 MG 28 COMP"),
                      {{QStringLiteral("SPD"), 1}});
        addMedication(654321, QStringLiteral("OMEPRAZOL"), QStringLiteral("20 MG 28 CAPS"),
                      {{QStringLiteral("SPD"), 0}});
        addUser(QStringLiteral("FARMACEUTICA"), QStringLiteral("farma"), 1);
        ana = addPatient(QStringLiteral("ANA LOPEZ"), {{QStringLiteral("refPaciente"), QStringLiteral("R1")}});
        ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
        ASSERT_TRUE(dm->Paciente_SelByID(QString::number(ana)));
    }

    // An editor on a new line of `med` for Ana.
    TreatmentLineEditor newLine(int med, bool spd)
    {
        TreatmentLineEditor e;
        e.CodigoMedicamento = QString::number(med);
        e.idpacienteTra = QString::number(ana);
        // Both values start equal, so the blistering switch counts as untouched and a save leaves
        // SPDP null. A test that wants the column written has to use setBlistered after loading.
        e.isSPD = e.isSPD_ori = spd;
        e.ESSPD = spd;
        e.FechaInicioTratamiento = QStringLiteral("01/03/2026");
        // Comes last because it fills the controls from the fields set above; the start typed as
        // 01/03/2026 is what the tests later find in `c.inicio` and, once saved, as 1 March 2026.
        e.CargarControles();
        return e;
    }
    QVariantMap spdRow(int id)
    {
        const auto r = dm->rows(QStringLiteral("SELECT * FROM SPD WHERE id = :id"), {{QStringLiteral("id"), id}});
        // A missing row gives an empty map, whose values read as null or as empty text. A null
        // check on this result therefore means something only beside another check that finds a
        // real value in the same row.
        return r.empty() ? QVariantMap() : r.front();
    }
    std::vector<QVariantMap> audit()
    {
        // Ordered by key, so log[0] is the oldest entry and a test can follow its own saves in
        // sequence.
        return dm->rows(QStringLiteral("SELECT Accion, Operacion, refPaciente FROM LOPD_Auditoria ORDER BY IdAudit"));
    }
    int lineOf(int med, const QVariantMap& more = {})
    {
        // Written straight into the table, past the editor, so it leaves no access-log row and the
        // log counts in the tests come from the code under test alone. There is no Fin by default,
        // which makes the line open-ended.
        QVariantMap v{{QStringLiteral("idPaciente"), ana},
                      {QStringLiteral("idMedicamento"), med},
                      {QStringLiteral("Inicio"), QDate(2026, 3, 1)},
                      {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                      {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")},
                      {QStringLiteral("IactTrat"), 1}};
        // QVariantMap::insert replaces an existing key, so `more` can override a default such as
        // Dosis as well as add a column such as Fin.
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            v.insert(it.key(), it.value());
        return int(insert(QStringLiteral("SPD"), v));
    }
    QVariantMap listRow(int id)
    {
        // Goes through the treatment list's own query rather than the table, so the row also
        // carries what that query adds, such as Qorv, DosisVer and Medicamento. This is the form
        // of row that the tests hand to fillFromRow.
        for (const QVariantMap& r : TreatmentRows(*dm, ana))
            if (r.value(QStringLiteral("id")).toInt() == id)
                return r;
        return {};
    }

    int ana = 0;
};

TEST_F(TreatmentTest, ANewBlisteredLineLeavesSPDPAndFinNullAndIsAudited)
{
    TreatmentLineEditor e = newLine(712345, true);
    e.c.pos.takes[0].counter = QStringLiteral("1");
    // A fraction of 2 is a half: with no whole count beside it, the third take is composed as 0,5.
    e.c.pos.takes[2].fraction = 2;
    // With daily at 1 the interval is taken from Dnum. Here 2 gives the ending D:D:2 in the code
    // and CADA 2 DIAS in words; an interval of 1 adds no words at all.
    e.c.pos.daily = 1;
    e.c.pos.Dnum = QStringLiteral("2");
    ASSERT_FALSE(e.ValidarDatos().has_value());
    ASSERT_TRUE(e.GuardarTratamiento(*dm));

    const QVariantMap row = spdRow(e.idSPD);
    EXPECT_EQ(row.value(QStringLiteral("Dosis")).toString(), QStringLiteral("1-0-0,5-0:D:D:2"));
    EXPECT_EQ(row.value(QStringLiteral("DosisS1")).toString(), QStringLiteral("1-0-0,5-0:D:D:2"));
    // toString reads a null and an empty text alike, so this says just that no programme code was
    // stored for a blistered line.
    EXPECT_EQ(row.value(QStringLiteral("DosisS2")).toString(), QString());
    // No label text typed: the label gets the posology as people read it.
    EXPECT_EQ(row.value(QStringLiteral("DosisEtiqueta")).toString(), QStringLiteral("1-0-0,5-0 CADA 2 DIAS"));
    EXPECT_TRUE(row.value(QStringLiteral("SPDP")).isNull());
    EXPECT_TRUE(row.value(QStringLiteral("Fin")).isNull());
    EXPECT_TRUE(row.value(QStringLiteral("IactTrat")).isNull()); // unchanged: null counts as active
    EXPECT_EQ(dbToDate(row.value(QStringLiteral("Inicio"))), QDate(2026, 3, 1));
    EXPECT_EQ(row.value(QStringLiteral("idPaciente")).toInt(), ana);
    const auto log = audit();
    // Exactly one entry also shows that the login and the patient selection in SetUp add none to
    // this log.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].value(QStringLiteral("Operacion")).toString(), QStringLiteral("ALTA"));
    // Despite its name, the log's refPaciente holds the patient's key and not the patient's own
    // reference, which is R1 for Ana.
    EXPECT_EQ(log[0].value(QStringLiteral("refPaciente")).toString(), QString::number(ana));
    // The planner reads the line: blistered through the medication's flag.
    EXPECT_TRUE(listRow(e.idSPD).value(QStringLiteral("Qorv")).toBool());
}

// Follows where the posology goes in two kinds of line. Free text is stored in Dosis, with a zero
// code in DosisS1 and nothing in DosisS2. A programmed line keeps its code in DosisS2 and its
// label text in both Dosis and DosisEtiqueta, still with the zero code in DosisS1.
TEST_F(TreatmentTest, NonBlisteredAndProgrammedLinesStoreTheirTexts)
{
    TreatmentLineEditor plain = newLine(654321, false);
    plain.c.dosisLibre = QStringLiteral("UN SOBRE SI DOLOR");
    ASSERT_FALSE(plain.ValidarDatos().has_value());
    ASSERT_TRUE(plain.GuardarTratamiento(*dm));
    QVariantMap row = spdRow(plain.idSPD);
    EXPECT_EQ(row.value(QStringLiteral("Dosis")).toString(), QStringLiteral("UN SOBRE SI DOLOR"));
    EXPECT_EQ(row.value(QStringLiteral("DosisS1")).toString(), QStringLiteral("0-0-0-0:0"));
    EXPECT_EQ(row.value(QStringLiteral("DosisS2")).toString(), QString());

    TreatmentLineEditor prog = newLine(654321, false);
    // Programming turns on ESSPD and the posology pages for a medication that is not blistered;
    // without it the editor would store the free text as above.
    prog.toggleProgramar();
    ASSERT_TRUE(prog.ESSPD);
    ASSERT_TRUE(prog.c.pos.pageControlShown);
    prog.c.pos.takes[3].counter = QStringLiteral("1");
    // Daily 3 means even days and takes no interval, so the fourth take alone gives 0-0-0-1:D:P,
    // with nothing after the P.
    prog.c.pos.daily = 3;
    prog.c.dosisEtiqueta = QStringLiteral("1 CAPSULA NOCHE DIAS PARES");
    ASSERT_FALSE(prog.ValidarDatos().has_value());
    ASSERT_TRUE(prog.GuardarTratamiento(*dm));
    row = spdRow(prog.idSPD);
    EXPECT_EQ(row.value(QStringLiteral("DosisS2")).toString(), QStringLiteral("0-0-0-1:D:P"));
    EXPECT_EQ(row.value(QStringLiteral("DosisS1")).toString(), QStringLiteral("0-0-0-0:0"));
    EXPECT_EQ(row.value(QStringLiteral("Dosis")).toString(), QStringLiteral("1 CAPSULA NOCHE DIAS PARES"));
    EXPECT_EQ(row.value(QStringLiteral("DosisEtiqueta")).toString(), QStringLiteral("1 CAPSULA NOCHE DIAS PARES"));

    // Opened again from the stored row, with only the doctor changed, the
    // programme stays.
    TreatmentLineEditor again;
    // toggleProgramar is not called on this editor and false is passed as the flag, so the
    // programming has to come back from the stored row itself.
    again.fillFromRow(listRow(prog.idSPD), false);
    again.CargarControles();
    EXPECT_TRUE(again.ESSPD);
    again.c.medico = QStringLiteral("DR. PEREZ");
    ASSERT_FALSE(again.ValidarDatos().has_value());
    ASSERT_TRUE(again.GuardarTratamiento(*dm));
    EXPECT_EQ(spdRow(prog.idSPD).value(QStringLiteral("DosisS2")).toString(), QStringLiteral("0-0-0-1:D:P"));
}

// The line's quantity shows as it was typed, with the decimal comma, and
// is stored back as the same number.
TEST_F(TreatmentTest, TheQuantityShowsWithTheDecimalCommaAndKeepsItsValue)
{
    const int id = lineOf(712345, {{QStringLiteral("Cantidad"), 39.5}});
    TreatmentLineEditor e;
    e.fillFromRow(listRow(id), true);
    e.CargarControles();
    EXPECT_EQ(e.c.cantidad, QStringLiteral("39,5"));
    // Nothing is edited before this save, so the value makes the trip from number to the text 39,5
    // and must still be 39.5 afterwards. The half is exact in binary, which allows the plain
    // comparison below.
    ASSERT_TRUE(e.GuardarTratamiento(*dm));
    EXPECT_EQ(spdRow(id).value(QStringLiteral("Cantidad")).toDouble(), 39.5);
}

// Three editors work on one line in turn. Each is opened from a fresh listRow, so it starts from
// what the one before it stored, and each save adds one entry to the log.
TEST_F(TreatmentTest, AnEditWritesOnlyChangedSwitchesAndRelabelsAChangedPosology)
{
    const int id = lineOf(712345,
                          {{QStringLiteral("DosisEtiqueta"), QStringLiteral("1 POR LA MAÑANA")},
                           {QStringLiteral("DosisS4"), QStringLiteral("08:00  :  20:00  :  ;")}});
    TreatmentLineEditor e;
    e.fillFromRow(listRow(id), true);
    e.CargarControles();
    EXPECT_EQ(e.c.pos.takes[0].counter, QStringLiteral("1"));
    // The ending D:D:1 of the stored code is read back as daily 1, the reverse of what the first
    // test composes.
    EXPECT_EQ(e.c.pos.daily, 1);
    EXPECT_EQ(e.c.dosisEtiqueta, QStringLiteral("1 POR LA MAÑANA"));

    // Unchanged posology: the typed label stays, the hours come back.
    e.c.medico = QStringLiteral("DRA. GIL");
    ASSERT_TRUE(e.GuardarTratamiento(*dm));
    QVariantMap row = spdRow(id);
    EXPECT_EQ(row.value(QStringLiteral("DosisEtiqueta")).toString(), QStringLiteral("1 POR LA MAÑANA"));
    // Compared whole, spaces and separators included: the hours text must be written back in the
    // form in which it was read.
    EXPECT_EQ(row.value(QStringLiteral("DosisS4")).toString(), QStringLiteral("08:00  :  20:00  :  ;"));
    // The blistering switch was not touched, so its null is not turned into a 1, and IactTrat
    // keeps the 1 that lineOf wrote.
    EXPECT_TRUE(row.value(QStringLiteral("SPDP")).isNull());
    EXPECT_EQ(row.value(QStringLiteral("IactTrat")).toInt(), 1);

    // A new posology replaces the typed label; switching blistering off and
    // deactivating write both columns.
    TreatmentLineEditor f;
    f.fillFromRow(listRow(id), true);
    f.CargarControles();
    // The label control still holds the old typed text. Because the code changes from 1-0-0-0 to
    // 1-0-1-0, the save derives the label again, and the interval of 1 leaves just the four takes.
    f.c.pos.takes[2].counter = QStringLiteral("1");
    ASSERT_TRUE(f.GuardarTratamiento(*dm));
    EXPECT_EQ(spdRow(id).value(QStringLiteral("DosisEtiqueta")).toString(), QStringLiteral("1-0-1-0"));

    TreatmentLineEditor g;
    g.fillFromRow(listRow(id), true);
    g.CargarControles();
    g.setActive(false);
    g.setBlistered(false);
    // With blistering off the line is described by free text, so this is the text that lets the
    // checks pass in place of the takes.
    g.c.dosisLibre = QStringLiteral("SEGUN PAUTA");
    ASSERT_FALSE(g.ValidarDatos().has_value());
    ASSERT_TRUE(g.GuardarTratamiento(*dm));
    row = spdRow(id);
    EXPECT_EQ(row.value(QStringLiteral("SPDP")).toInt(), 0);
    EXPECT_EQ(row.value(QStringLiteral("IactTrat")).toInt(), 0);
    // The extra take was not switched in any of the three edits, so its column stays null while
    // the two switches that were moved hold a 0.
    EXPECT_TRUE(row.value(QStringLiteral("Toma5")).isNull());
    const auto log = audit();
    ASSERT_EQ(log.size(), 3u);
    for (const QVariantMap& l : log)
        EXPECT_EQ(l.value(QStringLiteral("Operacion")).toString(), QStringLiteral("MODIFICACION"));
}

// The treatment grid's posology column shows the label text as people read
// it, also for lines stored with the code as their label (older lines,
// imported ones).
TEST_F(TreatmentTest, TheGridShowsThePosologyReadably)
{
    lineOf(712345, {{QStringLiteral("Dosis"), QStringLiteral("1-0-1-0:D:D:1")}});
    // Its Dosis keeps the default interval of 1 while its label says 2, so the expected CADA 2
    // DIAS shows that the label is preferred to the dose when there is one.
    lineOf(654321, {{QStringLiteral("DosisEtiqueta"), QStringLiteral("1-0-0-0:D:D:2")}});
    // Inserted without lineOf, so this line has no DosisS1 and no start date; the list must still
    // show its typed label.
    insert(QStringLiteral("SPD"),
           {{QStringLiteral("idPaciente"), ana},
            {QStringLiteral("idMedicamento"), 712345},
            {QStringLiteral("Dosis"), QStringLiteral("SEGUN PAUTA")},
            {QStringLiteral("DosisEtiqueta"), QStringLiteral("1 POR LA MAÑANA")},
            {QStringLiteral("IactTrat"), 1}});
    QStringList shown;
    for (const QVariantMap& r : TreatmentRows(*dm, ana))
        shown << r.value(QStringLiteral("DosisVer")).toString();
    // Sorted so that the check does not depend on the list's row order. A space sorts before a
    // hyphen, which puts 1 POR LA MAÑANA first, and 1-0-0-0 comes before 1-0-1-0.
    shown.sort();
    EXPECT_EQ(shown,
              (QStringList{QStringLiteral("1 POR LA MAÑANA"), QStringLiteral("1-0-0-0 CADA 2 DIAS"),
                           QStringLiteral("1-0-1-0")}));
}

TEST_F(TreatmentTest, AWeeklyTableLabelsAsOneDayWhenTheDaysAreAlike)
{
    TreatmentLineEditor e = newLine(712345, true);
    e.c.pos.setPage(PosologyPage::Semanal);
    e.c.pos.stamp.counter = QStringLiteral("1");
    // Stamping writes the current stamp into take 0 for the whole week, and that is what makes the
    // seven days alike.
    e.c.pos.stampTake(0);
    // The count goes back to 0 so that the stamp, with fraction 2, is worth 0,5 and not 1,5. The
    // days then read 1-0-0-0,5, and the label can state them once.
    e.c.pos.stamp.counter = QStringLiteral("0");
    e.c.pos.stamp.fraction = 2;
    e.c.pos.stampTake(3);
    ASSERT_FALSE(e.ValidarDatos().has_value());
    ASSERT_TRUE(e.GuardarTratamiento(*dm));
    const QVariantMap row = spdRow(e.idSPD);
    EXPECT_TRUE(row.value(QStringLiteral("Dosis")).toString().endsWith(QStringLiteral(":T")));
    EXPECT_EQ(row.value(QStringLiteral("DosisEtiqueta")).toString(), QStringLiteral("1-0-0-0,5"));
}

TEST_F(TreatmentTest, AWeeklyTableWhoseDaysAllDifferIsSavedWithEveryDoseAndReadBackInWords)
{
    // One take a day, its dose changing every day (as anticoagulants do):
    // in words longer than the label text the line may store.
    TreatmentLineEditor e = newLine(712345, true);
    e.c.pos.setPage(PosologyPage::Semanal);
    const QStringList doses{QStringLiteral("1"),   QStringLiteral("0,5"),  QStringLiteral("1,5"), QStringLiteral("2"),
                            QStringLiteral("2,5"), QStringLiteral("0,25"), QStringLiteral("0,75")};
    // The cells run day by day with four takes each, so d * 4 is the first take of day d: day 2
    // starts at cell 8. The other three takes of each day stay empty.
    for (int d = 0; d < 7; ++d)
        e.c.pos.cells[size_t(d) * 4] = doses.at(d);
    e.c.cantidad = QStringLiteral("30");
    const QString inWords = PosologiaLegible(e.composedPosology());
    // Guards the premise of the test: were the words to fit the label column, the checks below
    // would no longer exercise the case of a label that cannot be stored.
    ASSERT_GT(inWords.size(), AnchoPosologiaEtiqueta()) << qPrintable(inWords);

    ASSERT_FALSE(e.ValidarDatos().has_value());
    QString why;
    ASSERT_TRUE(e.GuardarTratamiento(*dm, &why)) << qPrintable(why);
    const QVariantMap row = spdRow(e.idSPD);
    // The code keeps every dose; no label text is stored in its place.
    EXPECT_EQ(row.value(QStringLiteral("Dosis")).toString(), e.composedPosology());
    EXPECT_TRUE(row.value(QStringLiteral("DosisEtiqueta")).toString().isEmpty());
    // Needed beside the check above, because toString gives an empty text for a null as well; this
    // one tells an empty stored label from a null.
    EXPECT_FALSE(row.value(QStringLiteral("DosisEtiqueta")).isNull());
    // The treatment list reads it in words, whole; the planner hands the
    // labels the code, which they print in words (as any code).
    EXPECT_EQ(listRow(e.idSPD).value(QStringLiteral("DosisVer")).toString(), inWords);
    // The plan is made from stock, so the line needs some. The week's doses add up to 8,5 units (1
    // + 0,5 + 1,5 + 2 + 2,5 + 0,25 + 0,75), well within the 30 here, and the batch expires long
    // after the week planned.
    insert(QStringLiteral("Inventario"),
           {{QStringLiteral("idPaciente"), ana},
            {QStringLiteral("idMedicamento"), 712345},
            {QStringLiteral("CantidadRestante"), 30},
            {QStringLiteral("Lote"), QStringLiteral("L1")},
            {QStringLiteral("Caducidad"), QDate(2027, 1, 31)}});
    TRecarga plan;
    // 2 to 8 March 2026 runs from Monday to Sunday, so each day of the weekly table falls in the
    // plan once.
    const PlanOutcome planned = RecargaGetFromInventario(*dm, plan, QDate(2026, 3, 2), QDate(2026, 3, 8), 0);
    // Reports each problem with its reason and goes on, so that a failure lists them together
    // instead of stopping at the first.
    for (const PlanProblem& p : planned.problems)
        ADD_FAILURE() << qPrintable(p.reason);
    // One dose for each portion the doses use (whole, half, quarter).
    ASSERT_GE(plan.DosisCount(), 1);
    for (int i = 0; i < plan.DosisCount(); ++i)
        EXPECT_EQ(PosologiaLegible(plan.GetDosis(i)->PosologiaEtiqueta), inWords);

    // Opened again and accepted unchanged, it writes nothing and stays so.
    TreatmentLineEditor again;
    again.fillFromRow(listRow(e.idSPD), true);
    again.CargarControles();
    ASSERT_FALSE(again.ValidarDatos().has_value());
    ASSERT_TRUE(again.GuardarTratamiento(*dm, &why)) << qPrintable(why);
    EXPECT_EQ(spdRow(e.idSPD).value(QStringLiteral("Dosis")).toString(), e.composedPosology());
}

TEST_F(TreatmentTest, ADoctorLongerThanTheLineTakesIsRefusedByNameInTheProgramsWords)
{
    const int ancho = AnchoMedico();
    ASSERT_GT(ancho, 0);
    struct Case {
        int length;
        bool refused;
    };
    // The limit is tried from both sides: exactly the column's width is accepted, and five
    // characters more are refused.
    for (const Case k : {Case{ancho, false}, Case{ancho + 5, true}}) {
        TreatmentLineEditor e = newLine(712345, true);
        e.c.pos.takes[0].counter = QStringLiteral("1");
        e.c.pos.daily = 1;
        e.c.pos.Dnum = QStringLiteral("1");
        // The prefix is five characters long, hence the subtraction: for a width of 50 the two
        // names get 45 and 50 letters M and are 50 and 55 characters long.
        e.c.medico = QStringLiteral("DRA. ") + QString(k.length - 5, u'M');
        const auto p = e.ValidarDatos();
        EXPECT_EQ(p.has_value(), k.refused) << k.length;
        if (p) {
            EXPECT_EQ(p->control, QStringLiteral("edtMedico"));
            // The message must state the limit and name the field, so that the user knows what to
            // shorten; the check for an English word below keeps an untranslated text from
            // reaching the screen.
            EXPECT_TRUE(p->message.contains(QString::number(ancho))) << qPrintable(p->message);
            EXPECT_TRUE(p->message.contains(QStringLiteral("MEDICO"))) << qPrintable(p->message);
            EXPECT_FALSE(p->message.contains(QStringLiteral("characters"))) << qPrintable(p->message);
        }
    }
    // The doctors list takes no name a line could not store.
    EXPECT_LE(ancho, 50);
}

// A NUL or another control character in the doctor or the notes of a line
// is refused where it was typed, naming the field; quotes, letters of any
// script, emojis and the notes' line breaks are taken.
TEST_F(TreatmentTest, AControlCharacterInTheDoctorOrTheNotesIsRefusedByName)
{
    // The NUL and the escape are appended as QChar values, because a QString keeps its length and
    // can hold a NUL in the middle or at the end. The text to be accepted includes a line break
    // and a tab in the notes, which are control characters too and must pass.
    struct Case {
        const char* what;
        QString medico, notas;
        const char* control; // empty: taken
    } cases[] = {
        {"a NUL in the doctor", QStringLiteral("DR. RUIZ") + QChar(0), QString(), "edtMedico"},
        {"an escape in the notes", QString(), QStringLiteral("Tomar") + QChar(0x1b) + QStringLiteral("[1m"),
         "MemoNotas"},
        {"welcome texts", QString::fromUtf8("DRA. O'NEILL \"ÑÚ\" 李"),
         QString::fromUtf8("Con agua 😀\r\nSegunda línea\tfin"), ""},
    };
    for (const Case& k : cases) {
        TreatmentLineEditor e = newLine(712345, true);
        e.c.pos.takes[0].counter = QStringLiteral("1");
        e.c.pos.daily = 1;
        e.c.pos.Dnum = QStringLiteral("1");
        e.c.medico = k.medico;
        e.c.notas = k.notas;
        const auto p = e.ValidarDatos();
        // Qt compares a null QString equal to an empty one, so an accepted text, which gives no
        // problem and therefore QString(), matches the empty control name of its case.
        EXPECT_EQ(p ? p->control : QString(), QLatin1String(k.control)) << k.what;
        if (p)
            EXPECT_TRUE(p->message.contains(QLatin1String("CARACTER DE CONTROL"))) << qPrintable(p->message);
    }
}

TEST_F(TreatmentTest, AFailedWriteStoresNothingAndSaysSo)
{
    TreatmentLineEditor e = newLine(712345, true);
    e.c.pos.takes[0].counter = QStringLiteral("1");
    e.c.pos.daily = 3;
    // Longer than the doctor column: the write is refused, not cut.
    e.c.medico = QString(60, u'X');
    QString why;
    EXPECT_FALSE(e.GuardarTratamiento(*dm, &why));
    EXPECT_FALSE(why.isEmpty());
    // Said in the program's words, with the limit.
    EXPECT_TRUE(why.contains(QStringLiteral("ADMITE COMO MAXIMO 50"))) << qPrintable(why);
    EXPECT_EQ(count(QStringLiteral("SPD")), 0);
    EXPECT_TRUE(audit().empty());
    // The failed insert must not leave a key in the editor. A positive idSPD would make it look
    // like a stored line, and a second attempt would then be a change to a row that does not
    // exist.
    EXPECT_LE(e.idSPD, 0);
}

TEST_F(TreatmentTest, ChecksRunInOrderAndFocusTheirControl)
{
    struct Case {
        const char* what;
        std::function<void(TreatmentLineEditor&)> set;
        const char* control; // null: accepted
    };
    // The least that the checks accept on the daily page: one unit in the first take, on each day.
    // Most cases start from this and spoil one thing, so the control named can only come from what
    // they changed.
    const auto valid = [](TreatmentLineEditor& e) {
        e.c.pos.takes[0].counter = QStringLiteral("1");
        e.c.pos.daily = 1;
        e.c.pos.Dnum = QStringLiteral("1");
    };
    const Case cases[] = {
        {"valid", valid, nullptr},
        {"end before start",
         [&](TreatmentLineEditor& e) {
             valid(e);
             // The start is 1 March 2026, so the end becomes 28 February. The next case sets the
             // same day for both, a treatment of one day, and that is accepted.
             e.c.fin = e.c.inicio.addDays(-1);
         },
         "edtFechaFinTratamiento"},
        {"end on start",
         [&](TreatmentLineEditor& e) {
             valid(e);
             e.c.fin = e.c.inicio;
         },
         nullptr},
        {"no start",
         [&](TreatmentLineEditor& e) {
             valid(e);
             e.c.inicio = QDate();
         },
         "edtFechaInicioTratamiento"},
        {"no take", [](TreatmentLineEditor&) {}, "ComboBoxDesayuno"},
        {"both warnings on DIAS",
         [&](TreatmentLineEditor& e) {
             valid(e);
             // The two warnings exclude each other on the daily page, and the focus goes to the
             // first of them. The next case sets the same pair on the weekly page, where they are
             // allowed.
             e.c.avisoMP = e.c.avisoBli = true;
         },
         "IAvisoMP"},
        {"both warnings on SEMANAL",
         [](TreatmentLineEditor& e) {
             e.c.pos.setPage(PosologyPage::Semanal);
             // One filled cell is enough for the weekly page to count as having a dose; the case
             // after this one leaves the table empty and is sent to D1.
             e.c.pos.cells[0] = QStringLiteral("1");
             e.c.avisoMP = e.c.avisoBli = true;
         },
         nullptr},
        {"empty table", [](TreatmentLineEditor& e) { e.c.pos.setPage(PosologyPage::Semanal); }, "D1"},
        {"extra take without label",
         [&](TreatmentLineEditor& e) {
             // With the extra take on, the four takes are not enough and a typed label is
             // required. The following case differs just in having one.
             e.setToma5(true);
             valid(e);
         },
         "edtDosisEtiqueta"},
        {"extra take with label",
         [&](TreatmentLineEditor& e) {
             e.setToma5(true);
             valid(e);
             e.c.dosisEtiqueta = QStringLiteral("1 A MEDIODIA");
         },
         nullptr},
        {"USA without Rx",
         [&](TreatmentLineEditor& e) {
             valid(e);
             // The notes are left empty here, so the missing prescription text is asked for in the
             // notes control.
             e.pais = QStringLiteral("9");
         },
         "MemoNotas"},
        {"UK hour 23:60",
         [&](TreatmentLineEditor& e) {
             valid(e);
             e.pais = QStringLiteral("3");
             // Hours are checked for country 3 alone among these cases. There 23:60 is refused at
             // the control HC while 24:00 passes as the end of the day, and with no country set
             // the same 23:60 is accepted.
             e.c.pos.hours[1] = QStringLiteral("23:60");
         },
         "HC"},
        {"UK hour 24:00",
         [&](TreatmentLineEditor& e) {
             valid(e);
             e.pais = QStringLiteral("3");
             e.c.pos.hours[1] = QStringLiteral("24:00");
         },
         nullptr},
        {"hours elsewhere unchecked",
         [&](TreatmentLineEditor& e) {
             valid(e);
             e.c.pos.hours[1] = QStringLiteral("23:60");
         },
         nullptr},
        // A count the dose model cannot use is never stored.
        {"a thousand pills",
         [&](TreatmentLineEditor& e) {
             valid(e);
             e.c.pos.takes[0].counter = QStringLiteral("1000");
         },
         "ComboBoxDesayuno"},
    };
    for (const Case& k : cases) {
        // A new editor for each case keeps one case's settings, such as the country or the extra
        // take, from reaching the next.
        TreatmentLineEditor e = newLine(712345, true);
        k.set(e);
        const auto p = e.ValidarDatos();
        if (!k.control)
            EXPECT_FALSE(p.has_value()) << k.what << ": " << (p ? p->message.toStdString() : "");
        else {
            // Must be an ASSERT, since the next line reads the problem and there would be none to
            // read.
            ASSERT_TRUE(p.has_value()) << k.what;
            EXPECT_EQ(p->control, QLatin1String(k.control)) << k.what;
        }
    }
}

TEST_F(TreatmentTest, AnUnreadableStoredPosologyIsNamedAndNotSavedAsItStands)
{
    // The day pattern X is one the editor cannot read. The raw text is kept in unreadablePosology
    // so that it can be shown, and the checks refuse the line until a pattern is chosen.
    const int id = lineOf(712345,
                          {{QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:X:9")},
                           {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:X:9")}});
    TreatmentLineEditor e;
    e.fillFromRow(listRow(id), true);
    e.CargarControles();
    EXPECT_EQ(e.unreadablePosology, QStringLiteral("1-0-0-0:D:X:9"));
    ASSERT_TRUE(e.ValidarDatos().has_value());
    // Only the day pattern is set, yet the line becomes valid. A line without a take is refused,
    // so the takes 1-0-0-0 must have been read from the stored text although its ending was not.
    e.c.pos.daily = 3;
    EXPECT_FALSE(e.ValidarDatos().has_value());
}

TEST_F(TreatmentTest, AddingAFurtherLineStartsANewActiveRow)
{
    const int id = lineOf(712345);
    TreatmentLineEditor e;
    e.fillFromRow(listRow(id), true);
    e.CargarControles();
    // Detaches the editor from the stored row by setting idSPD to -1, so the save below inserts a
    // second line instead of changing the first.
    e.anadirTratamiento(true);
    EXPECT_EQ(e.idSPD, -1);
    EXPECT_FALSE(e.c.addShown);
    e.c.pos.takes[3].counter = QStringLiteral("2");
    e.c.pos.daily = 4;
    ASSERT_FALSE(e.ValidarDatos().has_value());
    ASSERT_TRUE(e.GuardarTratamiento(*dm));
    EXPECT_NE(e.idSPD, id);
    EXPECT_EQ(count(QStringLiteral("SPD")), 2);
    // Here a 1 is written, unlike for a line from newLine, where the untouched switch leaves the
    // column null; both count as active.
    EXPECT_EQ(spdRow(e.idSPD).value(QStringLiteral("IactTrat")).toInt(), 1);
}

TEST_F(TreatmentTest, TheNextLoadWeekAndTheColours)
{
    // With N on 16 March the window runs to N+6, 22 March, both ends included. A line starting on
    // the 22nd is shown and one starting on the 23rd is not; one ending on the 16th is shown and
    // one ending on the 15th is not. A null IactTrat counts as active.
    const QDate n(2026, 3, 16);
    struct Case {
        const char* what;
        QVariantMap row;
        bool shown;
    } cases[] = {
        {"open-ended started before", {{"Inicio", QDate(2026, 1, 1)}, {"IactTrat", 1}}, true},
        {"open-ended starting on N+6", {{"Inicio", n.addDays(6)}, {"IactTrat", QVariant()}}, true},
        {"starting on N+7", {{"Inicio", n.addDays(7)}, {"IactTrat", 1}}, false},
        {"ended the day before", {{"Inicio", QDate(2026, 1, 1)}, {"Fin", n.addDays(-1)}, {"IactTrat", 1}}, false},
        {"ending on N", {{"Inicio", QDate(2026, 1, 1)}, {"Fin", n}, {"IactTrat", 1}}, true},
        {"deactivated", {{"Inicio", QDate(2026, 1, 1)}, {"IactTrat", 0}}, false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(InNextLoadWeek(k.row, n), k.shown) << k.what;

    // The rows fix which state wins. An end before today comes first, then an inactive line, then
    // the extra take, with a colour of its own when it is loaded by hand, and last blistered or
    // not. A line that ends today still has its ordinary colour.
    const QDate today(2026, 3, 14);
    struct Colour {
        QVariantMap row;
        quint32 rgb;
    } colours[] = {
        {{{"Qorv", true}}, 0x0000FF},
        {{{"Qorv", false}}, 0x008000},
        {{{"Qorv", true}, {"Toma5", 1}}, 0x800080},
        {{{"Qorv", true}, {"Toma5", 1}, {"ICargaManual", 1}}, 0x8B68BB},
        {{{"Qorv", true}, {"ICargaManual", 1}, {"IactTrat", 0}}, 0x909090},
        // Ended yesterday: its own colour even when blistered or inactive.
        {{{"Qorv", true}, {"IactTrat", 0}, {"Fin", today.addDays(-1)}}, 0xC10937},
        {{{"Qorv", true}, {"Fin", today}}, 0x0000FF},
    };
    for (const Colour& k : colours)
        EXPECT_EQ(TreatmentRowColour(k.row, today), k.rgb);

    // Through the query: the view drops the inactive line.
    lineOf(712345);
    lineOf(654321, {{QStringLiteral("IactTrat"), 0}});
    EXPECT_EQ(TreatmentRows(*dm, ana).size(), 2u);
    // The query's date is the N of the window above. The plain call before it, with no view given,
    // still returns both lines.
    TreatmentQuery q{ana, TreatmentView::ProximaCarga, QDate(2026, 3, 16)};
    const auto next = TreatmentRows(*dm, q);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].value(QStringLiteral("idMedicamento")).toInt(), 712345);
    // The list joins the medication's name and its presentation into one text.
    EXPECT_EQ(next[0].value(QStringLiteral("Medicamento")).toString(), QStringLiteral("ENALAPRIL 20 MG 28 COMP"));
}

TEST_F(TreatmentTest, RelatedPatientsAndDeletionWithItsAuditRow)
{
    EXPECT_TRUE(RelatedPatients(*dm, ana).empty());
    // Juan's code holds quotes and an OR condition. It must be compared as plain text, both now
    // and after Ana gets a code of her own.
    insert(QStringLiteral("Paciente"),
           {{QStringLiteral("Nombre"), QStringLiteral("JUAN")},
            {QStringLiteral("Iactivo"), 1},
            {QStringLiteral("refPaciente"), QStringLiteral("R2")},
            {QStringLiteral("CodRelPaci"), QStringLiteral("X' OR '1'='1")}});
    dm->rows(QStringLiteral("UPDATE Paciente SET CodRelPaci = 'CASA' WHERE idPaciente = :p"),
             {{QStringLiteral("p"), ana}});
    EXPECT_TRUE(RelatedPatients(*dm, ana).empty()); // a quote in another code matches nothing
    const int luis = addPatient(QStringLiteral("LUIS"),
                                {{QStringLiteral("CodRelPaci"), QStringLiteral("CASA")},
                                 {QStringLiteral("refPaciente"), QStringLiteral("R3")}});
    // Ana has the code CASA as well, so a single result also shows that the patient asked about is
    // left out of her own relatives.
    const auto related = RelatedPatients(*dm, ana);
    ASSERT_EQ(related.size(), 1u);
    EXPECT_EQ(related[0].value(QStringLiteral("idPaciente")).toInt(), luis);

    const int id = lineOf(712345);
    EXPECT_TRUE(DeleteTreatmentLine(*dm, id));
    EXPECT_EQ(count(QStringLiteral("SPD")), 0);
    auto log = audit();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].value(QStringLiteral("Operacion")).toString(), QStringLiteral("BAJA"));
    // The space at the start belongs to the stored text and is part of what is compared.
    EXPECT_EQ(log[0].value(QStringLiteral("Accion")).toString(), QStringLiteral(" BORR. TRATAMIENTO"));
    // Gone already: nothing is written.
    EXPECT_FALSE(DeleteTreatmentLine(*dm, id));
    EXPECT_EQ(audit().size(), 1u);
}

TEST_F(TreatmentTest, AVersionIsStoredOnlyAfterAChange)
{
    const int id = lineOf(712345);
    // The first call stores a version because there is none yet, and the second finds the
    // treatment equal to it and stores nothing. After the edit below the same pair of results
    // repeats.
    EXPECT_TRUE(CargaCDSHistorico(*dm, ana));
    EXPECT_FALSE(CargaCDSHistorico(*dm, ana));
    TreatmentLineEditor e;
    e.fillFromRow(listRow(id), true);
    e.CargarControles();
    e.c.pos.takes[1].counter = QStringLiteral("1");
    ASSERT_TRUE(e.GuardarTratamiento(*dm));
    EXPECT_TRUE(CargaCDSHistorico(*dm, ana));
    EXPECT_FALSE(CargaCDSHistorico(*dm, ana));
}

TEST_F(TreatmentTest, TheNextLoadStartAndTheCoveringTreatment)
{
    const QDate today(2026, 3, 2);
    // Without loads the next one starts today.
    EXPECT_EQ(SiguienteRefRecarga(*dm, ana, today), today);
    addLoad(ana, {{QStringLiteral("refRecarga"), 1}, {QStringLiteral("FechaFin"), QDate(2026, 3, 7)}});
    // State 9 marks a closed day, and its end still counts here: the latest end is 14 March, so
    // the next start is the 15th. The change report treats such a load differently and does not
    // take it as the previous one.
    addLoad(ana,
            {{QStringLiteral("refRecarga"), 2},
             {QStringLiteral("FechaFin"), QDate(2026, 3, 14)},
             {QStringLiteral("Estado"), 9}});
    EXPECT_EQ(SiguienteRefRecarga(*dm, ana, today), QDate(2026, 3, 15));

    int asked = 0;
    // Builds the callback that answers the question. `yes` is captured by value because the
    // returned lambda outlives this call, and `asked` by reference so that the test can count the
    // questions. It also checks that the question names the next start, 15 March.
    const auto answer = [&asked](bool yes) {
        return [&asked, yes](const QString& q) {
            ++asked;
            EXPECT_TRUE(q.contains(QStringLiteral("15/03/2026")));
            return yes;
        };
    };
    // Ends on 14 March, the day before the next load starts, so it does not reach that load and
    // the user is asked. Answering yes makes the call return false, and answering no leaves the
    // treatment in force and returns true.
    lineOf(712345, {{QStringLiteral("Fin"), QDate(2026, 3, 14)}});
    EXPECT_FALSE(HayTratamientoVigente(*dm, ana, 712345, answer(true), today));
    EXPECT_TRUE(HayTratamientoVigente(*dm, ana, 712345, answer(false), today));
    EXPECT_EQ(asked, 2);
    lineOf(712345);
    EXPECT_TRUE(HayTratamientoVigente(*dm, ana, 712345, answer(true), today));
    EXPECT_EQ(asked, 2); // an open-ended line: no question

    // Covering medications.
    insert(QStringLiteral("MediAgru"),
           {{QStringLiteral("IDMedAgru"), QStringLiteral("G1")}, {QStringLiteral("IDAgruAgru"), QStringLiteral("GG")}});
    insert(QStringLiteral("MediAgru"),
           {{QStringLiteral("IDMedAgru"), QStringLiteral("G2")}, {QStringLiteral("IDAgruAgru"), QStringLiteral("GG")}});
    addMedication(711111, QStringLiteral("ENALAPRIL EFG"), QString(),
                  {{QStringLiteral("IDMedAgru"), QStringLiteral("G1")}});
    addMedication(722222, QStringLiteral("LISINOPRIL"), QString(),
                  {{QStringLiteral("IDMedAgru"), QStringLiteral("G2")}});
    // Brings Ana's medication into G1 afterwards, since SetUp added it without a group.
    dm->rows(QStringLiteral("UPDATE Medicamento SET IDMedAgru = 'G1' WHERE idMedicamento = 712345"));
    EXPECT_EQ(ComprobarTratamientosMedicamento(*dm, ana, 711111, QStringLiteral("G1"), 0, today), 712345);
    // With no group given there is nothing to match on, and the medication's own code comes back,
    // which is the answer for "not covered".
    EXPECT_EQ(ComprobarTratamientosMedicamento(*dm, ana, 711111, QString(), 0, today), 711111);
    EXPECT_EQ(ComprobarTratamientosMedicamento(*dm, ana, 722222, QStringLiteral("G2"), 0, today), 722222);
    // The argument before the date widens the search. With 0 the group G2 finds nothing of Ana's
    // and returns 722222; with 1 the search goes through GG to G1 and finds 712345.
    EXPECT_EQ(ComprobarTratamientosMedicamento(*dm, ana, 722222, QStringLiteral("G2"), 1, today), 712345);
    // The six-digit code covers its seven-digit code.
    const int luis = addPatient(QStringLiteral("LUIS"));
    insert(QStringLiteral("SPD"),
           {{QStringLiteral("idPaciente"), luis},
            {QStringLiteral("idMedicamento"), 654321},
            {QStringLiteral("IactTrat"), 1},
            {QStringLiteral("Inicio"), today}});
    EXPECT_EQ(ComprobarTratamientosMedicamento(*dm, luis, 6543210, QString(), 0, today), 654321);
    EXPECT_EQ(TratamientoPorCodigoSeis(*dm, luis, 6543210), 654321);
    // Dropping the last digit of 7543210 gives 754321, of which the patient has no line, so the
    // not-found value -99999 is returned. For 6543210 it gives 654321, which he has.
    EXPECT_EQ(TratamientoPorCodigoSeis(*dm, luis, 7543210), -99999);
    // Stock held as the real medication of another treatment's stock row.
    insert(QStringLiteral("Inventario"),
           {{QStringLiteral("idPaciente"), luis},
            {QStringLiteral("idMedicamento"), 654321},
            {QStringLiteral("IdMedicamentoReal"), 799999},
            {QStringLiteral("CantidadRestante"), 10}});
    EXPECT_EQ(ComprobarTratamientosMedicamento(*dm, luis, 799999, QString(), 0, today), 654321);
}

TEST_F(TreatmentTest, MovingAMedicationMovesLinesAndStockTogether)
{
    addMedication(799999, QStringLiteral("NUEVO"), QString(), {{QStringLiteral("Definido"), 0}});
    lineOf(712345);
    lineOf(712345, {{QStringLiteral("Inicio"), QDate(2026, 4, 1)}});
    for (int i = 0; i < 3; ++i)
        insert(QStringLiteral("Inventario"),
               {{QStringLiteral("idPaciente"), ana},
                {QStringLiteral("idMedicamento"), 712345},
                {QStringLiteral("IdMedicamentoReal"), 712345},
                {QStringLiteral("CantidadRestante"), 5}});
    int completed = 0;
    // A result of 0 is success here. `completed` starts at 0, so finding 799999 in it shows that
    // the callback ran and was given the new code.
    EXPECT_EQ(ComprobarDatosMedicamento(*dm, ana, 712345, 799999, [&](int m) { completed = m; }), 0);
    EXPECT_EQ(completed, 799999);
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM SPD WHERE idMedicamento = 799999")).toInt(), 2);
    // The stock rows change the medication they belong to, but IdMedicamentoReal keeps 712345,
    // because it records what is physically held.
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Inventario WHERE idMedicamento = 799999 "
                                            "AND IdMedicamentoReal = 712345"))
                  .toInt(),
              3);
}

// The change report compares the versions tied to two loads, not the live table. A test must
// therefore call loadFrom after each change to the SPD rows, or the report has nothing new to
// compare.
class TreatmentChangesTest : public TreatmentTest {
protected:
    // A load made now from the treatment as it stands.
    int loadFrom(const QDateTime& made, int estado = 0)
    {
        // The order is needed: the version is stored first if the treatment has changed, then the
        // load is added, and last the version is tied to the load's key, which does not exist
        // before that.
        CargaCDSHistorico(*dm, ana);
        const int id = addLoad(ana, {{QStringLiteral("FechaRealizado"), made}, {QStringLiteral("Estado"), estado}});
        UPDSPDHISTCarga(*dm, ana, id);
        return id;
    }
    // Reduces the report to one text a row, the code and the first line of the description, as in
    // "712345 OTROS CAMBIOS". The lines after the first hold the details and would make the
    // comparisons brittle.
    QStringList changes(int load)
    {
        MemTable t;
        DiferenciasRecargaAnterior(*dm, load, t);
        QStringList out;
        for (int r = 0; r < t.rowCount(); ++r)
            out << t.value(r, QStringLiteral("idmedicamento")).toString() + u' '
                    + t.value(r, QStringLiteral("Desccambio")).toString().section(QStringLiteral("\r\n"), 0, 0);
        return out;
    }
};

TEST_F(TreatmentChangesTest, ChangesBetweenTheVersionsOfTwoLoads)
{
    const int a = lineOf(712345, {{QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:1")}});
    const int b = lineOf(654321);
    const int first = loadFrom(QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
    EXPECT_TRUE(changes(first).isEmpty()); // a first load

    dm->rows(QStringLiteral("UPDATE SPD SET Dosis = '1-0-1-0:1' WHERE id = :id"), {{QStringLiteral("id"), a}});
    const int second = loadFrom(QDateTime(QDate(2026, 3, 8), QTime(10, 0)));
    // Read in full, without changes(), because the detail after the first line matters here: it
    // must contain the earlier posology in words.
    MemTable t;
    DiferenciasRecargaAnterior(*dm, second, t);
    ASSERT_EQ(t.rowCount(), 1);
    const QString desc = t.value(0, QStringLiteral("Desccambio")).toString();
    EXPECT_TRUE(desc.startsWith(QStringLiteral("CAMBIO POSOLOGIA\r\n")));
    // The two texts break lines differently: the description uses CR LF and TextoPosologia LF CR,
    // so its first line is cut at that other order.
    EXPECT_TRUE(desc.contains(TextoPosologia(QStringLiteral("1-0-0-0:1"), 0).section(QStringLiteral("\n\r"), 0, 0)));

    // Label only; one deleted and one added.
    dm->rows(QStringLiteral("UPDATE SPD SET DosisEtiqueta = 'OTRA' WHERE id = :id"), {{QStringLiteral("id"), a}});
    dm->rows(QStringLiteral("DELETE FROM SPD WHERE id = :id"), {{QStringLiteral("id"), b}});
    // The same medicine as the deleted line, but a new row. The report must give both a NUEVO and
    // a BORRADO for 654321, so lines are told apart by their own key and not by medicine alone.
    lineOf(654321);
    // A closed day between them is not the previous load.
    loadFrom(QDateTime(QDate(2026, 3, 9), QTime(9, 0)), 9);
    const int third = loadFrom(QDateTime(QDate(2026, 3, 15), QTime(10, 0)));
    const QStringList c = changes(third);
    EXPECT_TRUE(c.contains(QStringLiteral("712345 OTROS CAMBIOS"))) << c.join(u'|').toStdString();
    EXPECT_TRUE(c.contains(QStringLiteral("654321 NUEVO"))) << c.join(u'|').toStdString();
    EXPECT_TRUE(c.contains(QStringLiteral("654321 BORRADO"))) << c.join(u'|').toStdString();
    EXPECT_EQ(c.size(), 3);
}

// A line whose medicine a console once stored under its seven-digit national
// code, later set to the catalogue's six digits: the same line of the same
// medicine, changed in nothing the pharmacist reads, is neither deleted nor new.
TEST_F(TreatmentChangesTest, ALineKeepsItsMedicineWhicheverFormOfItsCodeAVersionHolds)
{
    // Builds the seven-digit form by putting the check digit after the six digits: 712345 * 10 +
    // d.
    const int siete = 712345 * 10 + DigitoControl6(712345).value_or(0);
    addMedication(siete, QStringLiteral("ENALAPRIL"), QString(), {{QStringLiteral("SPD"), 1}});
    const int line = lineOf(siete);
    const int first = loadFrom(QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
    dm->rows(QStringLiteral("UPDATE SPD SET idMedicamento = 712345 WHERE id = :id"), {{QStringLiteral("id"), line}});
    const int second = loadFrom(QDateTime(QDate(2026, 3, 8), QTime(10, 0)));
    // Makes sure that two different versions are compared; with one shared version the empty
    // report below would prove nothing.
    ASSERT_NE(VersionTratamientoDeRecarga(*dm, first), VersionTratamientoDeRecarga(*dm, second));
    EXPECT_EQ(changes(second), QStringList()) << changes(second).join(u'|').toStdString();

    // Another medicine is another line.
    dm->rows(QStringLiteral("UPDATE SPD SET idMedicamento = 654321 WHERE id = :id"), {{QStringLiteral("id"), line}});
    const int third = loadFrom(QDateTime(QDate(2026, 3, 15), QTime(10, 0)));
    // The order is part of the check, new before deleted. The deleted line is named by the code
    // that the earlier version held.
    EXPECT_EQ(changes(third), (QStringList{QStringLiteral("654321 NUEVO"), QStringLiteral("712345 BORRADO")}));
}

// A catalogue typed by hand holds the six digits (712345) alone, while a
// version holds the pack's seven-digit national code of the same medicine
// (a line a console stored): the change report joins that line to its
// medicine, so a change of dates is "CAMBIO FECHAS", not a line "NUEVO"
// beside one that vanished; a version holding only the national code is
// reported with the medicine's name.
TEST_F(TreatmentChangesTest, AVersionHoldingTheNationalCodeIsJoinedToTheSixDigitMedicine)
{
    // This time the seven-digit code is not added to the catalogue, so the medicine can be found
    // only through its six digits.
    const int siete = 712345 * 10 + DigitoControl6(712345).value_or(0);
    const int line = lineOf(siete);
    const int first = loadFrom(QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
    // The code and the end date change in one step, so the report must see through the first and
    // still notice the second.
    dm->rows(QStringLiteral("UPDATE SPD SET idMedicamento = 712345, Fin = :f WHERE id = :id"),
             {{QStringLiteral("id"), line}, {QStringLiteral("f"), QDate(2026, 6, 30)}});
    const int second = loadFrom(QDateTime(QDate(2026, 3, 8), QTime(10, 0)));
    EXPECT_EQ(changes(second), QStringList{QStringLiteral("712345 CAMBIO FECHAS")})
        << changes(second).join(u'|').toStdString();

    // The other way round: the later version holds the national code.
    dm->rows(QStringLiteral("UPDATE SPD SET idMedicamento = :m, Fin = NULL WHERE id = :id"),
             {{QStringLiteral("id"), line}, {QStringLiteral("m"), siete}});
    const int third = loadFrom(QDateTime(QDate(2026, 3, 15), QTime(10, 0)));
    MemTable t;
    DiferenciasRecargaAnterior(*dm, third, t);
    ASSERT_EQ(t.rowCount(), 1);
    // The code is reported as the later version holds it, with seven digits, while the name and
    // the blister flag checked below come from the six-digit catalogue entry.
    EXPECT_EQ(t.value(0, QStringLiteral("idmedicamento")).toInt(), siete);
    EXPECT_TRUE(t.value(0, QStringLiteral("Desccambio")).toString().startsWith(QStringLiteral("CAMBIO FECHAS")));
    EXPECT_EQ(t.value(0, QStringLiteral("Medicamento")).toString(), QStringLiteral("ENALAPRIL 20 MG 28 COMP"));
    EXPECT_TRUE(t.value(0, QStringLiteral("SPD")).toBool());
    EXPECT_EQ(first == second, false);
}

TEST_F(TreatmentChangesTest, AVersionKeptAtMidnightCountsForTheWholeDay)
{
    lineOf(712345);
    CargaCDSHistorico(*dm, ana);
    // No condition is needed, since the single line has had one version stored. It is marked as
    // kept at midnight, with no time of day.
    dm->rows(QStringLiteral("UPDATE SPDHIST SET Iucarga = 1, Fecultcarga = '2026-03-01T00:00:00'"));
    // 18:30 is later than the kept time but on the same day, so version 1 is found. One second
    // into the next day the answer is -1: the day decides, and the version is not carried over.
    const int load = addLoad(ana, {{QStringLiteral("FechaRealizado"), QDateTime(QDate(2026, 3, 1), QTime(18, 30))}});
    EXPECT_EQ(VersionTratamientoDeRecarga(*dm, load), 1);
    const int next = addLoad(ana, {{QStringLiteral("FechaRealizado"), QDateTime(QDate(2026, 3, 2), QTime(0, 0, 1))}});
    EXPECT_EQ(VersionTratamientoDeRecarga(*dm, next), -1);
}

// The other workstation of the two-program treatment tests: a program of
// its own on the same program folder opens line `args[1]` of patient
// `args[2]` in the line editor and, as `args[0]` says, types notes and
// saves, sets an end date and saves, or deletes the line.
TEST(TreatmentPeer, Run)
{
    // The role is set only when another test starts this program as the second workstation; in an
    // ordinary run the test has nothing to do.
    if (peerRole().isEmpty())
        GTEST_SKIP() << "run by the two-program tests only";
    const QStringList args = peerArguments();
    // Set before the database is opened and cleared after the inner block, so the override is in
    // force for as long as `other` exists.
    setExecutableNameOverride(QStringLiteral("Qorv"));
    {
        TDM other;
        ASSERT_EQ(other.Open(), OpenStatus::Opened);
        ASSERT_TRUE(other.Usuario_CheckLogin(QStringLiteral("farma"), QString()));
        const int id = args.value(1).toInt();
        if (args.value(0) == QLatin1String("delete")) {
            EXPECT_TRUE(DeleteTreatmentLine(other, id));
        } else {
            TreatmentLineEditor e;
            for (const QVariantMap& r : TreatmentRows(other, args.value(2).toInt()))
                if (r.value(QStringLiteral("id")).toInt() == id)
                    e.fillFromRow(r, true);
            // An editor that was never filled does not have this id, so this stops the run if the
            // line was not in the patient's list, before anything is saved.
            ASSERT_EQ(e.idSPD, id);
            e.CargarControles();
            if (args.value(0) == QLatin1String("notes"))
                e.c.notas = QStringLiteral("TOMAR CON COMIDA");
            else
                e.c.fin = QDate(2026, 6, 30);
            QString why;
            EXPECT_TRUE(e.GuardarTratamiento(other, &why)) << why.toStdString();
        }
    }
    setExecutableNameOverride(QString());
}

// The patient pseudonymised at another workstation while this one has a
// treatment line of it open: neither a new line nor a change of a stored one
// is written, checked inside the write, and the editor is told as for a
// patient deleted outright (the dialog then closes, as for a line gone).
TEST_F(TreatmentTest, ALineForAPatientPseudonymisedElsewhereMeanwhileIsNotWritten)
{
    const int stored = lineOf(712345, {{QStringLiteral("Notas"), QStringLiteral("TOMAR CON COMIDA")}});
    // Holds functions rather than ready editors, so that each one is opened inside the loop, while
    // the patient is still active.
    struct Case {
        const char* what;
        std::function<TreatmentLineEditor()> editor;
    };
    const Case cases[] = {
        {"a new line",
         [&] {
             TreatmentLineEditor e = newLine(654321, false);
             e.c.pos.takes[0].counter = QStringLiteral("1");
             e.c.pos.daily = 1;
             e.c.pos.Dnum = QStringLiteral("1");
             e.c.cantidad = QStringLiteral("30");
             return e;
         }},
        {"a stored line changed",
         [&] {
             TreatmentLineEditor e;
             e.fillFromRow(listRow(stored), true);
             e.CargarControles();
             e.c.notas = QStringLiteral("MIS NOTAS");
             return e;
         }},
    };
    OtherWorkstation other;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pass before left the patient pseudonymised, so she is made active again before the
        // next editor is opened.
        runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET Iactivo = 1 WHERE idPaciente = :p"),
                 {{QStringLiteral("p"), ana}});
        TreatmentLineEditor e = c.editor();
        // Valid before the other workstation acts, so the refusal that follows must come from the
        // write and not from these checks.
        ASSERT_FALSE(e.ValidarDatos().has_value());
        const std::size_t logged = audit().size();
        QString why;
        {
            // The hook runs when the next transaction begins on this connection, which places the
            // other workstation's change after the editor was opened and validated but before its
            // write. fired() then confirms that the moment was really reached.
            AtNextBegin meanwhile(dm->mainDb(), [&] {
                other.exec(
                    QStringLiteral("UPDATE Paciente SET Iactivo = 2, Nombre = 'XXXXXXX XXXXXXX' WHERE idPaciente = :p"),
                    {{QStringLiteral("p"), ana}});
            });
            EXPECT_FALSE(e.GuardarTratamiento(*dm, &why));
            EXPECT_TRUE(meanwhile.fired());
        }
        EXPECT_EQ(e.cambiadaFuera, TreatmentLineEditor::CambioFuera::Borrada);
        EXPECT_TRUE(why.contains(QStringLiteral("ELIMINADO EN OTRO PUESTO"))) << why.toStdString();
        // Still one line in both cases: the new one was not inserted and the stored one remains.
        EXPECT_EQ(count(QStringLiteral("SPD")), 1);
        EXPECT_EQ(spdRow(stored).value(QStringLiteral("Notas")).toString(), QStringLiteral("TOMAR CON COMIDA"));
        EXPECT_EQ(audit().size(), logged);
    }
}

// Two workstations with one treatment line open. A save never loses
// another's save (B's end date over A's notes), a viewer's ACEPTAR writes
// nothing, and a line deleted elsewhere is not created again when the
// editor that still shows it saves (a stopped medication loaded again).
// The editor that is refused is told, and shows the line as it now stands.
TEST_F(TreatmentTest, ALineChangedOrDeletedAtAnotherWorkstationIsNeitherOverwrittenNorRecreated)
{
    const int id = lineOf(712345, {{QStringLiteral("Cantidad"), 20.0}});
    // Runs the second program on this line and waits for its result, passing the action, the line
    // and the patient in the order in which the peer reads them. Its output is kept so that a
    // failure there can be read here.
    const auto otherWorkstation = [&](const char* what) {
        QString said;
        EXPECT_TRUE(runPeer(QStringLiteral("TreatmentPeer.Run"), QStringLiteral("editor"),
                            {QLatin1String(what), QString::number(id), QString::number(ana)}, &said))
            << said.toStdString();
    };
    // The editor holds the line as it stood at the moment of this call. What counts in the cases
    // below is whether it was opened before or after the other workstation's save.
    const auto opened = [&] {
        TreatmentLineEditor e;
        e.fillFromRow(listRow(id), true);
        e.CargarControles();
        return e;
    };

    // A viewer's ACEPTAR after another's save: nothing written, nothing logged.
    {
        TreatmentLineEditor viewer = opened();
        otherWorkstation("notes");
        const std::size_t logged = audit().size();
        QString why;
        EXPECT_TRUE(viewer.GuardarTratamiento(*dm, &why)) << why.toStdString();
        EXPECT_EQ(spdRow(id).value(QStringLiteral("Notas")).toString(), QStringLiteral("TOMAR CON COMIDA"));
        EXPECT_EQ(audit().size(), logged);
    }

    // A change over a line saved elsewhere since it was read: refused, said,
    // and the editor shows the other's save.
    {
        TreatmentLineEditor a = opened();
        otherWorkstation("end");
        // The other workstation changed the end date and this editor the notes, yet the save is
        // refused: the comparison is made for the line, not just for the field being changed.
        a.c.notas = QStringLiteral("MIS NOTAS");
        QString why;
        EXPECT_FALSE(a.GuardarTratamiento(*dm, &why));
        EXPECT_EQ(a.cambiadaFuera, TreatmentLineEditor::CambioFuera::Cambiada);
        EXPECT_TRUE(why.contains(QStringLiteral("OTRO PUESTO"))) << why.toStdString();
        const QVariantMap row = spdRow(id);
        EXPECT_EQ(dbToDate(row.value(QStringLiteral("Fin"))), QDate(2026, 6, 30));
        EXPECT_EQ(row.value(QStringLiteral("Notas")).toString(), QStringLiteral("TOMAR CON COMIDA"));
        // Reloading replaces the controls with the stored line, so the typed MIS NOTAS is dropped
        // and must be entered again. From then on the editor compares against the new state and
        // its save is accepted.
        ASSERT_TRUE(a.RecargarLinea(*dm));
        EXPECT_EQ(a.c.fin, QDate(2026, 6, 30));
        EXPECT_EQ(a.c.notas, QStringLiteral("TOMAR CON COMIDA"));
        // Done again over what it now shows, only the notes are written.
        a.c.notas = QStringLiteral("MIS NOTAS");
        ASSERT_TRUE(a.GuardarTratamiento(*dm, &why)) << why.toStdString();
        EXPECT_EQ(spdRow(id).value(QStringLiteral("Notas")).toString(), QStringLiteral("MIS NOTAS"));
        EXPECT_EQ(dbToDate(spdRow(id).value(QStringLiteral("Fin"))), QDate(2026, 6, 30));
    }

    // The stock counter a load moves meanwhile is not put back by a save of
    // other fields.
    {
        TreatmentLineEditor a = opened();
        OtherWorkstation load;
        // The editor still shows 20 while the table now has 13. A changed quantity does not count
        // as a conflict, and since the user did not touch that field it is left out of the write,
        // so 13 survives.
        load.exec(QStringLiteral("UPDATE SPD SET Cantidad = 13 WHERE id = :id"), {{QStringLiteral("id"), id}});
        a.c.medico = QStringLiteral("DRA. GIL");
        QString why;
        ASSERT_TRUE(a.GuardarTratamiento(*dm, &why)) << why.toStdString();
        EXPECT_EQ(spdRow(id).value(QStringLiteral("Cantidad")).toDouble(), 13.0);
        EXPECT_EQ(spdRow(id).value(QStringLiteral("Medico")).toString(), QStringLiteral("DRA. GIL"));
    }

    // Deleted elsewhere: not brought back, by a change or by a mere ACEPTAR.
    TreatmentLineEditor a = opened();
    // Both are opened before the deletion, one to be edited and one left as it is, because an
    // unchanged save must notice the missing line as well.
    TreatmentLineEditor viewer = opened();
    otherWorkstation("delete");
    a.c.notas = QStringLiteral("OTRAS NOTAS");
    // Pointers, so that the editors themselves are saved and their cambiadaFuera is read
    // afterwards, not that of copies.
    for (TreatmentLineEditor* e : {&a, &viewer}) {
        QString why;
        EXPECT_FALSE(e->GuardarTratamiento(*dm, &why));
        EXPECT_EQ(e->cambiadaFuera, TreatmentLineEditor::CambioFuera::Borrada);
        EXPECT_TRUE(why.contains(QStringLiteral("BORRADO EN OTRO PUESTO"))) << why.toStdString();
        // There is no row left to reload, so false is returned, unlike after a mere change.
        EXPECT_FALSE(e->RecargarLinea(*dm));
    }
    EXPECT_EQ(count(QStringLiteral("SPD")), 0);
}

} // namespace
} // namespace qorv::test
