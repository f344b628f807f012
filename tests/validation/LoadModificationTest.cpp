// Changing a filled load by hand, on the real schema: the stock follows
// every pill exactly, the editor's checks, what counts as a change, the
// add-medicine checks, and a save that is all or nothing.
#include "data/LoadPlanning.h"
#include "data/LoadPlanningTypes.h"
#include "data/LoadSaveTestSupport.h"
#include "data/PatientStock.h"
#include "rules/SharedUtils.h"
#include "validation/ManualModification.h"
#include "validation/NewMedicine.h"

namespace qorv::test {
namespace {

// 28 cells: `n` in the first `celdas` breakfast cells.
QString desayunos(int n, int celdas)
{
    // The 28 cells are seven days of four takes, so index c % 4 == 0 is a breakfast and c / 4 its
    // day. desayunos(2, 3) puts 2 in cells 0, 4 and 8, a sum of 6. More than 7 in `celdas` changes
    // nothing, as there are seven breakfasts.
    QString s;
    for (int c = 0; c < 28; ++c)
        s += QString::number(c % 4 == 0 && c / 4 < celdas ? n : 0) + u';';
    return s;
}

// 28 cells: 1 in each of the first `celdas` cells.
QString primeras(int celdas)
{
    // Unlike desayunos(), this fills consecutive cells, whatever the take: primeras(14) covers
    // three days and a half and sums to 14.
    QString s;
    for (int c = 0; c < 28; ++c)
        s += QString::number(c < celdas ? 1 : 0) + u';';
    return s;
}

// Gives each test one patient and one load without lines. A test adds lines with linea(), edits
// the copy from copia(), saves it and compares the tables with what they held before; conservado()
// is the measure for the stock.
class ManualModificationTest : public LoadSaveTest {
protected:
    // The order matters: the base fixture comes first, then the patient, then the load, whose row
    // stores the patient's id.
    void SetUp() override
    {
        LoadSaveTest::SetUp();
        pac = paciente();
        // The load runs from 4 to 10 March 2024, seven days, which matches the 28 cells of a dose
        // at four a day.
        idCarga = int(insert(QStringLiteral("Recarga"),
                             {{QStringLiteral("idPaciente"), pac},
                              {QStringLiteral("refRecarga"), 5},
                              {QStringLiteral("FechaInicio"), QDate(2024, 3, 4)},
                              {QStringLiteral("FechaFin"), QDate(2024, 3, 10)}}));
    }

    // A stored line as a save writes it: CANTIDAD the sum of its cells.
    int linea(int med, const QString& dosis, int idInv, const QString& nombre = {}, bool spd = true,
              double cantidad = -1)
    {
        // Writes the line only and leaves Inventario alone, so the amount a test gives its stock
        // row is what remains after this line took its tablets. A negative `cantidad` asks for the
        // sum of the cells; zero or more is stored as given, for lines whose amount does not come
        // from their cells. `idInv` 0 means that the line names no stock row.
        return int(insert(
            QStringLiteral("RecargaLinea"),
            QVariantMap{{QStringLiteral("IDRECARGA"), idCarga},
                        {QStringLiteral("IDMEDICAMENTO"), med},
                        {QStringLiteral("IDMEDICAMENTOR"), med},
                        {QStringLiteral("CANTIDAD"), cantidad >= 0 ? cantidad : double(SumaLista(dosis, nullptr))},
                        {QStringLiteral("DOSIS"), dosis},
                        {QStringLiteral("SPD"), spd},
                        {QStringLiteral("TOMA5"), false},
                        {QStringLiteral("LOTE"), QStringLiteral("L1")},
                        {QStringLiteral("MEDICAMENTO"),
                         nombre.isEmpty() ? QStringLiteral("MED ") + QString::number(med) : nombre},
                        {QStringLiteral("DESCRIPCION"), QStringLiteral("COMP")},
                        {QStringLiteral("POSOLOGIA"), QStringLiteral("1-0-0-0")},
                        {QStringLiteral("IDINVENTARIO"), idInv}}));
    }

    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. When no copy can
    // be read the test is marked as failed and goes on with an empty copy, so the empty optional
    // is not dereferenced.
    CopiaCarga copia()
    {
        std::optional<CopiaCarga> c = LeerCopiaCarga(*dm, idCarga);
        EXPECT_TRUE(c.has_value());
        return c ? *c : CopiaCarga{};
    }

    // Per medication: the stock rows plus the tablets of the blistered lines
    // that name a stock row. Every path must keep it.
    Fraction conservado(int med)
    {
        // COALESCE turns the sum into 0 when the medication has no row left, which happens when a
        // row runs out. Fractions keep halves and thirds exact, so callers can compare totals with
        // EXPECT_EQ. For example, 5 in stock plus 3 blistered is 8, and after lowering the line to
        // 2 it must be 6 + 2.
        Fraction total = unidadesExactas(
            valor(QStringLiteral("SELECT COALESCE(SUM(CantidadRestante), 0) FROM Inventario WHERE idPaciente = :p AND "
                                 "idMedicamento = :m"),
                  {{QStringLiteral("p"), pac}, {QStringLiteral("m"), med}})
                .toDouble());
        // Lines outside the blister and lines without a stock row are skipped: the total is meant
        // for changes that keep lines blistered, add them or delete them. The query has no patient
        // filter, so a medication should belong to one patient when this is used.
        for (const QVariantMap& l :
             dm->rows(QStringLiteral("SELECT * FROM RecargaLinea WHERE IDMEDICAMENTO = :m AND SPD = 1 "
                                     "AND IDINVENTARIO > 0"),
                      {{QStringLiteral("m"), med}}))
            total = total + PastillasLinea(l);
        return total;
    }

