/*
 * Saves loads through the shared fixture, deletes them whole with BorrarCarga or by cells with
 * BorrarCargaParcial, and reads the tables back to see what moved. The usual path is patient,
 * treatment line and stock rows, then a TRecarga filled by dosis and stored by guardar, then the
 * deletion. Saving takes pills from the lots and lowers the counter of the treatment line, so the
 * expected figures are those after the save plus what the deletion returns. Stock must therefore
 * be in place before guardar runs. A text of 28 cells, seven days of four takes, describes both
 * the doses and the cells to remove.
 */
#include "LoadSaveTestSupport.h"

#include "data/LoadDelete.h"
#include "data/LoadRead.h"
#include "data/LoadSave.h"

namespace qorv::test {
namespace {

class LoadDeleteTest : public LoadSaveTest {
protected:
    // Sums what is left over all lots. COALESCE turns the NULL that SUM gives for no rows into 0,
    // so a medication without stock rows compares as 0.
    double stockTotal(int pac, int med)
    {
        return valor(QStringLiteral("SELECT COALESCE(SUM(CantidadRestante), 0) FROM Inventario WHERE idPaciente = :p "
                                    "AND idMedicamento = :m"),
                     {{QStringLiteral("p"), pac}, {QStringLiteral("m"), med}})
            .toDouble();
    }
    double spdCantidad(int id)
    {
        return valor(QStringLiteral("SELECT Cantidad FROM SPD WHERE id = :i"), {{QStringLiteral("i"), id}}).toDouble();
    }
    // Reads the row afresh at each call, so it shows the marks as they are after the latest step.
    // The patient must exist, because front() needs at least one row.
    QVariantMap pacienteFila(int pac)
    {
        return dm->rows(QStringLiteral("SELECT * FROM Paciente WHERE idPaciente = :p"), {{QStringLiteral("p"), pac}})
            .front();
    }
    // Repeats v in all 28 cells, each closed by a semicolon as in the stored dose texts. "1"
    // chooses every cell for a partial deletion and "0" chooses none.
    static QString todas(const QString& v)
    {
        QString s;
        for (int i = 0; i < 28; ++i)
            s += v + u';';
        return s;
    }
};

// Follows one load through saving and deletion: 20 pills in stock, 14 taken, 6 left, and 20 again
// afterwards. The counter of the treatment line starts at 30 and must come back to 30.
TEST_F(LoadDeleteTest, WholeDeletionGivesStockBackOnceAndKeepsSignaturesAndReturnedTakes)
{
    const int pac = paciente({{QStringLiteral("NumeroUltimaCargaRealizada"), 0}});
    const int l = lineaSpd(pac, 100, 30);
    const int s1 = stock(pac, 100, 10, QStringLiteral("L1"), QDate(2025, 1, 1));
    stock(pac, 100, 10, QStringLiteral("L2"), QDate(2025, 2, 1));
    TRecarga r;
    dosis(r, 100, l, celdas(2)); // 14: L1 used up (row deleted), 4 from L2
    // A dose outside the blister has no cells, so its quantity is set by hand. It has no stock row
    // either, and the deletion has to cope with such a line beside one that took stock.
    dosis(r, 300, 0, celdas(0), Fraction::whole(), false)->TotalPills = 1;
    const int id = guardar(r, QDate(2024, 3, 4));
    ASSERT_EQ(cantidadStock(s1), 0.0); // the row is gone
    insert(QStringLiteral("RecargaFirmas"),
           {{QStringLiteral("IDRecarga"), id}, {QStringLiteral("FirmaValidacion"), QStringLiteral("f")}});
    insert(QStringLiteral("RecargaTomasRetornadas"),
           {{QStringLiteral("idRecarga"), id}, {QStringLiteral("idToma"), 3}});
    // One row still to be sent and one already sent, so that the count of 1 after the deletion
    // shows the two are treated differently.
    insert(QStringLiteral("RecargaSync"), {{QStringLiteral("idRecargaRel"), id}, {QStringLiteral("Sincronizado"), 0}});
    insert(QStringLiteral("RecargaSync"), {{QStringLiteral("idRecargaRel"), id}, {QStringLiteral("Sincronizado"), 1}});
    // Counted after the save, so that the one extra row expected below belongs to the deletion
    // alone.
    const int lopd = count(QStringLiteral("LOPD_Auditoria"));

    QString error;
    ASSERT_TRUE(BorrarCarga(*dm, id, &error)) << error.toStdString();
    EXPECT_DOUBLE_EQ(stockTotal(pac, 100), 20.0);
    EXPECT_DOUBLE_EQ(cantidadStock(s1), 10.0); // recreated under its old id
    EXPECT_DOUBLE_EQ(spdCantidad(l), 30.0);
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0);
    EXPECT_EQ(count(QStringLiteral("RecargaLinea")), 0);
    // What was signed and what came back stay on record; of the outbox,
    // only the row not yet sent goes (a deleted load is never posted).
    EXPECT_EQ(count(QStringLiteral("RecargaFirmas")), 1);
    EXPECT_EQ(count(QStringLiteral("RecargaTomasRetornadas")), 1);
    EXPECT_EQ(count(QStringLiteral("RecargaSync")), 1);
    EXPECT_EQ(count(QStringLiteral("LOPD_Auditoria")), lopd + 1);
    // With no load left, the patient's marks go back to number 0 and the date reads as 1899-12-30.
    EXPECT_EQ(pacienteFila(pac).value(QStringLiteral("NumeroUltimaCargaRealizada")).toInt(), 0);
    EXPECT_EQ(dbToDate(pacienteFila(pac).value(QStringLiteral("FechaUltimaCargaRealizada"))), QDate(1899, 12, 30));

