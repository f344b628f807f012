// The modification wizard on loads planned and saved by the program: the
// change pages, MODIFICAR BLISTER that leaves nothing behind, ACEPTAR all
// or nothing, the stock kept, and a delivered blister that ends as one load.
#include "data/LoadPlanning.h"
#include "data/LoadPlanningTypes.h"
#include "data/LoadSaveTestSupport.h"
#include "data/PatientStock.h"
#include "data/TreatmentHistory.h"
#include "patients/TreatmentChanges.h"
#include "support/data/OtherWorkstation.h"
#include "validation/BlisterModWizard.h"
#include "validation/ManualModification.h"

namespace qorv::test {
namespace {

// Checks the modification wizard end to end against a test database, from working out page
// differences to replacing a stored load. The first test compares plain cell arrays; the fixture
// then builds one saved, validated week for a patient, and each later test changes the treatment
// or the load, opens a wizard, calls calcular for the pages and then aceptar to write. The cases
// share the fixture's database, settings and load id, and compare dumps, stock and headers before
// and after. Cells are numbered day * 4 + take, so 0 to 27 cover the week and 28 is the extra
// take.
std::array<int, 29> celdasCon(std::initializer_list<std::pair<int, int>> valores)
{
    std::array<int, 29> a{};
    for (const auto& [c, v] : valores)
        a[size_t(c)] = v;
    return a;
}

TEST(BlisterModWizardPages, TheChangePagesPerMedicationAndDirection)
{
    // One comparison: the tablets per cell before and after, the cells chosen to change, and the
    // pages expected. A page holds a medication, 1 to put in or 0 to take out, and the amount for
    // each cell. An empty seleccion leaves no cell out.
    struct Caso {
        const char* nombre;
        CantidadesCelda antes, despues;
        QString seleccion;
        std::vector<PaginaCambio> paginas;
    };
    // A page carries the difference and not the new total: going from 1 to 2 gives a page of 1. A
    // medication that both loses and gains cells gets two pages, the one taking out first, as in
    // the move from cell 0 to cell 2.
    const Caso casos[] = {
        {"1 to 2 in a cell",
         {{100, celdasCon({{0, 1}})}},
         {{100, celdasCon({{0, 2}})}},
         {},
         {{100, 1, celdasCon({{0, 1}})}}},
        {"removed from the treatment",
         {{100, celdasCon({{0, 1}, {4, 2}})}},
         {},
         {},
         {{100, 0, celdasCon({{0, 1}, {4, 2}})}}},
        {"moved from breakfast to dinner",
         {{100, celdasCon({{0, 1}})}},
         {{100, celdasCon({{2, 1}})}},
         {},
         {{100, 0, celdasCon({{0, 1}})}, {100, 1, celdasCon({{2, 1}})}}},
        {"a new medication in the extra take",
         {{100, celdasCon({{0, 1}})}},
         {{100, celdasCon({{0, 1}})}, {200, celdasCon({{28, 1}})}},
         {},
         {{200, 1, celdasCon({{28, 1}})}}},
        {"cells that stay are left out",
         {{100, celdasCon({{0, 1}, {4, 1}})}},
         {{100, celdasCon({{0, 2}, {4, 2}})}},
         QStringLiteral("0;") + QStringLiteral("1;").repeated(27),
         {{100, 1, celdasCon({{4, 1}})}}},
        {"nothing changed", {{100, celdasCon({{0, 1}})}}, {{100, celdasCon({{0, 1}})}}, {}, {}},
    };
    // Page vectors are compared whole, so their order counts as well as their contents. The case
    // name and the page count are printed on a mismatch, since the arrays would be hard to read.
    for (const Caso& c : casos) {
        const std::vector<PaginaCambio> p = CalcularDiferencias(c.antes, c.despues, c.seleccion);
        EXPECT_TRUE(p == c.paginas) << c.nombre << ": " << p.size() << " pages";
    }
    // The two helpers split a dose string by a mask of the same 28 cells. CombinarDosis keeps the
    // dose where the mask is 1: doses 1, 2, 3 under mask 0, 1, 0 give 0, 2, 0.
    EXPECT_EQ(CombinarDosis(QStringLiteral("1;2;3;") + QStringLiteral("0;").repeated(25),
                            QStringLiteral("0;1;0;") + QStringLiteral("1;").repeated(25)),
              QStringLiteral("0;2;0;") + QStringLiteral("0;").repeated(25));
    // The complement of the call above: the dose survives where the mask is 0, so 1, 2, 3 under 0,
    // 1, 0 give 1, 0, 3. Added cell by cell, both results make up the original doses again, so no
    // tablet is lost or counted twice.
    EXPECT_EQ(CombinarDosisConCeros(QStringLiteral("1;2;3;") + QStringLiteral("0;").repeated(25),
                                    QStringLiteral("0;1;0;") + QStringLiteral("1;").repeated(25)),
              QStringLiteral("1;0;3;") + QStringLiteral("0;").repeated(25));
}

// Fixture with one patient and one saved week: medication 100 at breakfast and 200 at dinner, one
// tablet a day each. The load is signed, validated and given a blister number, so that the tests
// can see which of these a rebuilt load keeps.
class BlisterModWizardTest : public LoadSaveTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, as the lines below already work on dm and ajustes.
        LoadSaveTest::SetUp();
        pac = paciente();
        dm->setIdPacienteActivo(pac);
        ajustes.iCarporLote = 0;
        tratamiento(100, QStringLiteral("1-0-0-0:D:D:1"));
        tratamiento(200, QStringLiteral("0-0-1-0:D:D:1"));
        // Each medication starts with 30 units in a single lot. The week takes 7, which leaves 23
        // in stock and 7 in the load, enough to double a dose but not to raise it to nine a day.
        inv100 = stock(pac, 100, 30, QStringLiteral("L100"), QDate(2030, 1, 1),
                       {{QStringLiteral("IdMedicamentoReal"), 100}});
        inv200 = stock(pac, 200, 30, QStringLiteral("L200"), QDate(2030, 1, 1),
                       {{QStringLiteral("IdMedicamentoReal"), 200}});
        TRecarga r;
        r.idPaciente = pac;
        PlanificarRecarga(r, LeerDatosPlanificacion(*dm, pac), lunes, lunes.addDays(6), 0, ajustes);
        // A fatal failure here ends the set-up and keeps the test body from running, so no test
        // goes on with a load that lacks one of its two medications.
        ASSERT_EQ(r.DosisCount(), 2);
        // idCarga is the load that abrir opens. Accepting a modification replaces the load under a
        // new id, so a test that modifies twice must update this field in between.
        idCarga = guardar(r, lunes);
        insert(QStringLiteral("RecargaFirmas"),
               {{QStringLiteral("IDRecarga"), idCarga}, {QStringLiteral("FirmaPreparacion"), QStringLiteral("PREP")}});
        const int validador = addUser(QStringLiteral("Luis Gil"), QStringLiteral("luis"), 1);
        runQuery(dm->mainDb(),
                 QStringLiteral("UPDATE Recarga SET IdValidador = :u, FechaValidado = :f, BFRefRecarga = 'B-77'"),
                 {{QStringLiteral("u"), validador}, {QStringLiteral("f"), QDateTime(lunes, QTime(9, 0))}});
        // The patient's list shows another patient now: the wizard works on
        // the load's own patient.
        dm->setIdPacienteActivo(0);
    }