    // Both ids are set in SetUp() and used by the helpers, so a test that makes its own patient
    // and load cannot rely on copia() or conservado() for them.
    int pac = 0;
    int idCarga = 0;
};

// The stock of one line, for each portion and each kind of change.
TEST_F(ManualModificationTest, StockFollowsTheCellsTimesThePortionExactly)
{
    // `stockAntes` is the stock with the line's tablets already taken out, and `stockDespues` is
    // what the row must hold after the save. A third value of `accion`, 2, goes through the Anadir
    // branch below and adds a second line with `despues`.
    struct Caso {
        const char* nombre;
        QString medicamento;
        QString antes;
        int accion; // 0 kept with `despues`, 1 deleted
        QString despues;
        double stockAntes;
        double stockDespues;
    };
    // Cells count portions and stock counts tablets. Half lowered: 4 halves are 2 tablets and 3
    // halves are 1.5, so 0.5 goes back and 5 becomes 5.5. Third raised: 3 thirds are 1 tablet and
    // 6 thirds are 2, so 2 becomes 1. Half added: the old line stays and the new one takes 3
    // halves, so 5 becomes 3.5.
    const Caso casos[] = {
        {"whole lowered", QStringLiteral("MED 100"), desayunos(1, 3), 0, desayunos(1, 2), 5, 6},
        {"whole raised", QStringLiteral("MED 100"), desayunos(1, 3), 0, desayunos(2, 3), 5, 2},
        {"whole deleted", QStringLiteral("MED 100"), desayunos(1, 5), 1, {}, 5, 10},
        {"half raised", QStringLiteral("(1/2) MED 100"), desayunos(1, 4), 0, desayunos(1, 6), 5, 4},
        {"half lowered by one portion", QStringLiteral("(1/2) MED 100"), desayunos(1, 4), 0, desayunos(1, 3), 5, 5.5},
        {"third deleted", QStringLiteral("(1/3) MED 100"), desayunos(1, 3), 1, {}, 2, 3},
        {"third raised", QStringLiteral("(1/3) MED 100"), desayunos(1, 3), 0, desayunos(2, 3), 2, 1},
        {"half added on the same row", QStringLiteral("(1/2) MED 100"), desayunos(1, 2), 2, desayunos(1, 3), 5, 3.5},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The cases share one database and one load, so both tables are emptied first; otherwise
        // the single line expected below would have company from the case before.
        runQuery(dm->mainDb(), QStringLiteral("DELETE FROM RecargaLinea"));
        runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Inventario"));
        const int inv = stock(pac, 100, c.stockAntes, QStringLiteral("L1"), QDate(2030, 1, 1));
        linea(100, c.antes, inv, c.medicamento);
        // Measured before the save, as the total that the save has to keep.
        const Fraction antes = conservado(100);
        CopiaCarga k = copia();
        ASSERT_EQ(k.lineas.size(), 1u);
        int clave = k.lineas[0].clave;
        if (c.accion == LineaEdicion::Anadir) {
            // The new line starts as a copy of the existing one, so it has the same portion and
            // names the same stock row. anadir() returns the key under which k.linea() finds it.
            LineaEdicion n = k.lineas[0];
            n.Dosis = c.despues;
            clave = k.anadir(n);
        } else {
            k.lineas[0].accion = c.accion;
            if (c.accion == 0)
                k.lineas[0].Dosis = c.despues;
        }
        // The editor's check and the save have to agree: a change accepted here must then be
        // saved. For a deleted line the dose checked is the one it already had.
        ASSERT_TRUE(ComprobarStockLinea(k, clave, k.linea(clave)->Dosis, true).cabe);
        QString msg;
        ASSERT_EQ(GuardarModificacionManual(*dm, k, &msg), ManualSaveOutcome::Saved) << msg.toStdString();
        EXPECT_DOUBLE_EQ(cantidadStock(inv), c.stockDespues);
        EXPECT_EQ(conservado(100), antes);
        // A deleted line leaves no row to read. Otherwise the highest id is the added line or the
        // single edited one. Three cells of a half must give CANTIDAD 3, not 1.5.
        if (c.accion != LineaEdicion::Borrar) {
            EXPECT_EQ(valor(QStringLiteral("SELECT CANTIDAD FROM RecargaLinea ORDER BY idRecargaLinea DESC LIMIT 1"))
                          .toDouble(),
                      SumaLista(c.despues, nullptr))
                << "CANTIDAD is the sum of the cells, in portions";
        }
    }
}

// Puts three stock situations in one save: a line that names no row, a line whose row is gone, and
// two lines that draw on the same row.
TEST_F(ManualModificationTest, LinesWithoutARowUsedUpRowsAndSharedRows)
{
    // No stock row: nothing moves, no limit.
    linea(200, desayunos(1, 3), 0);
    // A used-up row (deleted when it ran out): lowering recreates it under its old id.
    const int usado = stock(pac, 100, 1, QStringLiteral("L1"), QDate(2030, 1, 1));
    // Holds 4 tablets in the blister, which are what can come back once its row is gone.
    const int l100 = linea(100, desayunos(1, 4), usado);
    // The line keeps naming this id after the delete. That tells it apart from the line stored
    // with 0, which has no stock row to answer to.
    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Inventario WHERE idInventario = :i"),
             {{QStringLiteral("i"), usado}});
    // Two lines on one row of 8 tablets.
    const int compartido = stock(pac, 400, 8, QStringLiteral("L4"), QDate(2030, 1, 1));
    const int a = linea(400, desayunos(1, 2), compartido);
    const int b = linea(400, desayunos(1, 2), compartido);

