// Saving a load and deleting it again leaves the patient's stock and the
// treatment line's counter exactly as they were, for every tablet portion,
// for a dose split over two lots, with and without the rewrite by the lots
// the machine reports, and when cells are removed before the whole load.
#include "LoadSaveTestSupport.h"

#include "data/LoadDelete.h"
#include "data/LoadPlanning.h"
#include "data/LoadRead.h"
#include "data/LotsUsed.h"
#include "rules/SharedUtils.h"

namespace qorv::test {
namespace {

class StockRoundTripTest : public LoadSaveTest {
protected:
    // Every stock row of the patient as "id/lot:exact quantity", and the
    // treatment line's counter, exactly.
    QString estado(int pac, int spd)
    {
        QString out;
        // Ordering by id makes two snapshots of the same rows give the same text. The id and the
        // lot are part of it, so tablets given back to the wrong lot show up even when the total
        // is right.
        QSqlQuery q = runQuery(
            dm->mainDb(),
            QStringLiteral("SELECT idInventario, Lote, idMedicamento, CantidadRestante FROM Inventario "
                           "WHERE idPaciente = :p ORDER BY idInventario"),
            {{QStringLiteral("p"), pac}});
        while (q.next()) {
            const Fraction c = unidadesExactas(q.value(3).toDouble());
            out += QStringLiteral("%1/%2/%3:%4/%5 ")
                       .arg(q.value(0).toInt())
                       .arg(q.value(1).toString())
                       .arg(q.value(2).toInt())
                       .arg(c.numerator())
                       .arg(c.denominator());
        }
        const Fraction s = unidadesExactas(
            valor(QStringLiteral("SELECT Cantidad FROM SPD WHERE id = :i"), {{QStringLiteral("i"), spd}}).toDouble());
        return out + QStringLiteral("SPD:%1/%2").arg(s.numerator()).arg(s.denominator());
    }
    // Sums all the patient's medications, so only the difference between two calls tells how much
    // a step took or gave back.
    Fraction stockTotal(int pac)
    {
        Fraction t(0);
        QSqlQuery q = runQuery(dm->mainDb(),
                               QStringLiteral("SELECT CantidadRestante FROM Inventario WHERE idPaciente = :p"),
                               {{QStringLiteral("p"), pac}});
        while (q.next())
            t += unidadesExactas(q.value(0).toDouble());
        return t;
    }
};

enum class Lotes { Ninguno, Todos, Menos };
// DomingoPrimero removes the cells of the seventh day before the whole load; Entero goes straight
// to the whole load.
enum class Borrado { Entero, DomingoPrimero };

TEST_F(StockRoundTripTest, SaveThenDeleteLeavesStockExactlyAsBefore)
{
    struct Caso {
        const char* nombre;
        Fraction porcion;
        int porToma; // portions per take, breakfast and dinner, 7 days
        double primerLote; // tablets of the first lot: runs out mid-week
        double segundoLote;
        Lotes lotes;
        Borrado borrado;
    };
    // In each case the first lot holds less than the dose, which the check for two stored lines
    // relies on. With one half per take, 14 portions make 7 tablets, and 2.3 tablets give four
    // halves with 0.3 over. In the last case 28 halves make 14 tablets, just what the lots of 1
    // and 13 hold together.
    const Caso casos[] = {
        {"whole, two lots", Fraction::whole(), 1, 5, 20, Lotes::Ninguno, Borrado::Entero},
        {"half, two lots, a crumb left in the first", Fraction::half(), 1, 2.3, 20, Lotes::Ninguno, Borrado::Entero},
        {"quarter, two lots", Fraction::quarter(), 3, 2, 20, Lotes::Ninguno, Borrado::Entero},
        {"third, two lots", Fraction::third(), 1, 2, 20, Lotes::Ninguno, Borrado::Entero},
        {"eighth, two lots", Fraction::eighth(), 1, 1, 20, Lotes::Ninguno, Borrado::Entero},
        {"half, cells removed first", Fraction::half(), 1, 2.3, 20, Lotes::Ninguno, Borrado::DomingoPrimero},
        {"third, cells removed first", Fraction::third(), 2, 3, 20, Lotes::Ninguno, Borrado::DomingoPrimero},
        {"eighth, cells removed first", Fraction::eighth(), 3, 2, 20, Lotes::Ninguno, Borrado::DomingoPrimero},
        {"whole, lots reported", Fraction::whole(), 1, 5, 20, Lotes::Todos, Borrado::Entero},
        {"half, lots reported", Fraction::half(), 1, 2.3, 20, Lotes::Todos, Borrado::Entero},
        {"quarter, lots reported", Fraction::quarter(), 3, 2, 20, Lotes::Todos, Borrado::DomingoPrimero},
        {"third, fewer reported than planned", Fraction::third(), 1, 2, 20, Lotes::Menos, Borrado::Entero},
        {"eighth, fewer reported than planned", Fraction::eighth(), 1, 1, 20, Lotes::Menos, Borrado::DomingoPrimero},
        {"half, fewer reported than planned", Fraction::half(), 1, 2.3, 20, Lotes::Menos, Borrado::Entero},
        {"whole, more reported of a lot than its stock holds", Fraction::whole(), 1, 5, 10, Lotes::Todos,
         Borrado::Entero},
        {"half, more reported of a lot than its stock holds", Fraction::half(), 2, 1, 13, Lotes::Todos,
         Borrado::DomingoPrimero},
    };
    // Each case gets its own patient, so the stock of earlier cases stays out of the queries,
    // which filter by patient.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const int pac = paciente({{QStringLiteral("refPaciente"), QString::fromLatin1(c.nombre).left(40)}});
        const int spd = lineaSpd(pac, 100, 50);
        // L1 is added first and also expires first; the checks on the stored lines expect it to be
        // used before L2.
        const int s1 = stock(pac, 100, c.primerLote, QStringLiteral("L1"), QDate(2025, 1, 31));
        const int s2 = stock(pac, 100, c.segundoLote, QStringLiteral("L2"), QDate(2025, 2, 28));
        stock(pac, 200, 3, QStringLiteral("OTRO"), QDate(2025, 2, 28)); // another medication: untouched
        const QString antes = estado(pac, spd);
        const Fraction totalAntes = stockTotal(pac);

        TRecarga r;
        dosis(r, 100, spd, celdas(c.porToma, true), c.porcion);
        const int id = guardar(r);
        ASSERT_GT(id, 0);
        // Portions times the size of one: three quarters at each of 14 takes are 42 quarters, so
        // 10.5 tablets must leave the stock.
        const Fraction pastillas = Fraction(14 * c.porToma) * c.porcion;
        EXPECT_EQ(stockTotal(pac), totalAntes - pastillas);
        const StoredLoad g = LeerCargaGuardada(*dm, id);
        ASSERT_EQ(g.lineas.size(), 2u) << "the dose is split over both lots";
        // CANTIDAD is the sum of each line's cells; together they are the dose.
        int celdasTotal = 0;
        for (const QVariantMap& l : g.lineas) {
            EXPECT_EQ(l.value(QStringLiteral("CANTIDAD")).toInt(),
                      SumaLista(l.value(QStringLiteral("DOSIS")).toString(), nullptr));
            celdasTotal += l.value(QStringLiteral("CANTIDAD")).toInt();
        }
        // CANTIDAD counts portions, not tablets, so this sum does not depend on the tablet's
        // fraction.
        EXPECT_EQ(celdasTotal, 14 * c.porToma);
        EXPECT_EQ(g.lineas[0].value(QStringLiteral("IDINVENTARIO")).toInt(), s1);
        EXPECT_EQ(g.lineas[1].value(QStringLiteral("IDINVENTARIO")).toInt(), s2);

        if (c.lotes != Lotes::Ninguno) {
            // The machine reports the second lot for everything (or for
            // all but three portions, the rest then taken from stock).
            MemTable u;
            CreatePastillasUsadasCDS(u);
            const int reportadas = 14 * c.porToma - (c.lotes == Lotes::Menos ? 3 : 0);
            u.append({{QStringLiteral("IdMedicamento"), QStringLiteral("100")},
                      {QStringLiteral("IDMedicamentoR"), QStringLiteral("100")},
                      {QStringLiteral("Lote"), QStringLiteral("L2")},
                      {QStringLiteral("Caducidad"), QStringLiteral("28/02/2025")},
                      {QStringLiteral("Nserie"), QString()},
                      {QStringLiteral("Porcion"), c.porcion.toDouble()},
                      {QStringLiteral("Cantidad"), reportadas}});
            QString error;
            // The rewrite comes before the deletes, so these must give the tablets back to the
            // lots as rewritten, not as first planned.
            ASSERT_TRUE(ActRecargaLoteReal(*dm, id, u, true, &error)) << error.toStdString();
            // What the reported lot did not hold came from the other lot.
            EXPECT_EQ(stockTotal(pac), totalAntes - pastillas);
        }

        if (c.borrado == Borrado::DomingoPrimero) {
            QString poso;
            // There are 28 cells, four for each of seven days, and a 1 marks a cell to remove.
            // Cells 24 to 27 are the last day; only its breakfast and dinner hold something, hence
            // the two takes in the check below. At three eighths per take, 6 eighths or 0.75
            // tablets come back.
            for (int i = 0; i < 28; ++i)
                poso += i >= 24 ? QStringLiteral("1;") : QStringLiteral("0;");
            const Fraction antesParcial = stockTotal(pac);
            ASSERT_TRUE(BorrarCargaParcial(*dm, id, poso, false));
            EXPECT_EQ(stockTotal(pac), antesParcial + Fraction(2 * c.porToma) * c.porcion);
        }
        // After a partial removal this may give back only what the load still holds; returning the
        // removed cells a second time would leave more stock than before.
        ASSERT_TRUE(BorrarCarga(*dm, id));
        EXPECT_EQ(estado(pac, spd), antes);
    }
}

} // namespace
} // namespace qorv::test
