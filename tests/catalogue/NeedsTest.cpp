// The needs screen's work on a database from the real schema: which
// patients a category lists, what the hand-out checks refuse, boxes handed
// out over two patients with their lot, expiry and access-log rows in one
// transaction (and nothing at all when a write fails), the list of what was
// handed out since a date, and the lists it prints.
#include "TestDataDir.h"
#include "base/db/Database.h"
#include "catalogue/Needs.h"
#include "data/LoadPlanning.h"
#include "data/Lopd.h"
#include "data/LotsUsed.h"
#include "support/data/DataFixture.h"

#include <QFile>

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// The fixture gives each test its own controller over a small home: ANA and LUIS in category 5,
// each taking medication 10 twice a day with no stock. Medications 10, 11 and 13 share group G1,
// while 12 has no group. The tests change one thing at a time from there, so a change in these
// rows moves the expected box counts, owners and golden tables.
class NeedsTest : public DataModuleTest {
protected:
    // The date handed to the controllers as today, so expiry checks and plans do not depend on the
    // clock of the machine. 14 December 2026 is a Monday, and the start dates typed as 14/12/2026
    // are this same day.
    const QDate monday{2026, 12, 14};

    void SetUp() override
    {
        DataModuleTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so without this
        // check the inserts below would run on a database that was not prepared.
        if (HasFatalFailure())
            return;
        // The group row comes before the medications that refer to it by G1. Sharing G1 is what
        // lets a pack of 11 be handed out for a treatment with 10.
        insert(QStringLiteral("MediAgru"),
               {{QStringLiteral("IDMedAgru"), QStringLiteral("G1")},
                {QStringLiteral("DescGAgru"), QStringLiteral("OMEPRAZOL 20 MG")},
                {QStringLiteral("IDAgruAgru"), QStringLiteral("GG1")},
                {QStringLiteral("DescAgruAgru"), QStringLiteral("OMEPRAZOL")}});
        const QVariantMap comun{{QStringLiteral("SPD"), true},
                                {QStringLiteral("Unidades"), 28},
                                {QStringLiteral("Definido"), true},
                                {QStringLiteral("IDMedAgru"), QStringLiteral("G1")}};
        addMedication(10, QStringLiteral("OMEPRAZOL"), QStringLiteral("20 MG 28 CAPSULAS"), comun);
        addMedication(11, QStringLiteral("OMEPRAZOL GENERICO"), QStringLiteral("20 MG 28 CAPSULAS"), comun);
        // ENALAPRIL carries no IDMedAgru, which makes it the pack refused as being of another
        // group when the missing medication is 10.
        addMedication(
            12, QStringLiteral("ENALAPRIL"), QStringLiteral("5 MG"),
            {{QStringLiteral("SPD"), true}, {QStringLiteral("Unidades"), 60}, {QStringLiteral("Definido"), true}});
        QVariantMap sinUnidades = comun;
        // Medication 13 stays in G1 but holds 0 units per box, so it gets past the group check and
        // reaches the refusal tested for a box size of zero.
        sinUnidades.insert(QStringLiteral("Unidades"), 0);
        addMedication(13, QStringLiteral("OMEPRAZOL GRANEL"), QStringLiteral("20 MG"), sinUnidades);
        dm->CategoriasAdd(5, QStringLiteral("RESIDENCIA SOL"));
        dm->CategoriasAdd(6, QStringLiteral("PLANTA 2"));
        ana = patient(QStringLiteral("ANA"), QStringLiteral("R1"), 5);
        luis = patient(QStringLiteral("LUIS"), QStringLiteral("R2"), 5);
        addUser(QStringLiteral("FARMACEUTICA"), QStringLiteral("farma"), 1);
        // The hand-out's access-log rows are expected to carry the name farma, so the login has to
        // succeed before a test writes anything.
        ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
        // Two capsules a day for four weeks: 56 units, two boxes of 28 each.
        for (int p : {ana, luis})
            line(p, 10, QStringLiteral("1-1-0-0:D:D:1"));
    }

    // The category is a QVariant so that a test can pass a null one for a patient without
    // category. Passing 0 as the last argument makes an inactive patient, which the lists leave
    // out.
    int patient(const QString& nombre, const QString& ref, const QVariant& categoria, int activo = 1)
    {
        return addPatient(nombre,
                          {{QStringLiteral("RefPaciente"), ref},
                           {QStringLiteral("CodCategoria"), categoria},
                           {QStringLiteral("IConInven"), 1},
                           {QStringLiteral("Iactivo"), activo}});
    }

    // Adds a treatment line. Cantidad starts at 0 because it is the line's summary of the stock
    // held, which a hand-out has to bring up to date. The start date lies well before the test's
    // Monday, so the line already runs when the plan begins.
    void line(int p, int med, const QString& dosis)
    {
        insert(QStringLiteral("SPD"),
               {{QStringLiteral("idPaciente"), p},
                {QStringLiteral("idMedicamento"), med},
                {QStringLiteral("Dosis"), dosis},
                {QStringLiteral("DosisS1"), dosis},
                {QStringLiteral("Cantidad"), 0.0},
                {QStringLiteral("Inicio"), QDate(2026, 1, 1)},
                {QStringLiteral("IactTrat"), 1}});
    }