    CopiaCarga k = copia();
    EXPECT_FALSE(ComprobarStockLinea(k, k.lineas[0].clave, desayunos(9, 7), true).conLimite);
    // A used-up row is a limit of 0, not none.
    const StockCheck usadoMas = ComprobarStockLinea(k, l100, desayunos(1, 5), true);
    // Five breakfasts need one tablet more than the 4 the line holds, and nothing is left to take
    // it from.
    EXPECT_TRUE(usadoMas.conLimite);
    EXPECT_FALSE(usadoMas.cabe);
    // The two lines share the 8: 5 more on one leaves 3 for the other.
    k.linea(a)->Dosis = desayunos(1, 7);
    // From 2 to 7 breakfasts takes 5 of the 8 tablets. The check on `b` sees this because the new
    // dose of `a` is already in the copy, so the copy must be updated before the other line is
    // checked.
    EXPECT_TRUE(ComprobarStockLinea(k, a, desayunos(1, 7), true).cabe);
    EXPECT_TRUE(ComprobarStockLinea(k, b, desayunos(1, 5), true).cabe);
    // `b` holds 2 tablets. Going to 5 takes the 3 that are left and fits exactly; 2 in each of 3
    // breakfasts is 6, which would take 4.
    EXPECT_FALSE(ComprobarStockLinea(k, b, desayunos(2, 3), true).cabe);
    // Now `a` holds 7 and `b` 5, 12 in all, which is the 8 in stock plus the 2 + 2 they held at
    // first. The row reaches zero.
    k.linea(b)->Dosis = desayunos(1, 5);
    k.linea(l100)->Dosis = desayunos(1, 1);
    k.lineas[0].Dosis = desayunos(2, 3);

    // Taken before the save. Medication 100 has 0 in stock and 4 in the blister, and must end as 3
    // + 1; medication 400 has 8 + 4 and must end as 0 + 12.
    const Fraction antes100 = conservado(100), antes400 = conservado(400);
    QString msg;
    ASSERT_EQ(GuardarModificacionManual(*dm, k, &msg), ManualSaveOutcome::Saved) << msg.toStdString();
    EXPECT_DOUBLE_EQ(cantidadStock(usado), 3) << "recreated under its old id";
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM Inventario WHERE idInventario = :i"),
                    {{QStringLiteral("i"), compartido}})
                  .toInt(),
              0)
        << "the shared row emptied";
    EXPECT_EQ(conservado(100), antes100);
    EXPECT_EQ(conservado(400), antes400);
    // The dose of this line went from 3 tablets to 6, yet the save must not make up a stock row
    // for it.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM Inventario WHERE idMedicamento = 200")).toInt(), 0);
}