    // Nothing happens for a load that is not there: stock is not given twice.
    EXPECT_FALSE(BorrarCarga(*dm, id));
    EXPECT_DOUBLE_EQ(stockTotal(pac, 100), 20.0);
}

// What returns to stock depends on what was really taken, not on the quantity of the line. Both
// loads hold 7 pills, yet the stock must end at 10 and at 0, never 7 higher.
TEST_F(LoadDeleteTest, LinesThatTookNoStockGiveNoneBack)
{
    struct Caso {
        const char* nombre;
        QVariantMap paciente;
        bool conStock;
        double stockFinal;
        double spdFinal;
    };
    const Caso casos[] = {
        {"stock not kept: nothing was taken, nothing comes back", {{QStringLiteral("IConInven"), 0}}, true, 10, 30},
        {"kept but none on the shelf: no stock appears, the counter is restored", {}, false, 0, 30},
    };
    // Each case has its own patient, because the rows of the earlier case stay in the database and
    // the queries filter by patient.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const int pac = paciente(c.paciente);
        const int l = lineaSpd(pac, 100, 30);
        if (c.conStock)
            stock(pac, 100, 10, QStringLiteral("L1"), QDate(2025, 1, 1));
        TRecarga r;
        dosis(r, 100, l, celdas(1));
        const int id = guardar(r, QDate(2024, 3, 4));
        ASSERT_TRUE(BorrarCarga(*dm, id));
        EXPECT_DOUBLE_EQ(stockTotal(pac, 100), c.stockFinal);
        // The total alone cannot tell a missing row from a row holding 0, so the rows are counted
        // as well: the deletion must not create a lot where there was none.
        EXPECT_EQ(
            valor(QStringLiteral("SELECT COUNT(*) FROM Inventario WHERE idPaciente = :p"), {{QStringLiteral("p"), pac}})
                .toInt(),
            c.conStock ? 1 : 0);
        EXPECT_DOUBLE_EQ(spdCantidad(l), c.spdFinal);
    }
}