    // With iDatMedOb at 1 a hand-out without lot or expiry is refused; with 0 the missing values
    // are replaced by fixed marks.
    NeedsSettings settings(int iDatMedOb = 1) const
    {
        NeedsSettings s;
        s.gestionarInventario = true;
        s.iDatMedOb = iDatMedOb;
        s.modoTodo = true;
        return s;
    }

    // The screen after "CALCULAR" on the category's patients, the missing
    // medication chosen and a received pack typed in.
    std::unique_ptr<NeedsController> computed(int iDatMedOb = 1)
    {
        // The order matters: abrir loads the patients unselected, seleccionarTodos marks them, and
        // calcular then works on the marked ones and chooses the first missing medication. The
        // inputs are filled last, for that chosen medication.
        auto c = std::make_unique<NeedsController>(*dm, settings(iDatMedOb), monday);
        c->abrir();
        c->seleccionarTodos(true);
        // EXPECT is used because the fatal ASSERT macros cannot appear in a function that returns
        // a value.
        EXPECT_TRUE(c->calcular(QStringLiteral("4"), QStringLiteral("14/12/2026")).ok);
        // The pack received is the generic 11, not the prescribed 10, and 3 boxes are one fewer
        // than the 4 missing. The tests can thus tell the treatment's medication from the real one
        // and see what happens when boxes run short.
        c->reparto.codigoR = QStringLiteral("11");
        c->reparto.lote = QStringLiteral("L77");
        c->reparto.caducidad = QDate(2028, 5, 31);
        c->reparto.cajas = QStringLiteral("3");
        return c;
    }

    // Turns a category code into its position in the list, since cargarPacientes takes a position.
    // Gives -2 when the code is not listed, a value that no position can have.
    int categoryIndex(const NeedsController& c, int code)
    {
        for (int i = 0; i < c.categorias().size(); ++i)
            if (c.categorias().at(i).CODIGO == code)
                return i;
        return -2;
    }

    // Keeps the rows in table order, so comparing the result checks the sorting as well as who is
    // listed.
    QStringList refs(const MemTable& t)
    {
        QStringList out;
        for (int i = 0; i < t.rowCount(); ++i)
            out << t.value(i, QStringLiteral("RefPaciente")).toString();
        return out;
    }

    // Row ids of the two patients, set in SetUp. The tests compare against them instead of
    // assuming which ids the database gives out.
    int ana = 0, luis = 0;
};

// Three patients are added to the two of the fixture: EVA without category, PEPE inactive in
// category 5 and JUAN in category 6. PEPE's R4 must be missing both from the full list and from
// that of his category.
TEST_F(NeedsTest, CategoriesListTheirActivePatients)
{
    patient(QStringLiteral("EVA"), QStringLiteral("R3"), QVariant());
    patient(QStringLiteral("PEPE"), QStringLiteral("R4"), 5, 0);
    patient(QStringLiteral("JUAN"), QStringLiteral("R5"), 6);
    NeedsController c(*dm, settings(), monday);
    c.abrir();
    EXPECT_EQ(refs(c.pacientes), (QStringList{"R1", "R2", "R3", "R5"})) << "no category chosen: every active patient";
    // Checks that position 0 really is the entry for code 0 before it is used below as the entry
    // for patients without a category.
    ASSERT_EQ(c.categorias().first().CODIGO, 0);
    c.cargarPacientes(0);
    EXPECT_EQ(refs(c.pacientes), (QStringList{"R3"})) << "SIN CATEGORIA ASIGNADA: patients without one";
    // A patient without category shows a single blank here, not an empty or null text.
    EXPECT_EQ(c.pacientes.value(0, QStringLiteral("Categoria")).toString(), QStringLiteral(" "));
    c.cargarPacientes(categoryIndex(c, 5));
    EXPECT_EQ(refs(c.pacientes), (QStringList{"R1", "R2"}));
    EXPECT_EQ(c.pacientes.value(0, QStringLiteral("Categoria")).toString(), QStringLiteral("RESIDENCIA SOL"));
    // Loading a list leaves its patients unmarked, so a calculation right after it has nobody to
    // work on.
    EXPECT_FALSE(c.pacientes.value(0, QStringLiteral("Selected")).toBool());
}

// abrir marks nobody, so the calculation succeeds with empty tables and the result sections stay
// hidden. Having no patients is not an error, whereas a bad date or number of weeks is.
TEST_F(NeedsTest, NothingSelectedComputesNothing)
{
    NeedsController c(*dm, settings(), monday);
    c.abrir();
    ASSERT_TRUE(c.calcular(QStringLiteral("4"), QString()).ok);
    for (const MemTable* t : {&c.carga, &c.pedir, &c.medicamentos, &c.medicamentosNecesitan, &c.mediPaciente})
        EXPECT_EQ(t->rowCount(), 0) << t->name().toStdString();
    EXPECT_FALSE(c.lcargaVisible);
    EXPECT_FALSE(c.lfaltaVisible);
    EXPECT_FALSE(c.limprimirVisible);

    // 31 February has the right format but does not exist, so it is refused and the focus goes to
    // the start date. The next call has no such date and fails on the weeks instead.
    EXPECT_EQ(c.calcular(QStringLiteral("4"), QStringLiteral("31/02/2026")).focus, NeedsField::FInicio);
    EXPECT_EQ(c.calcular(QStringLiteral("x"), QString()).focus, NeedsField::NSem);
}