// Loads as the save writes them: each line records what it took from its
// stock row, and a change gives back exactly that. The treatment counter,
// which the save lowered by what every line stands for, follows.
TEST_F(ManualModificationTest, ALineGivesBackExactlyTheStockItTook)
{
    // `stockAntes` is checked after the load is saved and before the change. `desInven` sets
    // whether a line outside the blister lowers the stock, and `quedaLinea` whether the line still
    // exists after the change.
    struct Caso {
        const char* nombre;
        int desInven;
        int med; // the line changed
        bool desmarcarSpd; // else deleted
        double stockAntes, stockDespues, contadorDespues;
        bool quedaLinea;
    };
    // Each medication starts with 30 tablets and the week takes 7, which leaves 23. With
    // `desInven` 0 the line outside the blister takes nothing, so its stock stays at 30 while the
    // counter drops to 23, and deleting it raises the counter alone. Unticking SPD gives nothing
    // back on either side.
    const Caso casos[] = {
        {"outside the blister, took its stock, deleted", 1, 300, false, 23, 30, 30, false},
        {"outside the blister, took nothing, deleted", 0, 300, false, 30, 30, 30, false},
        {"blistered, SPD unticked: stays with the patient", 0, 100, true, 23, 23, 23, true},
    };
    int n = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // A patient of its own for each case, with a different reference, keeps the stock and
        // counters of one case out of the next.
        const int p = paciente({{QStringLiteral("refPaciente"), QStringLiteral("S-%1").arg(++n)}});
        dm->setIdPacienteActivo(p);
        // Has to be set before the load is planned and saved, because what each line takes from
        // the stock depends on it.
        ajustes.iDesInvenNoSPD = c.desInven;
        const int t100 = lineaSpd(p, 100, 30,
                                  {{QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                                   {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")}});
        const int t300 = lineaSpd(p, 300, 30,
                                  {{QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                                   {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")},
                                   {QStringLiteral("DosisS2"), QStringLiteral("1-0-0-0:D:D:1")}});
        const int inv100 = stock(p, 100, 30, QStringLiteral("M100"), QDate(2030, 1, 1),
                                 {{QStringLiteral("IdMedicamentoReal"), 100}});
        const int inv300 = stock(p, 300, 30, QStringLiteral("M300"), QDate(2030, 1, 1),
                                 {{QStringLiteral("IdMedicamentoReal"), 300}});
        TRecarga r;
        r.idPaciente = p;
        // Treatment lines and stock rows must be in the database by now, since the plan is built
        // from what is read here.
        PlanificarRecarga(r, LeerDatosPlanificacion(*dm, p), QDate(2024, 3, 4), QDate(2024, 3, 10), 0, ajustes);
        const int id = guardar(r);
        const int inv = c.med == 100 ? inv100 : inv300;
        const int tratamiento = c.med == 100 ? t100 : t300;
        // Runs the query at each call, so the same lambda gives the counter before and after a
        // save.
        const auto contador = [&] {
            return valor(QStringLiteral("SELECT Cantidad FROM SPD WHERE id = :i"), {{QStringLiteral("i"), tratamiento}})
                .toDouble();
        };
        // Makes sure that the load took what the case says before anything is undone. The counter
        // is 30 - 7 = 23 in all three cases, even where the stock was not touched.
        ASSERT_DOUBLE_EQ(cantidadStock(inv), c.stockAntes);
        ASSERT_DOUBLE_EQ(contador(), 23);

        std::optional<CopiaCarga> k = LeerCopiaCarga(*dm, id);
        ASSERT_TRUE(k);
        // Stays 0 when the load has no line for this medication, and the assert after the loop
        // then stops the test before it saves an untouched copy.
        int clave = 0;
        for (LineaEdicion& l : k->lineas)
            if (l.idMedicamento == c.med) {
                clave = l.clave;
                if (c.desmarcarSpd)
                    l.spd = false;
                else
                    l.accion = LineaEdicion::Borrar;
            }
        ASSERT_NE(clave, 0);
        QString msg;
        ASSERT_EQ(GuardarModificacionManual(*dm, *k, &msg), ManualSaveOutcome::Saved) << msg.toStdString();
        EXPECT_DOUBLE_EQ(cantidadStock(inv), c.stockDespues);
        EXPECT_DOUBLE_EQ(contador(), c.contadorDespues);
        const auto queda = dm->rows(QStringLiteral("SELECT * FROM RecargaLinea WHERE idRecargaLinea = :l"),
                                    {{QStringLiteral("l"), clave}});
        ASSERT_EQ(!queda.empty(), c.quedaLinea);
        if (!c.quedaLinea)
            continue;
        // The unticked line holds its 7 tablets outside the blister, and
        // deleting it later gives back the 7 it took.
        EXPECT_EQ(rowValue(queda.front(), QStringLiteral("SPD")).toInt(), 0);
        EXPECT_DOUBLE_EQ(PastillasLinea(queda.front()).toDouble(), 7);
        EXPECT_DOUBLE_EQ(StockTomadoLinea(queda.front()).toDouble(), 7);
        // A fresh copy is needed: the first one still describes the line as it was before the
        // save, and a save refuses a load that no longer matches its copy.
        std::optional<CopiaCarga> k2 = LeerCopiaCarga(*dm, id);
        ASSERT_TRUE(k2);
        k2->linea(clave)->accion = LineaEdicion::Borrar;
        ASSERT_EQ(GuardarModificacionManual(*dm, *k2, &msg), ManualSaveOutcome::Saved) << msg.toStdString();
        // 23 + 7 = 30 for both, so unticking and then deleting ends where deleting at once would
        // have ended.
        EXPECT_DOUBLE_EQ(cantidadStock(inv), 30);
        EXPECT_DOUBLE_EQ(contador(), 30);
    }
}

// The limit of a line is what is left in its row plus what the line already holds, because those
// tablets can be used again: 20 + 14 = 34.
TEST_F(ManualModificationTest, TheStockCheckOfTheEditor)
{
    const int inv = stock(pac, 100, 20, QStringLiteral("L1"), QDate(2030, 1, 1));
    const int l = linea(100, primeras(14), inv);
    const CopiaCarga k = copia();
    // Only the first cell changes, from 1 to 21; the other 13 filled cells stay at 1.
    QString d34 = primeras(14);
    d34.replace(0, 1, QStringLiteral("21")); // 21 + 13 = 34
    QString d35 = primeras(14);
    // 22 + 13 = 35, one tablet over the limit.
    d35.replace(0, 1, QStringLiteral("22"));
    EXPECT_TRUE(ComprobarStockLinea(k, l, d34, true).cabe);
    EXPECT_FALSE(ComprobarStockLinea(k, l, d35, true).cabe);
    // Taken out of the blister, the line needs nothing.
    EXPECT_TRUE(ComprobarStockLinea(k, l, d35, false).cabe);
}

TEST_F(ManualModificationTest, CellsAreWholeNumbersFrom0To99)
{
    // Covers both ends of the range and the near misses. Empty text is accepted, and so are blanks
    // around a number; signs, decimals and letters are not.
    const std::pair<const char*, bool> casos[] = {{"", true},     {"0", true},    {"7", true},
                                                  {"99", true},   {"100", false}, {"-1", false},
                                                  {"1.5", false}, {"x", false},   {" 3 ", true}};
    for (const auto& [t, ok] : casos)
        EXPECT_EQ(CeldaValida(QString::fromLatin1(t)), ok) << t;
}

TEST_F(ManualModificationTest, WhatCountsAsAChange)
{
    // The dose is empty and the amount of 1 is given by hand, since the sum of no cells would be
    // 0. This is the line that would lose its tablet if an untouched line were written back.
    const int fuera = linea(300, QString(), 0, QStringLiteral("VENTOLIN"), false, 1);
    const int dentro = linea(100, desayunos(1, 7), 0);
    CopiaCarga k = copia();
    EXPECT_EQ(k.linea(fuera)->Dosis, DosisVacia()) << "shown as 28 zeros";
    for (const LineaEdicion& l : k.lineas)
        EXPECT_FALSE(LineaCambiada(l)) << "an empty dose equals 28 zeros";

    struct Caso {
        const char* nombre;
        std::function<void(LineaEdicion&)> cambio;
        bool cambiada;
    };
    // The lot on its own is not a change. Dropping the last ';' is not one either, because the
    // text differs but the 28 cells are the same.
    const Caso casos[] = {
        {"lot only", [](LineaEdicion& l) { l.lote = QStringLiteral("OTRO"); }, false},
        {"dose without the last ';'", [](LineaEdicion& l) { l.Dosis.chop(1); }, false},
        {"a cell", [](LineaEdicion& l) { l.Dosis = desayunos(1, 6); }, true},
        {"description", [](LineaEdicion& l) { l.Descripcion += QStringLiteral("X"); }, true},
        {"posology", [](LineaEdicion& l) { l.Posologia = QStringLiteral("2-0-0-0"); }, true},
        {"SPD", [](LineaEdicion& l) { l.spd = !l.spd; }, true},
        {"extra take", [](LineaEdicion& l) { l.Toma5 = true; }, true},
        {"deleted", [](LineaEdicion& l) { l.accion = LineaEdicion::Borrar; }, true},
    };
    for (const Caso& c : casos) {
        // Works on a copy of the line, so the cases do not add up and `k` is still untouched for
        // the save below.
        LineaEdicion l = *k.linea(dentro);
        c.cambio(l);
        EXPECT_EQ(LineaCambiada(l), c.cambiada) << c.nombre;
    }

    // Accepting an untouched copy writes nothing at all.
    const QString antes = volcado();
    EXPECT_EQ(GuardarModificacionManual(*dm, k), ManualSaveOutcome::NothingChanged);
    EXPECT_EQ(volcado(), antes);
    // Writing this line again with CANTIDAD as the sum of its cells would turn the 1 into 0.
    EXPECT_DOUBLE_EQ(valor(QStringLiteral("SELECT CANTIDAD FROM RecargaLinea WHERE idRecargaLinea = :i"),
                           {{QStringLiteral("i"), fuera}})
                         .toDouble(),
                     1)
        << "the line outside the blister keeps its tablets";
}

// Starts from a load that is validated and signed, changes one line, adds another and leaves a
// third alone, then checks what the save marks, clears and logs.
TEST_F(ManualModificationTest, AChangedLoadIsMarkedLoggedAndMustBeValidatedAgain)
{
    const int validador = addUser(QStringLiteral("Luis Gil"), QStringLiteral("luis"), 1);
    runQuery(dm->mainDb(),
             QStringLiteral("UPDATE Recarga SET IdValidador = :u, FechaValidado = :f WHERE idRecarga = :r"),
             {{QStringLiteral("u"), validador},
              {QStringLiteral("f"), QDateTime(QDate(2024, 3, 4), QTime(9, 30))},
              {QStringLiteral("r"), idCarga}});
    // Both signatures are stored so the test can tell them apart: a change takes away the one for
    // the validation and leaves the one for the preparation.
    insert(QStringLiteral("RecargaFirmas"),
           {{QStringLiteral("IDRecarga"), idCarga},
            {QStringLiteral("FirmaValidacion"), QStringLiteral("F")},
            {QStringLiteral("FirmaPreparacion"), QStringLiteral("P")}});
    const int quieta = linea(200, desayunos(1, 7), 0);
    const int cambiada = linea(100, desayunos(1, 7), 0);
    CopiaCarga k = copia();
    k.linea(cambiada)->Dosis = desayunos(1, 6);
    LineaEdicion nueva;
    // A medication that the save has to add to the catalogue. The name there must come without the
    // "(1/2)" prefix, which belongs to the line, and with iManual set to 1.
    nueva.idMedicamento = 777;
    nueva.IdMedicamentoR = 777;
    nueva.Medicamento = QStringLiteral("(1/2)PASTILLA NUEVA");
    nueva.Dosis = desayunos(1, 2);
    nueva.spd = true;
    nueva.Posologia = QStringLiteral("1/2-0-0-0");
    k.anadir(nueva);

    QString msg;
    ASSERT_EQ(GuardarModificacionManual(*dm, k, &msg), ManualSaveOutcome::Saved) << msg.toStdString();
    EXPECT_EQ(valor(QStringLiteral("SELECT ImChange FROM Recarga")).toInt(), 1);
    EXPECT_TRUE(valor(QStringLiteral("SELECT FechaValidado FROM Recarga")).isNull());
    EXPECT_TRUE(valor(QStringLiteral("SELECT IdValidador FROM Recarga")).isNull());
    EXPECT_TRUE(valor(QStringLiteral("SELECT FirmaValidacion FROM RecargaFirmas")).isNull());
    EXPECT_EQ(valor(QStringLiteral("SELECT FirmaPreparacion FROM RecargaFirmas")).toString(), QStringLiteral("P"));
    EXPECT_EQ(valor(QStringLiteral("SELECT ImChange FROM RecargaLinea WHERE idRecargaLinea = :i"),
                    {{QStringLiteral("i"), quieta}})
                  .toInt(),
              0);
    // The two rows are the edited line and the added one; `quieta` adds none.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM LOPD_Auditoria WHERE Accion = 'MANUPULACION DE CARGAS' "
                                   "AND refPaciente = :p"),
                    {{QStringLiteral("p"), QString::number(pac)}})
                  .toInt(),
              2)
        << "one row per line changed, for the load's own patient";
    // The validator and the date are cleared from the load, so this entry keeps who had validated
    // it and when. The text after the time is left open by the '%'.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM LOPD_Auditoria WHERE Accion LIKE 'VALIDACION ANTERIOR: Luis "
                                   "Gil 04/03/2024 09:30%'"))
                  .toInt(),
              1);
    EXPECT_EQ(valor(QStringLiteral("SELECT Medicamento FROM Medicamento WHERE idMedicamento = 777")).toString(),
              QStringLiteral("PASTILLA NUEVA"));
    EXPECT_EQ(valor(QStringLiteral("SELECT iManual FROM Medicamento WHERE idMedicamento = 777")).toInt(), 1);
    // The first four cells are the first day. All three lines have a breakfast there, and the cell
    // still reads 1, so this is not a sum of doses.
    EXPECT_EQ(valor(QStringLiteral("SELECT UsoAlveolo FROM Recarga")).toString().left(8), QStringLiteral("1;0;0;0;"));
}