// Deleting an older load leaves the marks alone. Deleting the latest one takes them to the load
// before it, here from number 3 to number 2 of 11 March.
TEST_F(LoadDeleteTest, LastLoadMarksMoveBackOnlyForTheLatestLoad)
{
    const int pac = paciente({{QStringLiteral("NumeroUltimaCargaRealizada"), 0}});
    TRecarga a, b;
    dosis(a, 100, 0, celdas(1));
    dosis(b, 100, 0, celdas(1));
    const int primera = guardar(a, QDate(2024, 3, 4));
    const int segunda = guardar(b, QDate(2024, 3, 11));
    ASSERT_TRUE(BorrarCarga(*dm, primera));
    // One load remains, but the mark stays 2: it is the number of the latest load, not a count of
    // loads.
    EXPECT_EQ(pacienteFila(pac).value(QStringLiteral("NumeroUltimaCargaRealizada")).toInt(), 2);
    TRecarga c;
    dosis(c, 100, 0, celdas(1));
    guardar(c, QDate(2024, 3, 18));
    // The third load is addressed as segunda + 1, which relies on ids being consecutive and on no
    // other load being saved in between.
    ASSERT_TRUE(BorrarCarga(*dm, segunda + 1));
    EXPECT_EQ(pacienteFila(pac).value(QStringLiteral("NumeroUltimaCargaRealizada")).toInt(), 2);
    EXPECT_EQ(dbToDate(pacienteFila(pac).value(QStringLiteral("FechaUltimaCargaRealizada"))), QDate(2024, 3, 11));
}

// The marks follow the number and date of the loads that remain. Two blisters share the date 11
// March, so the date alone cannot tell which of them is the latest.
TEST_F(LoadDeleteTest, APeriodFilledInTwoBlistersKeepsTheNumberOfTheBlisterThatStays)
{
    // Loads 1 (one week earlier), 2 and 3 (two blisters of the same period).
    const int pac = paciente({{QStringLiteral("NumeroUltimaCargaRealizada"), 0}});
    std::vector<int> ids;
    for (const QDate& d : {QDate(2024, 3, 4), QDate(2024, 3, 11), QDate(2024, 3, 11)}) {
        TRecarga r;
        dosis(r, 100, 0, celdas(1));
        ids.push_back(guardar(r, d));
    }
    // Joins number and date into one text, so that a single comparison catches a change in either.
    // It queries the patient again at each call.
    auto marcas = [&] {
        const QVariantMap p = pacienteFila(pac);
        return QString::number(p.value(QStringLiteral("NumeroUltimaCargaRealizada")).toInt()) + u' '
            + dbToDate(p.value(QStringLiteral("FechaUltimaCargaRealizada"))).toString(Qt::ISODate);
    };
    ASSERT_EQ(marcas(), QStringLiteral("3 2024-03-11"));
    // The first blister of the period goes: the second still has number 3.
    ASSERT_TRUE(BorrarCarga(*dm, ids[1]));
    EXPECT_EQ(marcas(), QStringLiteral("3 2024-03-11"));
    // The next number is 4, one more than the highest still stored. Counting the two remaining
    // loads would give 3 and repeat a number in use.
    TRecarga siguiente;
    dosis(siguiente, 100, 0, celdas(1));
    const int nueva = guardar(siguiente, QDate(2024, 3, 18));
    EXPECT_EQ(LeerCargaGuardada(*dm, nueva).cabecera.value(QStringLiteral("refRecarga")).toInt(), 4);
    ASSERT_TRUE(BorrarCarga(*dm, nueva));
    EXPECT_EQ(marcas(), QStringLiteral("3 2024-03-11"));
    // Emptying the second blister by cells moves the marks back to load 1.
    ASSERT_TRUE(BorrarCargaParcial(*dm, ids[2], todas(QStringLiteral("1")), false));
    EXPECT_EQ(marcas(), QStringLiteral("1 2024-03-04"));
}