// Follows one hand-out through what it touches. ANA and LUIS miss 2 boxes each and 3 arrive, so
// ANA, first in the list, gets both of hers and LUIS the one left over. Stock rows, treatment
// lines, the distribution list, the access log and the recomputed need are then checked against
// that split.
TEST_F(NeedsTest, ThreeBoxesOverTwoPatientsWithLotExpiryAndAccessLog)
{
    auto c = computed();
    // Reports each planning problem with its reason, which says more than the row counts that
    // would fail further down.
    for (const PlanProblem& p : c->problemas)
        ADD_FAILURE() << p.medicamento.toStdString() << ": " << p.reason.toStdString();
    ASSERT_EQ(c->medicamentos.rowCount(), 1);
    EXPECT_EQ(c->reparto.codigo, QStringLiteral("10")) << "the first missing medication is chosen";
    // Each patient needs 56 units in four weeks, so together 112 units, or 4 boxes of 28.
    EXPECT_DOUBLE_EQ(c->medicamentos.value(0, QStringLiteral("Cajas")).toDouble(), 4.0);
    ASSERT_EQ(refs(c->mediPaciente), (QStringList{"R1", "R2"}));
    EXPECT_TRUE(c->lcargaVisible && c->lfaltaVisible && c->label20Visible && c->limprimirVisible);
    // Counted just before the hand-out, so that rows written earlier, by the login for instance,
    // do not disturb the check on the new ones.
    const int logBefore = count(QStringLiteral("LOPD_Auditoria"));

    const NeedsCheck r = c->repartir();
    ASSERT_TRUE(r.ok) << r.message.toStdString();

    const auto rows = dm->rows(
        QStringLiteral("SELECT idPaciente, idMedicamento, IdMedicamentoReal, Lote, Caducidad, "
                       "CantidadRestante, TipoAsignacion FROM Inventario ORDER BY idInventario"));
    ASSERT_EQ(rows.size(), 3u);
    // One stock row is written per box, not per patient, in the order the boxes were dealt: two
    // for ANA, then one for LUIS.
    const int owners[] = {ana, ana, luis};
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].value(QStringLiteral("idPaciente")).toInt(), owners[i]);
        // idMedicamento keeps the medication of the treatment, 10, while IdMedicamentoReal records
        // the one in the box, 11. Mixing them up would detach the stock from its treatment line.
        EXPECT_EQ(rows[i].value(QStringLiteral("idMedicamento")).toInt(), 10);
        EXPECT_EQ(rows[i].value(QStringLiteral("IdMedicamentoReal")).toInt(), 11);
        EXPECT_EQ(rows[i].value(QStringLiteral("Lote")).toString(), QStringLiteral("L77"));
        EXPECT_EQ(dbToDate(rows[i].value(QStringLiteral("Caducidad"))), QDate(2028, 5, 31));
        EXPECT_DOUBLE_EQ(rows[i].value(QStringLiteral("CantidadRestante")).toDouble(), 28.0);
        // 1 marks a box handed out from this screen; a pack taken in carries 0. The list of what
        // was handed out relies on this difference.
        EXPECT_EQ(rows[i].value(QStringLiteral("TipoAsignacion")).toInt(), 1);
    }
    // The treatment lines show the stock now held.
    EXPECT_DOUBLE_EQ(
        dm->fgleerdato(QStringLiteral("SELECT Cantidad FROM SPD WHERE idPaciente = :p"), {{QStringLiteral("p"), ana}})
            .toDouble(),
        56.0);
    EXPECT_EQ(
        dm->fgleerdato(QStringLiteral("SELECT Lote FROM SPD WHERE idPaciente = :p"), {{QStringLiteral("p"), luis}})
            .toString(),
        QStringLiteral("L77"));

    // Unlike the stock table, this list joins the boxes of a patient: ANA's two boxes make one row
    // with Cajas at 2.
    ASSERT_EQ(c->invenReparto.rowCount(), 2);
    EXPECT_EQ(c->invenReparto.value(0, QStringLiteral("RefPaciente")).toString(), QStringLiteral("R1"));
    EXPECT_EQ(c->invenReparto.value(0, QStringLiteral("Cajas")).toInt(), 2);
    EXPECT_EQ(c->invenReparto.value(1, QStringLiteral("Cajas")).toInt(), 1);
    EXPECT_EQ(c->invenReparto.value(1, QStringLiteral("MedicamentoR")).toString(),
              QStringLiteral("OMEPRAZOL GENERICO 20 MG 28 CAPSULAS"));

    const auto log = dm->rows(
        QStringLiteral("SELECT refPaciente, Operacion, Username FROM LOPD_Auditoria ORDER BY rowid"));
    // The size is fatal because the rows below are read by position; the first new one stands at
    // index logBefore. ANA's two boxes give a single log row.
    ASSERT_EQ(int(log.size()), logBefore + 2) << "one access-log row per patient served";
    // The log's refPaciente holds the patient's row id as text, not a reference such as R1.
    EXPECT_EQ(log[size_t(logBefore)].value(QStringLiteral("refPaciente")).toString(), QString::number(ana));
    EXPECT_EQ(log[size_t(logBefore)].value(QStringLiteral("Operacion")).toString(), OperacionTexto(eAlta));
    EXPECT_EQ(log.back().value(QStringLiteral("Username")).toString(), QStringLiteral("farma"));

    // Recomputed: ANA's need is covered, LUIS still misses one box.
    EXPECT_TRUE(c->reparto.codigoR.isEmpty()) << "the distribution inputs are cleared";
    ASSERT_EQ(c->medicamentos.rowCount(), 1);
    // LUIS needs 56 units and now holds 28, so the 28 still missing make one box.
    EXPECT_DOUBLE_EQ(c->medicamentos.value(0, QStringLiteral("Cajas")).toDouble(), 1.0);
    EXPECT_EQ(refs(c->mediPaciente), (QStringList{"R2"}));
}