    // Adds a treatment line with 30 units on its counter and the same posology in Dosis and
    // DosisS1. cambiarTratamiento changes both columns together too, so the two never disagree in
    // these tests.
    int tratamiento(int med, const QString& posologia)
    {
        return lineaSpd(pac, med, 30, {{QStringLiteral("Dosis"), posologia}, {QStringLiteral("DosisS1"), posologia}});
    }
    // Changes the posology straight in the table, as if the treatment had been edited after the
    // load was made. It filters by medication only, so it touches that medication for every
    // patient; a test with several patients needs its own narrower update.
    void cambiarTratamiento(int med, const QString& posologia)
    {
        runQuery(dm->mainDb(), QStringLiteral("UPDATE SPD SET Dosis = :d, DosisS1 = :d WHERE idMedicamento = :m"),
                 {{QStringLiteral("d"), posologia}, {QStringLiteral("m"), med}});
    }

    // Units of a medication that exist in all: what is left in stock plus the tablets in blister
    // lines that came from stock. Moving tablets between shelf and blister must not change it, for
    // example 23 + 7 before and 16 + 14 after a dose is doubled. Fractions make the comparison
    // exact. It sums over all patients.
    Fraction conservado(int med)
    {
        Fraction total = unidadesExactas(
            valor(QStringLiteral("SELECT COALESCE(SUM(CantidadRestante), 0) FROM Inventario WHERE idMedicamento = :m"),
                  {{QStringLiteral("m"), med}})
                .toDouble());
        // Lines outside the blister (SPD other than 1) and lines without an inventory row are left
        // out, because their tablets did not come out of the stock counted above through a
        // blister.
        for (const QVariantMap& l :
             dm->rows(QStringLiteral("SELECT * FROM RecargaLinea WHERE IDMEDICAMENTO = :m AND SPD = 1 "
                                     "AND IDINVENTARIO > 0"),
                      {{QStringLiteral("m"), med}}))
            total = total + PastillasLinea(l);
        return total;
    }

    // Opens a new wizard on the current idCarga with the settings the load was planned with, so
    // that the pages come from the treatment change and not from other settings. A failed opening
    // is reported, yet the wizard is still returned.
    std::unique_ptr<BlisterModWizard> abrir()
    {
        auto w = std::make_unique<BlisterModWizard>(*dm, idCarga);
        w->ajustes = ajustes;
        EXPECT_TRUE(w->abrir());
        return w;
    }

    // The treatment versions and their marks, as text.
    QString textoFilasSpdhist()
    {
        // The fixed order by version and line makes two texts equal exactly when the listed
        // columns are equal, whatever order the database would return the rows in.
        QString out;
        for (const QVariantMap& v :
             dm->rows(QStringLiteral("SELECT Idversion, Id, Iucarga, Fecultcarga FROM SPDHIST ORDER BY Idversion, Id")))
            out += QStringList{rowValue(v, QStringLiteral("Idversion")).toString(),
                               rowValue(v, QStringLiteral("Id")).toString(),
                               rowValue(v, QStringLiteral("Iucarga")).toString(),
                               rowValue(v, QStringLiteral("Fecultcarga")).toString()}
                       .join(u'|')
                + u'\n';
        return out;
    }

    // A Monday, so that day 0 of the cell numbering is Monday and a load runs from lunes to lunes
    // + 6.
    const QDate lunes{2024, 3, 4};
    int pac = 0, idCarga = 0, inv100 = 0, inv200 = 0;
};