// Two lots fill one dose, so each removed cell has to return to its own lot. After the save L1
// holds 0 and L2 holds 6; removing Sunday makes them 0 and 8, removing Monday and Tuesday 4 and 8,
// and deleting the rest 10 and 10.
TEST_F(LoadDeleteTest, PartialDeletionGivesEachRemovedCellBackToTheLotThatFilledIt)
{
    const int pac = paciente();
    const int l = lineaSpd(pac, 100, 50);
    const int s1 = stock(pac, 100, 10, QStringLiteral("L1"), QDate(2025, 1, 1));
    const int s2 = stock(pac, 100, 10, QStringLiteral("L2"), QDate(2025, 2, 1));
    TRecarga r;
    dosis(r, 100, l, celdas(1, true)); // 14 cells of one: L1 fills cells 1..10, L2 the last 4
    const int id = guardar(r, QDate(2024, 3, 4));
    ASSERT_DOUBLE_EQ(stockTotal(pac, 100), 6.0);

    // Remove Sunday (cells 25..28): the two pills there came from L2.
    QString poso;
    // Day d, counted from 0, takes cells 4d to 4d + 3 from index 0, so Sunday (d = 6) starts at
    // index 24.
    for (int i = 0; i < 28; ++i)
        poso += i >= 24 ? QStringLiteral("1;") : QStringLiteral("0;");
    ASSERT_TRUE(BorrarCargaParcial(*dm, id, poso, false));
    EXPECT_DOUBLE_EQ(cantidadStock(s1), 0.0); // still used up
    EXPECT_DOUBLE_EQ(cantidadStock(s2), 8.0);
    EXPECT_DOUBLE_EQ(spdCantidad(l), 50 - 14 + 2);
    const StoredLoad c = LeerCargaGuardada(*dm, id);
    // The dose is stored as one line per lot. L1 keeps its ten cells from Monday to Friday, and L2
    // is left with the two of Saturday, at indexes 20 and 22.
    ASSERT_EQ(c.lineas.size(), 2u);
    EXPECT_DOUBLE_EQ(c.lineas[0].value(QStringLiteral("CANTIDAD")).toDouble(), 10);
    EXPECT_DOUBLE_EQ(c.lineas[1].value(QStringLiteral("CANTIDAD")).toDouble(), 2);
    EXPECT_EQ(c.lineas[0].value(QStringLiteral("DOSIS")).toString(), celdas(1, true, 5));
    EXPECT_EQ(c.lineas[1].value(QStringLiteral("DOSIS")).toString(),
              QStringLiteral("0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;1;0;1;0;0;0;0;0;"));
    // With Sunday empty the load ends on Saturday 9 March, and its cell use covers the six days
    // still filled.
    EXPECT_EQ(dbToDate(c.cabecera.value(QStringLiteral("FechaFin"))), QDate(2024, 3, 9));
    EXPECT_EQ(c.cabecera.value(QStringLiteral("UsoAlveolo")).toString(), celdas(1, true, 6));

    // Then remove Monday and Tuesday: 4 pills back to L1 (recreated), start moves.
    poso.clear();
    for (int i = 0; i < 28; ++i)
        poso += i < 8 ? QStringLiteral("1;") : QStringLiteral("0;");
    ASSERT_TRUE(BorrarCargaParcial(*dm, id, poso, false));
    EXPECT_DOUBLE_EQ(cantidadStock(s1), 4.0);
    EXPECT_DOUBLE_EQ(cantidadStock(s2), 8.0);
    const StoredLoad d = LeerCargaGuardada(*dm, id);
    EXPECT_EQ(dbToDate(d.cabecera.value(QStringLiteral("FechaInicio"))), QDate(2024, 3, 6));
    EXPECT_EQ(dbToDate(d.cabecera.value(QStringLiteral("FechaFin"))), QDate(2024, 3, 9));

    // Finally the whole load: what is left goes back, once.
    ASSERT_TRUE(BorrarCarga(*dm, id));
    // Only the 8 pills still in the load come back: 12 in stock plus 8 makes 20. Returning the
    // original 14 would count the cells already removed a second time.
    EXPECT_DOUBLE_EQ(stockTotal(pac, 100), 20.0);
    EXPECT_DOUBLE_EQ(spdCantidad(l), 50.0);
}