// Starts each case from inputs that would be accepted and spoils one of them, so the message and
// the focus can only come from that change. A refusal must leave the stock empty and both patients
// still listed as missing boxes.
TEST_F(NeedsTest, HandOutChecksRefuseBeforeWritingAnything)
{
    // what names the case in a failure, change spoils the inputs, and message and focus are what
    // the screen must answer. The change gets today's date so that the expiry case can be set
    // relative to it.
    struct Case {
        const char* what;
        std::function<void(RepartoInput&, const QDate& today)> change;
        const char* message;
        NeedsField focus;
    };
    // Boxes must be a whole number above zero, so 0, -2, abc and 1,5 share one message while an
    // empty field has its own. An expiry of 13/12/2026 is refused because today is the 14th. Code
    // 999 does not exist; code 12 does, but outside group G1.
    const std::vector<Case> cases = {
        {"no boxes", [](RepartoInput& r, const QDate&) { r.cajas.clear(); },
         "INTRODUCIR CAJAS DE MEDICAMENTOS A REPARTIR", NeedsField::Cajas},
        {"0 boxes", [](RepartoInput& r, const QDate&) { r.cajas = QStringLiteral("0"); },
         "CANTIDAD DE CAJAS A REPARTIR INCORRECTA", NeedsField::Cajas},
        {"abc boxes", [](RepartoInput& r, const QDate&) { r.cajas = QStringLiteral("abc"); },
         "CANTIDAD DE CAJAS A REPARTIR INCORRECTA", NeedsField::Cajas},
        {"negative boxes", [](RepartoInput& r, const QDate&) { r.cajas = QStringLiteral("-2"); },
         "CANTIDAD DE CAJAS A REPARTIR INCORRECTA", NeedsField::Cajas},
        {"part of a box", [](RepartoInput& r, const QDate&) { r.cajas = QStringLiteral("1,5"); },
         "CANTIDAD DE CAJAS A REPARTIR INCORRECTA", NeedsField::Cajas},
        {"no lot", [](RepartoInput& r, const QDate&) { r.lote.clear(); }, "Obligatorio introducir LOTE medicamento",
         NeedsField::Lote},
        {"no expiry", [](RepartoInput& r, const QDate&) { r.caducidad = QDate(); },
         "Obligatorio introducir CADUCIDAD medicamento", NeedsField::Caducidad},
        {"expired yesterday", [](RepartoInput& r, const QDate& d) { r.caducidad = d.addDays(-1); },
         "El medicamento se encuentra caducado", NeedsField::Caducidad},
        {"unknown medication", [](RepartoInput& r, const QDate&) { r.codigoR = QStringLiteral("999"); },
         "MEDICAMENTO INEXITENTE", NeedsField::CodigoR},
        {"another group", [](RepartoInput& r, const QDate&) { r.codigoR = QStringLiteral("12"); },
         "EL MEDICAMENTO NO ES DEL MISMO GRUPO HOMOGENEO", NeedsField::CodigoR},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A new controller for each case, so that a spoiled input does not carry over to the next
        // one.
        auto c = computed();
        k.change(c->reparto, monday);
        const NeedsCheck r = c->repartir();
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, QString::fromUtf8(k.message));
        EXPECT_EQ(r.focus, k.focus);
        EXPECT_EQ(count(QStringLiteral("Inventario")), 0);
        EXPECT_EQ(c->mediPaciente.rowCount(), 2);
    }
}

// A pack received for a medicine the catalogue holds by its six digits
// carries the seven-digit national code, scanned or typed: it is handed out
// as that medicine, under the code the catalogue holds.
TEST_F(NeedsTest, AReceivedPackOfASixDigitMedicineIsHandedOutUnderTheCataloguesCode)
{
    // Held under six digits, 712345. The scanned 8470007123453 is the prefix 847000 followed by
    // 7123453, and dropping the last digit of that gives the catalogue's code. The group G1 lets
    // it stand in for medication 10.
    addMedication(712345, QStringLiteral("OMEPRAZOL NORMON"), QStringLiteral("20 MG 28 CAPSULAS"),
                  {{QStringLiteral("SPD"), true},
                   {QStringLiteral("Unidades"), 28},
                   {QStringLiteral("Definido"), true},
                   {QStringLiteral("IDMedAgru"), QStringLiteral("G1")}});
    const int medicines = count(QStringLiteral("Medicamento"));
    int handed = 0;
    // Both rounds share one database, so the box of the first is still there in the second and the
    // expected count goes from 1 to 2.
    for (const bool scanned : {true, false}) {
        SCOPED_TRACE(scanned);
        auto c = computed();
        c->reparto.cajas = QStringLiteral("1");
        if (scanned)
            c->leerCodigoRecibido(QStringLiteral("8470007123453"));
        else
            c->reparto.codigoR = QStringLiteral("7123453");
        const NeedsCheck r = c->repartir();
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        ++handed;
        EXPECT_EQ(
            dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Inventario WHERE IdMedicamentoReal = 712345")).toInt(),
            handed);
        EXPECT_EQ(count(QStringLiteral("Inventario")), handed);
        // An unchanged number of medicines shows that the seven-digit code was matched to the
        // existing entry and not added as a new one.
        EXPECT_EQ(count(QStringLiteral("Medicamento")), medicines);
    }
}