// Covers the full path on an undelivered load: one medication gets a higher dose and the other
// moves to another take, calcular only proposes pages, and aceptar replaces the load while its
// number, signature and stock totals hold.
TEST_F(BlisterModWizardTest, ModificarBlisterLeavesEveryTableAsItWasAndAceptarAppliesThePages)
{
    cambiarTratamiento(100, QStringLiteral("2-0-0-0:D:D:1"));
    cambiarTratamiento(200, QStringLiteral("0-0-0-1:D:D:1"));
    // The dump is taken after the treatment changes, so that any difference found later can only
    // come from calcular.
    const QString antes = volcado();
    const Fraction c100 = conservado(100), c200 = conservado(200);
    auto w = abrir();
    ASSERT_EQ(w->calcular(lunes, lunes.addDays(6)), BlisterModWizard::Resultado::Paginas);
    EXPECT_EQ(volcado(), antes) << "MODIFICAR BLISTER writes nothing";
    ASSERT_EQ(w->paginas().size(), 3u);
    std::array<int, 29> desayunos{}, cenas{}, noches{};
    // Builds the three expected pages by hand: breakfast is take 0, dinner take 2 and night take 3
    // of each day. For Sunday, d = 6, these are cells 24, 26 and 27; cell 28 stays 0.
    for (int d = 0; d < 7; ++d) {
        desayunos[size_t(d) * 4] = 1;
        cenas[size_t(d) * 4 + 2] = 1;
        noches[size_t(d) * 4 + 3] = 1;
    }
    // Medication 100 gets only the extra tablet for each day. For 200 the page taking out the
    // dinners must come before the one putting in the nights.
    EXPECT_TRUE(w->paginas()[0] == (PaginaCambio{100, 1, desayunos}));
    EXPECT_TRUE(w->paginas()[1] == (PaginaCambio{200, 0, cenas}));
    EXPECT_TRUE(w->paginas()[2] == (PaginaCambio{200, 1, noches}));

    QString error;
    ASSERT_EQ(w->aceptar(&error), BlisterModWizard::Aceptacion::Aceptada) << error.toStdString();
    const int nuevo = w->idRecargaFinal();
    // The load is rebuilt and not updated in place, so its id changes, while the count below shows
    // that the old one is gone.
    EXPECT_NE(nuevo, idCarga);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM Recarga")).toInt(), 1) << "one load stands";
    const QVariantMap r = dm->rows(QStringLiteral("SELECT * FROM Recarga")).front();
    EXPECT_EQ(rowValue(r, QStringLiteral("BFRefRecarga")).toString(), QStringLiteral("B-77"));
    // The rebuilt load keeps the number 5 and the patient's counter stays at 5 too: a modification
    // is not a new load and must not use up a number.
    EXPECT_EQ(rowValue(r, QStringLiteral("refRecarga")).toInt(), 5);
    EXPECT_EQ(rowValue(r, QStringLiteral("ImChange")).toInt(), 1);
    // Validation belongs to the contents that were checked. As these changed, the date must be
    // empty again, although the blister number and the preparation signature are carried over.
    EXPECT_TRUE(rowValue(r, QStringLiteral("FechaValidado")).isNull()) << "the new load is not validated";
    EXPECT_EQ(rowValue(r, QStringLiteral("idPaciente")).toInt(), pac);
    EXPECT_EQ(valor(QStringLiteral("SELECT NumeroUltimaCargaRealizada FROM Paciente")).toInt(), 5);
    EXPECT_EQ(valor(QStringLiteral("SELECT FirmaPreparacion FROM RecargaFirmas WHERE IDRecarga = :r"),
                    {{QStringLiteral("r"), nuevo}})
                  .toString(),
              QStringLiteral("PREP"));
    EXPECT_EQ(conservado(100), c100);
    EXPECT_EQ(conservado(200), c200);
    // Two tablets a day for seven days are taken from the 30 units, which leaves 16. Had the old
    // load's 7 not been returned first, only 9 would be left.
    EXPECT_DOUBLE_EQ(cantidadStock(inv100), 30 - 14);
}

// Makes aceptar fail at each named step in turn and expects the database unchanged each time, then
// changes the treatment between the pages and the acceptance.
TEST_F(BlisterModWizardTest, AceptarIsAllOrNothingAndChecksTheResultAgainstThePages)
{
    cambiarTratamiento(100, QStringLiteral("2-0-0-0:D:D:1"));
    const QString antes = volcado();
    // The names must match the ones the wizard passes to antesDePaso. A name it never passes would
    // raise nothing, aceptar would succeed and the check on Fallo would report it, so a renamed
    // step cannot go unnoticed.
    for (const char* paso : {"comprobar", "borrar", "planificar", "guardar", "diferencias", "cabecera", "version",
                             "paciente", "firmas", "lopd", "commit"}) {
        auto w = abrir();
        ASSERT_EQ(w->calcular(lunes, lunes.addDays(6)), BlisterModWizard::Resultado::Paginas);
        // The hook throws the same kind of error a failing query would, just before the step
        // begins. At "commit" all the writes are done but not final, so this is the case that
        // needs the whole work undone.
        w->antesDePaso = [paso](const QString& p) {
            if (p == QLatin1String(paso))
                throw DatabaseError(QStringLiteral("fallo en ") + p);
        };
        EXPECT_EQ(w->aceptar(), BlisterModWizard::Aceptacion::Fallo) << paso;
        EXPECT_EQ(volcado(), antes) << paso;
        // After a failure the wizard must still point at the old load, not at the id of one that
        // was rolled back.
        EXPECT_EQ(w->idRecargaFinal(), idCarga);
    }
    // The treatment changed again after the pages were shown: nothing is written.
    auto w = abrir();
    ASSERT_EQ(w->calcular(lunes, lunes.addDays(6)), BlisterModWizard::Resultado::Paginas);
    // The pages shown say one more tablet per breakfast, while a plan made now would add two. The
    // person has already followed the pages, so the result must match them or be refused as
    // Distinta.
    cambiarTratamiento(100, QStringLiteral("3-0-0-0:D:D:1"));
    const QString cambiado = volcado();
    EXPECT_EQ(w->aceptar(), BlisterModWizard::Aceptacion::Distinta);
    EXPECT_EQ(volcado(), cambiado);
}