// The save has work of several kinds to undo: a validated load, a line that takes more stock, a
// deleted line and a medication new to the catalogue. It is stopped before each step in turn.
TEST_F(ManualModificationTest, AFailureAtAnyStepLeavesEverythingAsItWas)
{
    const int validador = addUser(QStringLiteral("Luis Gil"), QStringLiteral("luis"), 1);
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET IdValidador = :u, FechaValidado = :f"),
             {{QStringLiteral("u"), validador}, {QStringLiteral("f"), QDateTime(QDate(2024, 3, 4), QTime(9, 30))}});
    const int inv = stock(pac, 100, 9, QStringLiteral("L1"), QDate(2030, 1, 1));
    lineaSpd(pac, 100, 9);
    const int a = linea(100, desayunos(1, 7), inv);
    const int b = linea(200, desayunos(1, 7), 0);
    CopiaCarga k = copia();
    // From 7 tablets to 14, so the save takes 7 of the 9 in stock.
    k.linea(a)->Dosis = desayunos(2, 7);
    k.linea(b)->accion = LineaEdicion::Borrar;
    LineaEdicion nueva;
    nueva.idMedicamento = 888;
    nueva.Medicamento = QStringLiteral("NUEVA");
    nueva.Dosis = desayunos(1, 1);
    nueva.spd = true;
    k.anadir(nueva);

    const QString antes = volcado();
    // These names have to match the ones that the save passes to antesDePaso. A name it does not
    // pass would let the save finish, and the check for Failed would show it.
    for (const char* paso : {"comprobar", "stock", "linea", "catalogo", "carga", "validacion", "lopd", "commit"}) {
        ManualSaveOptions o;
        // Throws just before the named step, when the steps ahead of it have already run. The save
        // has to catch the error, undo their work and report Failed.
        o.antesDePaso = [paso](const QString& p) {
            if (p == QLatin1String(paso))
                throw DatabaseError(QStringLiteral("fallo en ") + p);
        };
        EXPECT_EQ(GuardarModificacionManual(*dm, k, nullptr, o), ManualSaveOutcome::Failed) << paso;
        EXPECT_EQ(volcado(), antes) << paso;
        EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM Medicamento WHERE idMedicamento = 888")).toInt(), 0)
            << paso;
    }
    // The same copy is saved once more without the hook, which shows that the failed attempts left
    // both the database and the copy fit for a new try.
    EXPECT_EQ(GuardarModificacionManual(*dm, k), ManualSaveOutcome::Saved);
    // 9 - 7 = 2, in the stock and in the treatment counter alike. The deleted line named no stock
    // row and gives nothing back.
    EXPECT_DOUBLE_EQ(cantidadStock(inv), 2);
    EXPECT_DOUBLE_EQ(valor(QStringLiteral("SELECT Cantidad FROM SPD WHERE idMedicamento = 100")).toDouble(), 2)
        << "the treatment line's counter follows";
}