// With the data not mandatory, a hand-out without lot and expiry succeeds and stores marks in
// place of blanks: five asterisks for the lot and 31/12/2500 for the expiry.
TEST_F(NeedsTest, WithoutMandatoryDataLotAndExpiryTakeTheirMarks)
{
    auto c = computed(0);
    c->reparto.lote.clear();
    c->reparto.caducidad = QDate();
    c->reparto.cajas = QStringLiteral("1");
    ASSERT_TRUE(c->repartir().ok);
    const auto rows = dm->rows(QStringLiteral("SELECT Lote, Caducidad FROM Inventario"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value(QStringLiteral("Lote")).toString(), QStringLiteral("*****"));
    EXPECT_EQ(dbToDate(rows[0].value(QStringLiteral("Caducidad"))), QDate(2500, 12, 31));
}

// Makes the last write of a hand-out fail, when the stock rows and the line summaries have already
// been written. SQLite's RAISE(ABORT) undoes just the failing statement, so the earlier writes
// disappear only if the hand-out rolls back its whole transaction. The screen must also keep its
// inputs and its lists.
TEST_F(NeedsTest, AFailedWriteLeavesDatabaseAndScreenAsTheyWere)
{
    auto c = computed();
    // Read before the hand-out and compared afterwards, so the check holds whatever summary the
    // line started with.
    const QVariant cantidad = dm->fgleerdato(QStringLiteral("SELECT Cantidad FROM SPD WHERE idPaciente = :p"),
                                             {{QStringLiteral("p"), ana}});
    const int logBefore = count(QStringLiteral("LOPD_Auditoria"));
    // The access-log row is the last write of the hand-out.
    runQuery(dm->mainDb(),
             QStringLiteral("CREATE TRIGGER fallo BEFORE INSERT ON LOPD_Auditoria "
                            "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    const NeedsCheck r = c->repartir();
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.message.isEmpty());
    EXPECT_EQ(count(QStringLiteral("Inventario")), 0);
    EXPECT_EQ(
        dm->fgleerdato(QStringLiteral("SELECT Cantidad FROM SPD WHERE idPaciente = :p"), {{QStringLiteral("p"), ana}}),
        cantidad);
    EXPECT_EQ(count(QStringLiteral("LOPD_Auditoria")), logBefore);
    // The distribution list stays empty too: boxes that were rolled back must not appear as handed
    // out.
    EXPECT_EQ(c->invenReparto.rowCount(), 0);
    EXPECT_EQ(refs(c->mediPaciente), (QStringList{"R1", "R2"}));
    EXPECT_EQ(c->reparto.cajas, QStringLiteral("3")) << "the inputs stay for another try";
}

// Medication 13 belongs to the right group, so the refusal comes from its 0 units per box. The
// message has to give both code and name, so that the user knows which catalogue entry to correct.
TEST_F(NeedsTest, ZeroUnitsPerBoxNamesTheMedication)
{
    auto c = computed();
    c->reparto.codigoR = QStringLiteral("13");
    const NeedsCheck r = c->repartir();
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains(QStringLiteral("13"))) << r.message.toStdString();
    EXPECT_TRUE(r.message.contains(QStringLiteral("OMEPRAZOL GRANEL"))) << r.message.toStdString();
    EXPECT_EQ(count(QStringLiteral("Inventario")), 0);
}

// The rows are inserted directly, because the test needs exact assignment times around the
// starting date. Since 14/12 takes in a box stamped at midnight that day, and leaves out the one
// from 23:59 the day before and the pack taken in with type 0.
TEST_F(NeedsTest, DistributionListSinceADateAndItsReset)
{
    const auto stock = [this](int p, int tipo, const QDateTime& when, const QString& lote) {
        insert(QStringLiteral("Inventario"),
               {{QStringLiteral("idPaciente"), p},
                {QStringLiteral("idMedicamento"), 10},
                {QStringLiteral("IdMedicamentoReal"), 11},
                {QStringLiteral("Lote"), lote},
                {QStringLiteral("Caducidad"), QDate(2028, 5, 31)},
                {QStringLiteral("CantidadRestante"), 28.0},
                {QStringLiteral("FechaAsignacion"), when},
                {QStringLiteral("TipoAsignacion"), tipo}});
    };
    stock(ana, 1, QDateTime(QDate(2026, 12, 13), QTime(23, 59)), QStringLiteral("L1")); // the day before
    stock(ana, 1, QDateTime(QDate(2026, 12, 14), QTime(0, 0)), QStringLiteral("L1"));
    stock(ana, 1, QDateTime(QDate(2026, 12, 15), QTime(9, 30)), QStringLiteral("L1"));
    stock(ana, 0, QDateTime(QDate(2026, 12, 15), QTime(9, 30)), QStringLiteral("L1")); // a pack taken in
    stock(luis, 1, QDateTime(QDate(2026, 12, 16), QTime(8, 0)), QStringLiteral("L2"));

    NeedsController c(*dm, settings(), monday);
    c.abrir();
    c.listadoAsignaciones(QDate(2026, 12, 14));
    ASSERT_EQ(c.invenReparto.rowCount(), 2);
    EXPECT_EQ(c.invenReparto.value(0, QStringLiteral("RefPaciente")).toString(), QStringLiteral("R1"));
    // ANA has four rows in stock but two count, those of the 14th and the 15th. They share a lot
    // and form one row of 2 boxes, 56 units.
    EXPECT_EQ(c.invenReparto.value(0, QStringLiteral("Cajas")).toInt(), 2);
    EXPECT_DOUBLE_EQ(c.invenReparto.value(0, QStringLiteral("Unidades")).toDouble(), 56.0);
    EXPECT_EQ(c.invenReparto.value(1, QStringLiteral("Lote")).toString(), QStringLiteral("L2"));
    EXPECT_EQ(c.invenReparto.value(1, QStringLiteral("Categoria")).toString(), QStringLiteral("RESIDENCIA SOL"));

    // Resetting clears the list on the screen while the five stock rows stay in the database.
    c.inicializar();
    EXPECT_EQ(c.invenReparto.rowCount(), 0);
    EXPECT_EQ(count(QStringLiteral("Inventario")), 5) << "the stock is not touched";
}

// The scan is a GS1 text: 01 with a 14-digit product number, 17 with the expiry as year, month and
// day, and 10 with the lot. From 08470006543214 the code kept is the last seven digits, and 300630
// becomes 30/06/2030.
TEST_F(NeedsTest, AScannedPackFillsCodeLotAndExpiry)
{
    NeedsController c(*dm, settings(), monday);
    c.abrir();
    // A different date is set first, so the check below proves that the scan replaced it.
    c.reparto.caducidad = QDate(2027, 1, 31);
    c.leerCodigoRecibido(QStringLiteral("0108470006543214") + QStringLiteral("17300630") + QStringLiteral("10LOT7"));
    EXPECT_EQ(c.reparto.codigoR, QStringLiteral("6543214"));
    EXPECT_EQ(c.reparto.lote, QStringLiteral("LOT7"));
    EXPECT_EQ(c.reparto.caducidad, QDate(2030, 6, 30));

    // A scan without an expiry leaves the picker as it was.
    c.leerCodigoRecibido(QStringLiteral("0108470006543214") + QStringLiteral("10LOT8"));
    EXPECT_EQ(c.reparto.lote, QStringLiteral("LOT8"));
    EXPECT_EQ(c.reparto.caducidad, QDate(2030, 6, 30));
}

// Adds a single pack for one row of the patients who miss boxes, with a callback standing in for
// the dialog that asks for confirmation. Row 1 is LUIS, which shows that the row decides the
// patient and not the first one listed.
TEST_F(NeedsTest, WorkshopPackGoesUnderTheChosenMedication)
{
    auto c = computed();
    EnvasePaciente pack{QStringLiteral("11"), QStringLiteral("11"), QStringLiteral("LP"), QStringLiteral("S1"),
                        QStringLiteral("30/06/2029")};
    // Left without accepting: nothing is written.
    EXPECT_TRUE(c->anadirEnvase(1, pack, [](int, int, int) { return std::optional<int>(); }).ok);
    EXPECT_EQ(count(QStringLiteral("Inventario")), 0);

    int asked = 0;
    ASSERT_TRUE(c->anadirEnvase(1, pack, [&](int paciente, int tratamiento, int envase) {
                     ++asked;
                     EXPECT_EQ(paciente, luis) << "the row's patient is asked about, not another";
                     EXPECT_EQ(tratamiento, 10);
                     EXPECT_EQ(envase, 11);
                     // The value 0 counts as an answer: it is the presence of a value, not its
                     // size, that tells accepting from leaving.
                     return std::optional<int>(0);
                 }).ok);
    EXPECT_EQ(asked, 1);
    const auto rows = dm->rows(
        QStringLiteral("SELECT idPaciente, idMedicamento, IdMedicamentoReal, NSerie, TipoAsignacion, "
                       "CantidadRestante FROM Inventario"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value(QStringLiteral("idPaciente")).toInt(), luis);
    EXPECT_EQ(rows[0].value(QStringLiteral("idMedicamento")).toInt(), 10);
    EXPECT_EQ(rows[0].value(QStringLiteral("IdMedicamentoReal")).toInt(), 11);
    EXPECT_EQ(rows[0].value(QStringLiteral("NSerie")).toString(), QStringLiteral("S1"));
    // The pack is stored with type 0 like one taken in, so a list of hand-outs, which takes type
    // 1, does not include it.
    EXPECT_EQ(rows[0].value(QStringLiteral("TipoAsignacion")).toInt(), 0);
    EXPECT_EQ(refs(c->mediPaciente), (QStringList{"R1", "R2"})) << "recomputed: LUIS still misses a box";
}

// The hand-out runs first, so the distribution print has lot L77 to show. The other two prints
// come from the computation that was refreshed after it.
TEST_F(NeedsTest, PrintsTheListsOfTheComputation)
{
    auto c = computed();
    ASSERT_TRUE(c->repartir().ok);
    const labels::Document cargas = c->imprimirCargas();
    EXPECT_EQ(c->nindex, 1);
    ASSERT_FALSE(cargas.pages.empty());
    // A patient with four planned loads: one patient header, four periods.
    int pacientes = 0, periodos = 0;
    for (const labels::Page& p : cargas.pages)
        for (const labels::Item& i : p.items) {
            // Each comparison adds 1 when the item has that name and 0 otherwise, so the totals
            // run over all pages wherever the page breaks fall.
            pacientes += i.name == QLatin1String("LPaciente");
            periodos += i.name == QLatin1String("LPeriodo");
        }
    EXPECT_EQ(pacientes, 2);
    // Two patients with four weekly loads each. ANA's need is covered by now, but her loads are
    // still printed.
    EXPECT_EQ(periodos, 8);
    const labels::Document reparto = c->imprimirReparto();
    ASSERT_FALSE(reparto.pages.empty());
    const labels::Item* lote = reparto.pages.front().find(QStringLiteral("QRLote"));
    ASSERT_NE(lote, nullptr);
    EXPECT_EQ(lote->text, QStringLiteral("L77"));
    EXPECT_FALSE(c->imprimirGrupos().pages.empty());
    EXPECT_TRUE(c->gruposImprimibles());
}

} // namespace
} // namespace qorv::test