// Covers the outcomes of calcular that offer no pages: nothing to change, too little stock, and a
// posology that cannot be read. The database must stay as it was in each.
TEST_F(BlisterModWizardTest, NoChangesAndMissingMedicationWriteNothing)
{
    const QString antes = volcado();
    auto w = abrir();
    EXPECT_EQ(w->calcular(lunes, lunes.addDays(6)), BlisterModWizard::Resultado::SinCambios);
    // Without pages there is nothing to accept, so aceptar has to refuse instead of rebuilding an
    // identical load.
    EXPECT_EQ(w->aceptar(), BlisterModWizard::Aceptacion::Fallo);
    EXPECT_EQ(volcado(), antes);

    cambiarTratamiento(100, QStringLiteral("9-0-0-0:D:D:1")); // 63 tablets, 30 + 7 at hand
    const QString tratado = volcado();
    auto w2 = abrir();
    EXPECT_EQ(w2->calcular(lunes, lunes.addDays(6)), BlisterModWizard::Resultado::Faltan);
    ASSERT_EQ(w2->faltan().size(), 1u);
    EXPECT_EQ(w2->faltan()[0].idMedicamento, 100);
    // The state tells a shortage apart from other reasons for being listed. Only 100 appears,
    // since 200 can still be filled from its stock.
    EXPECT_EQ(w2->faltan()[0].estado, QStringLiteral("Insuficiente"));
    EXPECT_EQ(volcado(), tratado);

    // A line whose posology does not read is not planned: it is listed,
    // not shown as pills to take out.
    cambiarTratamiento(100, QStringLiteral("1-0-0-0:D:D:1"));
    cambiarTratamiento(200, QStringLiteral("X-Y"));
    auto w3 = abrir();
    EXPECT_EQ(w3->calcular(lunes, lunes.addDays(6)), BlisterModWizard::Resultado::Faltan);
    ASSERT_EQ(w3->faltan().size(), 1u);
    EXPECT_EQ(w3->faltan()[0].idMedicamento, 200);
    // No pages at all: comparing the load with a plan that lacks 200 would otherwise give a page
    // taking out its seven dinners.
    EXPECT_TRUE(w3->paginas().empty());
}