// The save compares the copy with the database as it is now. Each refusal must leave the tables as
// they were, and the user gets a message.
TEST_F(ManualModificationTest, ALoadChangedMeanwhileOrReturnedIsRefused)
{
    const int a = linea(100, desayunos(1, 7), 0);
    CopiaCarga k = copia();
    k.linea(a)->Dosis = desayunos(1, 6);

    // Stands for someone else's change: the copy was read with 7 breakfasts and edited to 6, while
    // the database now says 5.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE RecargaLinea SET DOSIS = :d"),
             {{QStringLiteral("d"), desayunos(1, 5)}});
    // Taken after the outside change, so the comparison shows only what the refused save may have
    // written.
    QString antes = volcado();
    QString msg;
    EXPECT_EQ(GuardarModificacionManual(*dm, k, &msg), ManualSaveOutcome::Refused);
    EXPECT_FALSE(msg.isEmpty());
    EXPECT_EQ(volcado(), antes);

    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM RecargaLinea"));
    EXPECT_EQ(GuardarModificacionManual(*dm, k, &msg), ManualSaveOutcome::Refused) << "a line gone";

    linea(100, desayunos(1, 7), 0);
    // The line was inserted again under a new id, so the old copy no longer fits and has to be
    // read anew.
    k = copia();
    k.lineas[0].Dosis = desayunos(1, 6);
    // The load is returned after the copy was read, so the copy does not know it. The refusal has
    // to come from what the save reads in the database.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET FechaRetornado = :f"),
             {{QStringLiteral("f"), QDate(2024, 3, 11)}});
    antes = volcado();
    EXPECT_EQ(GuardarModificacionManual(*dm, k, &msg), ManualSaveOutcome::Refused) << "returned";
    EXPECT_EQ(volcado(), antes);
    EXPECT_TRUE(copia().retornada);

    // A user of profile 2 never changes a load, whatever path leads here.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET FechaRetornado = NULL"));
    k = copia();
    k.lineas[0].Dosis = desayunos(1, 6);
    addUser(QStringLiteral("Aux"), QStringLiteral("aux"), 2);
    // An ASSERT, because without this login the refusal below would say nothing about the user's
    // profile.
    ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("aux"), QStringLiteral("x")));
    // Taken after the login, so nothing that the login may write counts against the save.
    antes = volcado();
    EXPECT_EQ(GuardarModificacionManual(*dm, k, &msg), ManualSaveOutcome::Refused);
    EXPECT_EQ(volcado(), antes);
}