namespace qorv::test {
namespace {

// From a pack in a patient's stock to the next load: the need left after
// the pack, the boxes handed out for it, and the planner drawing the next
// load from the lot handed out.
TEST_F(NeedsTest, EndToEndPackNeedHandOutAndNextLoad)
{
    // Without his line LUIS needs nothing, so the figures below belong to ANA alone.
    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM SPD WHERE idPaciente = :p"), {{QStringLiteral("p"), luis}});
    // A pack of 10 capsules taken into ANA's stock, the line's summary updated.
    insert(QStringLiteral("Inventario"),
           {{QStringLiteral("idPaciente"), ana},
            {QStringLiteral("idMedicamento"), 10},
            {QStringLiteral("IdMedicamentoReal"), 10},
            {QStringLiteral("Lote"), QStringLiteral("LA")},
            {QStringLiteral("Caducidad"), QDate(2027, 6, 30)},
            {QStringLiteral("CantidadRestante"), 10.0},
            {QStringLiteral("FechaAsignacion"), QDateTime(monday, QTime(9, 0))},
            {QStringLiteral("TipoAsignacion"), 0}});
    // The pack was inserted directly into the stock table, so the summary on the treatment line
    // has to be refreshed by hand before the calculation.
    ActualizarInventario(*dm, ana, monday);

    NeedsController c(*dm, settings(), monday);
    c.abrir();
    c.seleccionarTodos(true);
    ASSERT_TRUE(c.calcular(QStringLiteral("1"), QStringLiteral("14/12/2026")).ok);
    // A week of two capsules a day is 14; the pack covers 10.
    ASSERT_EQ(c.pedir.rowCount(), 1);
    EXPECT_DOUBLE_EQ(c.pedir.value(0, QStringLiteral("CantInv")).toDouble(), 10.0);
    EXPECT_DOUBLE_EQ(c.pedir.value(0, QStringLiteral("Faltan")).toDouble(), 4.0);
    // The 4 missing capsules are rounded up to a whole box of 28.
    EXPECT_DOUBLE_EQ(c.pedir.value(0, QStringLiteral("Cajas")).toDouble(), 1.0);

    c.reparto.codigoR = QStringLiteral("11");
    c.reparto.lote = QStringLiteral("LB");
    c.reparto.caducidad = QDate(2028, 5, 31);
    // Five boxes are offered for a need of one. The stock count below shows that the surplus is
    // not assigned to anybody.
    c.reparto.cajas = QStringLiteral("5");
    ASSERT_TRUE(c.repartir().ok);
    EXPECT_EQ(c.pedir.rowCount(), 0) << "nothing missing any more";
    EXPECT_EQ(count(QStringLiteral("Inventario")), 2) << "one box is all ANA missed";

    // The next load, lot by lot: the pack's 10 first (it expires first),
    // then 4 from the box handed out.
    LoadSettings s = LoadSettings::fromPreferences();
    s.iCarporLote = 1;
    TRecarga load;
    // The planner reads ANA's data from the database again, so this also proves that the hand-out
    // stored rows a later load can use. From Monday to Monday plus 6 is seven days, 14 capsules.
    const PlanOutcome plan = PlanificarRecarga(load, LeerDatosPlanificacion(*dm, ana), monday, monday.addDays(6), 0, s);
    EXPECT_TRUE(plan.problems.empty());
    std::map<QString, int> pillsPerLot;
    for (const TDosisPtr& d : load.Doses())
        pillsPerLot[d->Lote] += d->TotalPills;
    // Reading the map creates a missing lot with 0 pills, so a lot the plan did not use fails this
    // comparison instead of breaking the test.
    EXPECT_EQ(pillsPerLot[QStringLiteral("LA")], 10);
    EXPECT_EQ(pillsPerLot[QStringLiteral("LB")], 4);
    bool fromGeneric = false;
    for (const TDosisPtr& d : load.Doses())
        fromGeneric = fromGeneric || (d->Lote == QLatin1String("LB") && d->IDMedicamento_R == 11);
    EXPECT_TRUE(fromGeneric) << "the lot handed out is the generic's";
}

// Every table of a computation over a mixed home, field by field, against
// tests/data/needs/tables.txt: stock kept and not kept, lots used up, cut by
// their expiry and left over, tablet portions, a line that cannot be
// planned, groups of medications. QORV_UPDATE_GOLDEN=1 rewrites the file
// (review the difference before keeping it).
TEST_F(NeedsTest, EveryTableOfAMixedHomeAsItsGolden)
{
    // Added directly and not through patient(), because EVA is the one whose stock is not kept,
    // with IConInven at 0, and she also needs a DNI.
    const int eva = addPatient(QStringLiteral("EVA"),
                               {{QStringLiteral("RefPaciente"), QStringLiteral("R3")},
                                {QStringLiteral("CodCategoria"), 5},
                                {QStringLiteral("IConInven"), 0},
                                {QStringLiteral("DNI"), QStringLiteral("1234X")}});
    // Doses use a decimal comma. This line adds up to 1,5 + 0,25 = 1,75 tablets a day, or 36,75 in
    // the three weeks calculated.
    line(ana, 12, QStringLiteral("1,5-0-0,25-0:D:D:1"));
    line(luis, 12, QStringLiteral("0-1-0-0:D:D:1"));
    line(eva, 11, QStringLiteral("0-0-1-0:D:D:1"));
    line(eva, 13, QStringLiteral("0,5-0-0-0:D:D:1"));
    // Quantity and expiry are variants so that a lot can go in without an expiry. The serial
    // number is derived from the lot name, which makes each row easy to recognise in the golden
    // file.
    const auto lot = [&](int p, int med, const QString& lote, const QVariant& q, const QVariant& cad) {
        insert(QStringLiteral("Inventario"),
               {{QStringLiteral("idPaciente"), p},
                {QStringLiteral("idMedicamento"), med},
                {QStringLiteral("IdMedicamentoReal"), med},
                {QStringLiteral("Lote"), lote},
                {QStringLiteral("CantidadRestante"), q},
                {QStringLiteral("Caducidad"), cad},
                {QStringLiteral("NSerie"), lote + QStringLiteral("-S")}});
    };
    lot(ana, 10, QStringLiteral("A1"), 5.5, QDate(2026, 12, 24)); // gone by the second week's end
    lot(ana, 10, QStringLiteral("A2"), 30.0, QDate(2027, 6, 30));
    lot(ana, 12, QStringLiteral("A3"), 10.75, QVariant()); // no expiry
    lot(ana, 12, QStringLiteral("A4"), 0.33, QDate(2027, 1, 31)); // a third of a tablet
    lot(luis, 10, QStringLiteral("B1"), 20.0, QDate(2027, 3, 31));
    lot(luis, 12, QStringLiteral("B2"), -1.0, QDate(2027, 3, 31)); // not a usable quantity: the line is reported
    lot(eva, 11, QStringLiteral("C1"), 3.0, QDate(2027, 3, 31));

    NeedsController c(*dm, settings(), monday);
    c.abrir();
    c.cargarPacientes(categoryIndex(c, 5));
    c.seleccionarTodos(true);
    ASSERT_TRUE(c.calcular(QStringLiteral("3"), QStringLiteral("14/12/2026")).ok);

    QString actual;
    const auto text = [](const QVariant& v) {
        // Null is tested first and written as a dash; as plain text it would look the same as an
        // empty cell.
        if (v.isNull())
            return QStringLiteral("-");
        // Seventeen significant digits are enough to tell any two doubles apart, so even a tiny
        // change in the arithmetic shows up in the comparison.
        if (v.typeId() == QMetaType::Double)
            return QString::number(v.toDouble(), 'g', 17);
        if (v.typeId() == QMetaType::QDateTime)
            return v.toDateTime().toString(Qt::ISODate);
        return v.toString();
    };
    // Writes the table's name, its field names and then its rows. Renaming or reordering a field
    // therefore changes the golden text as much as a changed value does.
    const auto dump = [&](const MemTable& t) {
        actual += t.name() + u'\n' + t.fieldNames().join(u'|') + u'\n';
        for (int i = 0; i < t.rowCount(); ++i) {
            QStringList cells;
            for (int f = 0; f < t.fieldCount(); ++f)
                cells << text(t.value(i, f));
            actual += cells.join(u'|') + u'\n';
        }
    };
    for (const MemTable* t : {&c.pacientes, &c.inventario, &c.carga, &c.cargaResumen, &c.pedir, &c.medicamentos,
                              &c.medicamentosNecesitan, &c.gruposNecesitan, &c.mediPaciente})
        dump(*t);
    // Starts at 1 because the first medication is already chosen after calcular and its patients
    // were written by the loop above. Choosing another row refills mediPaciente, so it is written
    // again each time.
    for (int row = 1; row < c.medicamentos.rowCount(); ++row) {
        c.elegirMedicamento(row);
        dump(c.mediPaciente);
    }
    actual += QStringLiteral("problems\n");
    for (const PlanProblem& p : c.problemas)
        actual += QString::number(p.idSPD == 0 ? 0 : 1) + u'|' + QString::number(p.idMedicamento) + u'|' + p.medicamento
            + u'|' + p.reason + u'\n';

    QFile golden(QStringLiteral(QORV_TEST_DATA_DIR "/needs/tables.txt"));
    if (qEnvironmentVariableIntValue("QORV_UPDATE_GOLDEN") == 1) {
        ASSERT_TRUE(golden.open(QIODevice::WriteOnly | QIODevice::Truncate));
        golden.write(actual.toUtf8());
        // Returns without comparing, so a run that rewrites the file passes whatever the tables
        // contain.
        return;
    }
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << "missing " << golden.fileName().toStdString();
    // The whole text is compared at once, line order included. Both sides become std::string so
    // that a mismatch is printed as readable text.
    EXPECT_EQ(QString::fromUtf8(golden.readAll()).toStdString(), actual.toStdString());
}

} // namespace
} // namespace qorv::test