// A load with a line outside the blister: the wizard gives back to stock
// exactly what that line took (nothing without iDesInvenNoSPD), so stock and
// the treatment counter end as they were while the patient gets the same
// tablets; also when only some days of a delivered blister change.
TEST_F(BlisterModWizardTest, ALineOutsideTheBlisterGivesBackExactlyWhatItTook)
{
    struct Caso {
        int desInven;
        double stockTrasGuardar; // of the medication outside the blister
        double tomado; // what its line records
        bool entregadaConDias; // delivered, Monday and Tuesday kept
    };
    // Both settings are run for a whole-week change and for a delivered load with chosen days.
    // With 0 the line takes nothing and 30 stay in stock; with 1 it takes 7 and 23 stay.
    for (const Caso c : {Caso{0, 30, 0, false}, Caso{1, 23, 7, false}, Caso{0, 30, 0, true}, Caso{1, 23, 7, true}}) {
        SCOPED_TRACE(c.desInven);
        SCOPED_TRACE(c.entregadaConDias);
        // All four cases run in one database, so each gets a patient of its own with a distinct
        // reference, such as Q-1-0. The queries below filter by this patient, by line or by load,
        // to keep earlier cases out.
        const int p = paciente(
            {{QStringLiteral("refPaciente"), QStringLiteral("Q-%1-%2").arg(c.desInven).arg(int(c.entregadaConDias))}});
        dm->setIdPacienteActivo(p);
        ajustes.iDesInvenNoSPD = c.desInven;
        lineaSpd(p, 100, 30,
                 {{QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                  {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")}});
        const int linea300 = lineaSpd(p, 300, 30,
                                      {{QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                                       {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")},
                                       {QStringLiteral("DosisS2"), QStringLiteral("1-0-0-0:D:D:1")}});
        stock(p, 100, 30, QStringLiteral("M100"), QDate(2030, 1, 1), {{QStringLiteral("IdMedicamentoReal"), 100}});
        const int inv300 = stock(p, 300, 30, QStringLiteral("M300"), QDate(2030, 1, 1),
                                 {{QStringLiteral("IdMedicamentoReal"), 300}});
        TRecarga r;
        r.idPaciente = p;
        ASSERT_TRUE(
            PlanificarRecarga(r, LeerDatosPlanificacion(*dm, p), lunes, lunes.addDays(6), 0, ajustes).problems.empty());
        const int id = guardar(r, lunes);
        // The treatment counter drops from 30 to 23 under both settings, unlike the stock. That is
        // why the two are checked separately.
        const auto contador300 = [&] {
            return valor(QStringLiteral("SELECT Cantidad FROM SPD WHERE id = :i"), {{QStringLiteral("i"), linea300}})
                .toDouble();
        };
        // Gives an empty map unless the load has exactly one line of medication 300, so a lost
        // line and a duplicated one both fail the check after aceptar.
        const auto linea300Guardada = [&](int carga) {
            const auto l = dm->rows(
                QStringLiteral("SELECT * FROM RecargaLinea WHERE IDRECARGA = :r AND IDMEDICAMENTO = 300"),
                {{QStringLiteral("r"), carga}});
            return l.size() == 1 ? l.front() : QVariantMap();
        };
        // These checks fix the starting point. If they failed, the comparisons after the
        // modification would say nothing about the wizard.
        ASSERT_DOUBLE_EQ(cantidadStock(inv300), c.stockTrasGuardar);
        ASSERT_DOUBLE_EQ(contador300(), 23);
        EXPECT_DOUBLE_EQ(StockTomadoLinea(linea300Guardada(id)).toDouble(), c.tomado);

        // Only medication 100 changes, so whatever happens to 300 is a side effect of rebuilding
        // the load. The patient filter matters, as the fixture's patient takes 100 too.
        runQuery(dm->mainDb(),
                 QStringLiteral("UPDATE SPD SET Dosis = '2-0-0-0:D:D:1', DosisS1 = '2-0-0-0:D:D:1' "
                                "WHERE idPaciente = :p AND idMedicamento = 100"),
                 {{QStringLiteral("p"), p}});
        if (c.entregadaConDias)
            runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET FechaEntrega = :f WHERE idRecarga = :r"),
                     {{QStringLiteral("f"), lunes}, {QStringLiteral("r"), id}});
        dm->setIdPacienteActivo(0);
        // Built directly because abrir always uses the fixture's idCarga, and this case has its
        // own load.
        BlisterModWizard w(*dm, id);
        w.ajustes = ajustes;
        ASSERT_TRUE(w.abrir());
        // Eight zeros are two days of four takes, Monday and Tuesday; the twenty ones are the
        // other five days.
        if (c.entregadaConDias)
            w.setSeleccion(QStringLiteral("0;").repeated(8) + QStringLiteral("1;").repeated(20));
        ASSERT_EQ(w.calcular(lunes, lunes.addDays(6)), BlisterModWizard::Resultado::Paginas);
        QString error;
        ASSERT_EQ(w.aceptar(&error), BlisterModWizard::Aceptacion::Aceptada) << error.toStdString();
        // Returning 7 where the line had taken nothing would show 37 here or, once the new line is
        // saved, some other amount than at the start. Taking without returning would show fewer.
        EXPECT_DOUBLE_EQ(cantidadStock(inv300), c.stockTrasGuardar) << "the wizard made or lost no stock";
        EXPECT_DOUBLE_EQ(contador300(), 23);
        const QVariantMap nueva = linea300Guardada(w.idRecargaFinal());
        ASSERT_FALSE(nueva.isEmpty());
        EXPECT_DOUBLE_EQ(rowValue(nueva, QStringLiteral("CANTIDAD")).toDouble(), 7)
            << "the patient gets the same tablets";
        EXPECT_DOUBLE_EQ(StockTomadoLinea(nueva).toDouble(), c.tomado);
    }
}

// ACEPTAR refused because the pharmacist recorded by hand the pills already
// moved: MODIFICAR BLISTER again compares with the load as stored now, so
// it shows no page that would move them a second time.
TEST_F(BlisterModWizardTest, ModificarBlisterComparesWithTheLoadAsStoredNow)
{
    cambiarTratamiento(100, QStringLiteral("2-0-0-0:D:D:1"));
    auto w = abrir();
    ASSERT_EQ(w->calcular(lunes, lunes.addDays(6)), BlisterModWizard::Resultado::Paginas);
    ASSERT_EQ(w->paginas().size(), 1u);

    // The pages followed and written into the load by hand.
    std::optional<CopiaCarga> copia = LeerCopiaCarga(*dm, idCarga);
    ASSERT_TRUE(copia);
    // Does by hand what the page asked for. The stock check below shows the effect: 14 tablets now
    // come out of the 30 units, and not 7.
    for (LineaEdicion& l : copia->lineas)
        if (l.idMedicamento == 100)
            l.Dosis = celdas(2);
    QString mensaje;
    ASSERT_EQ(GuardarModificacionManual(*dm, *copia, &mensaje), ManualSaveOutcome::Saved) << mensaje.toStdString();
    const QString tras = volcado();
    EXPECT_DOUBLE_EQ(cantidadStock(inv100), 30 - 14);

    // Either refusal will do here. What matters is that the load is not rebuilt from pages that
    // were worked out before the manual change.
    EXPECT_NE(w->aceptar(), BlisterModWizard::Aceptacion::Aceptada);
    EXPECT_EQ(volcado(), tras) << "the refused ACEPTAR wrote nothing";
    QString error;
    // The same wizard object is used again on purpose: calcular must read the stored load afresh
    // and drop the page left from the first call.
    EXPECT_EQ(w->calcular(lunes, lunes.addDays(6), &error), BlisterModWizard::Resultado::SinCambios)
        << error.toStdString();
    EXPECT_TRUE(w->paginas().empty());
    EXPECT_EQ(volcado(), tras);
    EXPECT_DOUBLE_EQ(cantidadStock(inv100), 30 - 14);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM Recarga")).toInt(), 1);
}

// A delivered load can only be changed for chosen days. The test first shows that calcular asks
// for a selection, then keeps two days and checks that kept and rebuilt days end up together in a
// single load.
TEST_F(BlisterModWizardTest, ADeliveredBlisterWithADaySelectionEndsAsOneLoad)
{
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET FechaEntrega = :f"), {{QStringLiteral("f"), lunes}});
    cambiarTratamiento(100, QStringLiteral("2-0-0-0:D:D:1"));
    const Fraction c100 = conservado(100), c200 = conservado(200);
    auto w = abrir();
    EXPECT_EQ(w->calcular(lunes, lunes.addDays(6)), BlisterModWizard::Resultado::SinSeleccion);
    // Monday and Tuesday stay as they are.
    w->setSeleccion(QStringLiteral("0;").repeated(8) + QStringLiteral("1;").repeated(20));
    const QString antes = volcado();
    ASSERT_EQ(w->calcular(lunes, lunes.addDays(6)), BlisterModWizard::Resultado::Paginas);
    EXPECT_EQ(volcado(), antes);
    ASSERT_EQ(w->paginas().size(), 1u);
    EXPECT_EQ(w->paginas()[0].idMedicamento, 100);
    EXPECT_EQ(w->paginas()[0].cantidades[0], 0) << "Monday stays";
    // Cell 8 is day 2, take 0. Cell 0 lies in the part not selected, so its amount is 0 although
    // the treatment changed there as well.
    EXPECT_EQ(w->paginas()[0].cantidades[8], 1) << "Wednesday gets one more";
    QString error;
    ASSERT_EQ(w->aceptar(&error), BlisterModWizard::Aceptacion::Aceptada) << error.toStdString();
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM Recarga")).toInt(), 1);
    // The load now holds 2 x 1 + 5 x 2 = 12 tablets of medication 100, so 18 must be in stock for
    // the total of 30 to hold.
    EXPECT_EQ(conservado(100), c100);
    EXPECT_EQ(conservado(200), c200);
    // Every cell of the week is in the one load: Monday and Tuesday as
    // they were, the other days as planned again.
    const CantidadesCelda celdas = CantidadesPorCelda(dm->rows(QStringLiteral("SELECT * FROM RecargaLinea")));
    for (int d = 0; d < 7; ++d) {
        EXPECT_EQ(celdas.at(100)[size_t(d * 4)], d < 2 ? 1 : 2) << d;
        EXPECT_EQ(celdas.at(200)[size_t(d * 4 + 2)], 1) << d;
    }
    // Twelve characters are the first six cells: all of Monday and the first two takes of Tuesday.
    // Breakfast and dinner are in use, so the kept days must be marked there too and not only the
    // rebuilt ones.
    EXPECT_EQ(valor(QStringLiteral("SELECT UsoAlveolo FROM Recarga")).toString().left(12),
              QStringLiteral("1;0;1;0;1;0;"));
    // The blister is already with the patient, so the replacing load must still count as
    // delivered.
    EXPECT_TRUE(dbToDate(valor(QStringLiteral("SELECT FechaEntrega FROM Recarga"))).isValid());
}

// What the load recorded of its filling stays with the blister through
// every modification, whole-week or of the days chosen of a delivered one:
// the validation screen and the delivery list show the room's temperature
// and humidity, the notes and the comments as they were, never 0 ºC / 0 %.
TEST_F(BlisterModWizardTest, EveryModificationKeepsWhatTheLoadRecorded)
{
    // Column names of Recarga with the values to keep. The same map builds the update and drives
    // the final check, so a further column needs only one more entry.
    const QVariantMap registrado{{QStringLiteral("Temperatura"), 23.5},
                                 {QStringLiteral("Humedad"), 41.0},
                                 {QStringLiteral("Notas"), QStringLiteral("1/1")},
                                 {QStringLiteral("Coment"), QStringLiteral("revisado por la farmacéutica")},
                                 {QStringLiteral("Comentp"), QStringLiteral("tomar con agua")},
                                 {QStringLiteral("BlisterLote"), QStringLiteral("BL-0304")},
                                 {QStringLiteral("Medico_nom"), QStringLiteral("Dra. Ruiz")},
                                 {QStringLiteral("Medico_telef"), QStringLiteral("915550000")},
                                 {QStringLiteral("LEntrega"), 3}};
    QStringList sets;
    QVariantMap params;
    for (auto it = registrado.cbegin(); it != registrado.cend(); ++it) {
        sets << it.key() + QStringLiteral(" = :") + it.key();
        params.insert(it.key(), it.value());
    }
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET ") + sets.join(QStringLiteral(", ")), params);
    // The two changes run one after the other on the same blister, so the second starts from the
    // load the first one wrote. The dose goes up to 2 and then to 3, because repeating it would
    // give no pages.
    const struct {
        const char* nombre;
        const char* posologia;
        bool entregada;
    } modificaciones[] = {{"whole week", "2-0-0-0:D:D:1", false}, {"days of a delivered one", "3-0-0-0:D:D:1", true}};
    for (const auto& m : modificaciones) {
        SCOPED_TRACE(m.nombre);
        if (m.entregada)
            runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET FechaEntrega = :f"),
                     {{QStringLiteral("f"), lunes}});
        cambiarTratamiento(100, QString::fromLatin1(m.posologia));
        // The previous round replaced the load, so its id is read again before abrir uses it.
        idCarga = valor(QStringLiteral("SELECT idRecarga FROM Recarga")).toInt();
        auto w = abrir();
        // Four zeros keep Monday and the other 24 cells are open to change.
        if (m.entregada)
            w->setSeleccion(QStringLiteral("0;").repeated(4) + QStringLiteral("1;").repeated(24));
        ASSERT_EQ(w->calcular(lunes, lunes.addDays(6)), BlisterModWizard::Resultado::Paginas);
        QString error;
        ASSERT_EQ(w->aceptar(&error), BlisterModWizard::Aceptacion::Aceptada) << error.toStdString();
        EXPECT_NE(w->idRecargaFinal(), idCarga);
        ASSERT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM Recarga")).toInt(), 1);
        const QVariantMap r = dm->rows(QStringLiteral("SELECT * FROM Recarga")).front();
        // Both sides are compared as text, so the numeric type the database returns does not
        // matter.
        for (auto it = registrado.cbegin(); it != registrado.cend(); ++it)
            EXPECT_EQ(rowValue(r, it.key()).toString(), it.value().toString()) << it.key().toStdString();
    }
}

// The treatment history a pharmacy keeps: each load stands on the version
// of the treatment it was made from. ENALAPRIL goes from 1-0-0-0 to 1-0-1-0
// after the latest blister was filled, and that blister is rebuilt: it now
// holds the new treatment, so its delivery asks to print the change since
// the previous load and the loads listing offers it, while the loads made
// before keep their version. An older blister rebuilt first, while a later
// one stands on the old treatment and an earlier one too, leaves every
// version as it was: the marks cannot say all three, and no load may be
// said made from a treatment it was not.
TEST_F(BlisterModWizardTest, TheRebuiltLoadStandsOnTheTreatmentItWasBuiltFrom)
{
    const QDate siguiente = lunes.addDays(7);
    // A second load for the following week, planned on the same treatment. With both weeks later
    // raised to two tablets a day, medication 100 needs 28 of its 30 units, so stock never gets in
    // the way.
    TRecarga r;
    r.idPaciente = pac;
    PlanificarRecarga(r, LeerDatosPlanificacion(*dm, pac), siguiente, siguiente.addDays(6), 0, ajustes);
    const int segunda = guardar(r, siguiente);
    const int anterior = addLoad(
        pac, {{QStringLiteral("FechaInicio"), lunes.addDays(-7)}, {QStringLiteral("FechaFin"), lunes.addDays(-1)}});
    ASSERT_TRUE(CargaCDSHistorico(*dm, pac)) << "version 1";
    const struct {
        int carga;
        QDateTime hecha;
    } hechas[] = {{anterior, QDateTime(lunes.addDays(-10), QTime(9, 0))},
                  {idCarga, QDateTime(lunes.addDays(-3), QTime(10, 0))},
                  {segunda, QDateTime(siguiente.addDays(-3), QTime(10, 0))}};
    // The loads are marked from the earliest to the latest, and each gets its filling date before
    // UPDSPDHISTCarga runs for it.
    for (const auto& h : hechas) {
        runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET FechaRealizado = :f WHERE idRecarga = :r"),
                 {{QStringLiteral("f"), h.hecha}, {QStringLiteral("r"), h.carga}});
        UPDSPDHISTCarga(*dm, pac, h.carga);
    }
    cambiarTratamiento(100, QStringLiteral("1-0-1-0:D:D:1"));
    ASSERT_TRUE(CargaCDSHistorico(*dm, pac)) << "version 2";
    // Guards the starting point: the new version exists, yet all three loads still stand on
    // version 1.
    for (const auto& h : hechas)
        ASSERT_EQ(VersionTratamientoDeRecarga(*dm, h.carga), 1);

    // Lists what changed between a load and the one before it, as the medication id and the first
    // line of the description, for example "100 CAMBIO POSOLOGIA". The further lines are cut off
    // to keep the comparison short.
    const auto cambios = [this](int carga) {
        MemTable t;
        DiferenciasRecargaAnterior(*dm, carga, t);
        QStringList out;
        for (int i = 0; i < t.rowCount(); ++i)
            out << t.value(i, QStringLiteral("idmedicamento")).toString() + u' '
                    + t.value(i, QStringLiteral("Desccambio")).toString().section(u'\n', 0, 0).trimmed();
        return out;
    };

    // The week in the middle first.
    const QString historia = textoFilasSpdhist();
    {
        auto w = abrir();
        ASSERT_EQ(w->calcular(lunes, lunes.addDays(6)), BlisterModWizard::Resultado::Paginas);
        QString error;
        ASSERT_EQ(w->aceptar(&error), BlisterModWizard::Aceptacion::Aceptada) << error.toStdString();
        // Later checks need the id of the rebuilt load, as the old one no longer exists.
        idCarga = w->idRecargaFinal();
    }
    EXPECT_EQ(textoFilasSpdhist(), historia) << "no version moved";
    for (int carga : {anterior, idCarga, segunda})
        EXPECT_EQ(VersionTratamientoDeRecarga(*dm, carga), 1) << carga;

    // The latest week.
    BlisterModWizard w(*dm, segunda);
    w.ajustes = ajustes;
    ASSERT_TRUE(w.abrir());
    ASSERT_EQ(w.calcular(siguiente, siguiente.addDays(6)), BlisterModWizard::Resultado::Paginas);
    ASSERT_EQ(w.paginas().size(), 1u);
    EXPECT_EQ(w.paginas()[0].idMedicamento, 100);
    EXPECT_EQ(w.paginas()[0].tipoMov, 1) << "the dinner doses go in";
    QString error;
    ASSERT_EQ(w.aceptar(&error), BlisterModWizard::Aceptacion::Aceptada) << error.toStdString();
    const int nueva = w.idRecargaFinal();
    EXPECT_EQ(VersionTratamientoDeRecarga(*dm, nueva), 2);
    EXPECT_EQ(VersionTratamientoDeRecarga(*dm, idCarga), 1);
    EXPECT_EQ(VersionTratamientoDeRecarga(*dm, anterior), 1);
    // What the delivery asks to print and the loads listing offers.
    EXPECT_EQ(cambios(nueva), QStringList{QStringLiteral("100 CAMBIO POSOLOGIA")});
    // The middle load was also rebuilt with the new doses, but it still stands on version 1 like
    // the load before it, so no change is listed.
    EXPECT_EQ(cambios(idCarga), QStringList()) << "the load before has no change of its own";
    // The history lists the version the rebuilt load was made from as used.
    EXPECT_EQ(valor(QStringLiteral("SELECT MIN(Iucarga) FROM SPDHIST WHERE Idversion = 2")).toInt(), 1);
}

// While the pharmacist follows the pages, another workstation writes: a
// load of the same patient saved (its counter moves), the blister delivered,
// or its number edited. ACEPTAR keeps what the other one wrote: the counter
// as it stands, and a load whose header changed is not replaced.
struct EscrituraAjena {
    const char* nombre;
    const char* sql;
    BlisterModWizard::Aceptacion esperada;
    int contador; // the patient's counter after ACEPTAR
    const char* numero; // the blister number of the load standing
    bool entregada; // the load standing is delivered
};

// GoogleTest finds this overload by argument type and prints the case name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const EscrituraAjena& e, std::ostream* os)
{
    *os << e.nombre;
}

// Adds the parameter to the same fixture, so each case starts from a freshly built load.
class BlisterModWizardSharedTest : public BlisterModWizardTest, public ::testing::WithParamInterface<EscrituraAjena> {};

TEST_P(BlisterModWizardSharedTest, AceptarKeepsWhatAnotherWorkstationWroteMeanwhile)
{
    const EscrituraAjena& c = GetParam();
    cambiarTratamiento(100, QStringLiteral("2-0-0-0:D:D:1"));
    auto w = abrir();
    ASSERT_EQ(w->calcular(lunes, lunes.addDays(6)), BlisterModWizard::Resultado::Paginas);
    {
        // The write happens after calcular and before aceptar, the time in which the person
        // follows the pages. The inner block ends the other workstation before the wizard starts
        // to write.
        OtherWorkstation otro;
        const QString sql = QString::fromLatin1(c.sql);
        // The date is bound only when the statement has the :d placeholder; the one that edits the
        // number has none.
        otro.exec(sql,
                  sql.contains(QLatin1String(":d")) ? QVariantMap{{QStringLiteral("d"), lunes.addDays(2)}}
                                                    : QVariantMap{});
    }
    QString error;
    EXPECT_EQ(w->aceptar(&error), c.esperada) << error.toStdString();
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM Recarga")).toInt(), 1);
    // With another load saved meanwhile the counter must read 6. Writing back the 5 that stood
    // when the wizard was opened would lose that load's number.
    EXPECT_EQ(valor(QStringLiteral("SELECT NumeroUltimaCargaRealizada FROM Paciente")).toInt(), c.contador);
    EXPECT_EQ(valor(QStringLiteral("SELECT BFRefRecarga FROM Recarga")).toString(), QString::fromLatin1(c.numero));
    EXPECT_EQ(dbToDate(valor(QStringLiteral("SELECT FechaEntrega FROM Recarga"))).isValid(), c.entregada);
    // Only a refusal keeps the id; an accepted modification stands under a new one.
    if (c.esperada == BlisterModWizard::Aceptacion::Fallo)
        EXPECT_EQ(valor(QStringLiteral("SELECT idRecarga FROM Recarga")).toInt(), idCarga)
            << "the load stands unchanged";
}

// Only the first case leaves the load's header alone, so it alone is accepted. The last argument
// names the tests after nombre, which must therefore be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Escrituras, BlisterModWizardSharedTest,
    ::testing::Values(EscrituraAjena{"CargaGuardada",
                                     "UPDATE Paciente SET NumeroUltimaCargaRealizada = NumeroUltimaCargaRealizada + 1, "
                                     "FechaUltimaCargaRealizada = :d",
                                     BlisterModWizard::Aceptacion::Aceptada, 6, "B-77", false},
                      EscrituraAjena{"Entregada", "UPDATE Recarga SET FechaEntrega = :d",
                                     BlisterModWizard::Aceptacion::Fallo, 5, "B-77", true},
                      EscrituraAjena{"NumeroEditado", "UPDATE Recarga SET BFRefRecarga = 'B-78'",
                                     BlisterModWizard::Aceptacion::Fallo, 5, "B-78", false}),
    [](const ::testing::TestParamInfo<EscrituraAjena>& i) { return std::string(i.param.nombre); });

} // namespace
} // namespace qorv::test