TEST_F(ManualModificationTest, TheAddMedicineChecksInOrder)
{
    // `poner` spoils a valid entry in one way, or changes the rules, and `campo` is the name of
    // the field that the check must then point to.
    struct Caso {
        const char* nombre;
        std::function<void(EntradaNuevoMedicamento&, ReglasNuevoMedicamento&)> poner;
        const char* campo; // empty: accepted
    };
    // A complete entry on the code page, where 100 is the one code the catalogue knows. The
    // apostrophe in the lot and the expiry without a day are there on purpose, for the check to
    // tidy up.
    auto base = [](EntradaNuevoMedicamento& e, ReglasNuevoMedicamento& r) {
        e.pagina = PaginaNuevoMedicamento::Codigo;
        e.codigo = QStringLiteral("100");
        e.nombreLista = QStringLiteral("ENALAPRIL 20 MG");
        e.lote = QStringLiteral("AB'1");
        e.caducidad = QStringLiteral("06/2027");
        e.posologia = QStringLiteral("1-0-0-0");
        r.enCatalogo = [](int id) { return id == 100; };
    };
    const Caso casos[] = {
        {"all there", [](auto&, auto&) {}, ""},
        {"posology first",
         [](EntradaNuevoMedicamento& e, auto&) {
             // Posology and code are both missing, and the posology must be the one reported: this
             // fixes the order of the two checks.
             e.posologia.clear();
             e.codigo.clear();
         },
         "EDTPosologia"},
        {"code not in the catalogue", [](EntradaNuevoMedicamento& e, auto&) { e.codigo = QStringLiteral("999"); },
         "edtCodigo"},
        {"code not a number", [](EntradaNuevoMedicamento& e, auto&) { e.codigo = QStringLiteral("10O"); }, "edtCodigo"},
        {"no name in the list", [](EntradaNuevoMedicamento& e, auto&) { e.nombreLista.clear(); }, "edtCodigo"},
        {"lot required", [](EntradaNuevoMedicamento& e, auto&) { e.lote.clear(); }, "edtLote"},
        {"expiry required", [](EntradaNuevoMedicamento& e, auto&) { e.caducidad.clear(); }, "edtCaducidad"},
        {"expiry not a date", [](EntradaNuevoMedicamento& e, auto&) { e.caducidad = QStringLiteral("13/2027"); },
         "edtCaducidad"},
        {"lot not required without stock control",
         [](EntradaNuevoMedicamento& e, ReglasNuevoMedicamento& r) {
             // With both fields empty the entry is still accepted, because the patient has no
             // stock control.
             e.lote.clear();
             e.caducidad.clear();
             r.pacienteConStock = false;
         },
         ""},
        {"lot too long", [](EntradaNuevoMedicamento& e, auto&) { e.lote = QString(51, u'L'); }, "edtLote"},
        {"posology too long", [](EntradaNuevoMedicamento& e, auto&) { e.posologia = QString(251, u'1'); },
         "EDTPosologia"},
        {"manual page: code",
         [](EntradaNuevoMedicamento& e, auto&) { e.pagina = PaginaNuevoMedicamento::CodigoManual; }, "UKCodMed"},
        {"manual page: description",
         [](EntradaNuevoMedicamento& e, auto&) {
             // The manual page has fields of its own, and the values that base() puts in the
             // others do not count. The cases fill them one by one, so the blame moves from the
             // code to the description and then to the lot.
             e.pagina = PaginaNuevoMedicamento::CodigoManual;
             e.ukCodigo = QStringLiteral("5");
         },
         "UKDescMed"},
        {"manual page: its own lot",
         [](EntradaNuevoMedicamento& e, auto&) {
             e.pagina = PaginaNuevoMedicamento::CodigoManual;
             e.ukCodigo = QStringLiteral("5");
             e.ukDescripcion = QStringLiteral("CREMA");
         },
         "UKLote"},
        {"manual page: name too long for the catalogue",
         [](EntradaNuevoMedicamento& e, auto&) {
             // All the other fields are filled in, which leaves the 51 characters of the name as
             // the one reason to refuse.
             e.pagina = PaginaNuevoMedicamento::CodigoManual;
             e.ukCodigo = QStringLiteral("5");
             e.ukDescripcion = QString(51, u'N');
             e.ukLote = QStringLiteral("X");
             e.ukCaducidad = QStringLiteral("01/01/2030");
         },
         "UKDescMed"},
        {"stock page without a row",
         [](EntradaNuevoMedicamento& e, auto&) { e.pagina = PaginaNuevoMedicamento::Inventario; }, "DBGridInventario"},
    };
    for (const Caso& c : casos) {
        // New objects for each case, since the check rewrites the lot and the expiry in the entry
        // it is given.
        EntradaNuevoMedicamento e;
        ReglasNuevoMedicamento r;
        base(e, r);
        c.poner(e, r);
        const ComprobacionNuevoMedicamento res = ComprobarNuevoMedicamento(e, r);
        EXPECT_EQ(res.campo, QLatin1String(c.campo)) << c.nombre << ": " << res.mensaje.toStdString();
        // An empty field name goes with an accepted entry, so `ok` must be true exactly when
        // `campo` is "".
        EXPECT_EQ(res.ok, *c.campo == 0) << c.nombre;
    }

    EntradaNuevoMedicamento e;
    ReglasNuevoMedicamento r;
    base(e, r);
    // 2 stands for half a tablet: the line made below gets "(1/2)" in front of its name, and
    // porcion() reads the half back.
    e.porcion = 2;
    ASSERT_TRUE(ComprobarNuevoMedicamento(e, r).ok);
    EXPECT_EQ(e.caducidad, QStringLiteral("01/06/2027")) << "a month and year is the first of the month";
    EXPECT_EQ(e.lote, QStringLiteral("AB1")) << "apostrophes go";
    // The line is built after the check, from the tidied entry, so the expiry is already a full
    // date. It comes from the code page and names no stock row, and its 28 cells start at zero.
    const LineaEdicion l = LineaNuevoMedicamento(e, true, [](int) { return QStringLiteral("20 MG"); });
    EXPECT_EQ(l.Medicamento, QStringLiteral("(1/2)ENALAPRIL 20 MG"));
    EXPECT_EQ(l.Caducidad.toDate(), QDate(2027, 6, 1));
    EXPECT_EQ(l.idInventario, 0);
    EXPECT_EQ(l.Dosis, DosisVacia());
    EXPECT_EQ(l.porcion(), Fraction::half());

    // Puts back the lot and expiry that the first check rewrote. With iDatMedOb at 0 the values
    // typed in are replaced by fixed ones, even though they were valid.
    base(e, r);
    r.iDatMedOb = 0;
    e.serie = QStringLiteral("S9");
    ASSERT_TRUE(ComprobarNuevoMedicamento(e, r).ok);
    EXPECT_EQ(e.lote, QStringLiteral("*****"));
    EXPECT_EQ(e.caducidad, QStringLiteral("31/12/2500"));
    EXPECT_EQ(LineaNuevoMedicamento(e, true, {}).NSerie, QStringLiteral("S9")) << "the serial stays";
}