// The load takes 7 of 20 pills, so 13 is the starting point. Choosing every cell gives 13 + 7 =
// 20. Forcing with one cell chosen gives 13 + 1 = 14: the load and both its lines go, but the
// other six pills are not returned.
TEST_F(LoadDeleteTest, PartialDeletionCases)
{
    struct Caso {
        const char* nombre;
        QString poso;
        bool forzar;
        bool cargaQueda;
        double stockFinal;
    };
    const Caso casos[] = {
        {"every cell: the load goes", todas(QStringLiteral("1")), false, false, 20},
        {"an empty selection counts as every cell", QString(), false, false, 20},
        {"forced: the line goes, only the chosen cells come back", celdas(1, false, 1), true, false, 14},
        {"nothing chosen: nothing changes", todas(QStringLiteral("0")), false, true, 13},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const int pac = paciente();
        stock(pac, 100, 20, QStringLiteral("L1"), QDate(2025, 1, 1));
        TRecarga r;
        dosis(r, 100, 0, celdas(1));
        dosis(r, 300, 0, celdas(0), Fraction::whole(), false)->TotalPills = 1;
        const int id = guardar(r, QDate(2024, 3, 4));
        insert(QStringLiteral("RecargaFirmas"),
               {{QStringLiteral("IDRecarga"), id}, {QStringLiteral("FirmaEntrega"), QStringLiteral("f")}});
        insert(QStringLiteral("RecargaTomasRetornadas"),
               {{QStringLiteral("idRecarga"), id}, {QStringLiteral("idToma"), 5}});
        // The call succeeds even when nothing is chosen, so true does not mean that something was
        // deleted.
        ASSERT_TRUE(BorrarCargaParcial(*dm, id, c.poso, c.forzar));
        EXPECT_EQ(LeerCargaGuardada(*dm, id).cabecera.isEmpty(), !c.cargaQueda);
        // Whether the load stays or goes, what was signed and what came back stay.
        for (const char* tabla : {"RecargaFirmas", "RecargaTomasRetornadas"})
            EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE idRecarga = :r").arg(QLatin1String(tabla)),
                            {{QStringLiteral("r"), id}})
                          .toInt(),
                      1)
                << tabla;
        EXPECT_EQ(
            valor(QStringLiteral("SELECT COUNT(*) FROM RecargaLinea WHERE IDRECARGA = :r"), {{QStringLiteral("r"), id}})
                .toInt(),
            c.cargaQueda ? 2 : 0);
        EXPECT_DOUBLE_EQ(stockTotal(pac, 100), c.stockFinal);
    }
}

// Breaks the deletion at each of its named steps and compares the whole dump of the data before
// and after. A step that was not undone would also spoil the later rounds, which compare with the
// same dump.
TEST_F(LoadDeleteTest, AFailureDuringDeletionLeavesEverything)
{
    const int pac = paciente();
    stock(pac, 100, 20, QStringLiteral("L1"), QDate(2025, 1, 1));
    TRecarga r;
    dosis(r, 100, 0, celdas(1));
    dosis(r, 200, 0, celdas(1));
    const int id = guardar(r, QDate(2024, 3, 4));
    insert(QStringLiteral("RecargaFirmas"),
           {{QStringLiteral("IDRecarga"), id}, {QStringLiteral("FirmaPreparacion"), QStringLiteral("f")}});
    const QString antes = volcado();
    for (const char* paso : {"linea", "carga", "commit"}) {
        SCOPED_TRACE(paso);
        // Both deletions call this with the name of the step they have reached. The exception must
        // not get out of them: it comes back as false, with its message in error.
        auto fallar = [&](const QString& p) {
            if (p == QLatin1String(paso))
                throw DatabaseError(QStringLiteral("corte"));
        };
        QString error;
        EXPECT_FALSE(BorrarCarga(*dm, id, &error, fallar));
        EXPECT_EQ(error, QStringLiteral("corte"));
        EXPECT_EQ(volcado(), antes);
        // Two cells are chosen without forcing, so this takes the path that would shorten the load
        // rather than remove it.
        EXPECT_FALSE(BorrarCargaParcial(*dm, id, celdas(1, false, 2), false, &error, fallar));
        EXPECT_EQ(volcado(), antes);
    }
}

} // namespace
} // namespace qorv::test