TEST_F(ManualModificationTest, TheCodeFieldReadsScansAndKeepsSpanishCodesTypedByHand)
{
    PackRules espana;
    espana.pais = 0;
    // Holds the raw keystrokes and is passed along with the text of the field. With seven plain
    // digits the result is empty, which tells the caller to leave the fields alone.
    QString vcadena = QStringLiteral("6543218");
    EXPECT_FALSE(CamposAlSalirDelCodigo(QStringLiteral("6543218"), vcadena, espana).has_value())
        << "a national code of 7 typed by hand stays as typed";

    // A GS1 code typed by the scanner: the field holds what the field kept,
    // the raw keystrokes hold the whole code.
    const QString gs1 = QStringLiteral("01084700065432141727063010LOTE1\x1d"
                                       "21SERIE9");
    // In GS1 terms: 01 and a 14-digit product code, 17 and the expiry 270630, 10 and the lot, 21
    // and the serial. The \x1d ends the lot, whose length is not fixed; without it the lot would
    // run on into the serial. The literal is split there because the digits 21 would otherwise be
    // read as part of the hex escape.
    vcadena = gs1 + QStringLiteral("\r");
    // The field text stops after the expiry, so the lot and the serial can come only from
    // `vcadena`.
    const std::optional<CamposEnvase> c = CamposAlSalirDelCodigo(QStringLiteral("010847000654321417270630"), vcadena,
                                                                 espana);
    ASSERT_TRUE(c.has_value());
    // The keystrokes are used up by the reading, so a later one does not find this scan again.
    EXPECT_TRUE(vcadena.isEmpty());
    EXPECT_EQ(c->lote, QStringLiteral("LOTE1"));
    EXPECT_EQ(c->serie, QStringLiteral("SERIE9"));
    EXPECT_EQ(c->caducidad, QStringLiteral("30/06/2027"));

    // With the first argument true the code page opens. With it false, the second decides: "0"
    // gives the stock page and "3" the manual one.
    EXPECT_EQ(PaginaInicialNuevoMedicamento(true, QStringLiteral("0")), PaginaNuevoMedicamento::Codigo);
    EXPECT_EQ(PaginaInicialNuevoMedicamento(false, QStringLiteral("0")), PaginaNuevoMedicamento::Inventario);
    EXPECT_EQ(PaginaInicialNuevoMedicamento(false, QStringLiteral("3")), PaginaNuevoMedicamento::CodigoManual);
}

} // namespace
} // namespace qorv::test
