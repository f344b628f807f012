// Every dose the planner makes or reshapes (portion split, lot split, the
// seven-by-three night move, the merge of grouped lines, single-take loads)
// carries a dose text equal to its cells, and saving the load takes from
// each lot exactly the pills loaded from it times their portion, with one
// load line per dose and the fifth-take line kept apart from the grid.
#include "LoadSaveTestSupport.h"

#include "data/LoadPlanning.h"
#include "rules/SharedUtils.h"

#include <functional>
#include <map>

namespace qorv::test {
namespace {

struct Lote {
    const char* lote;
    double cantidad;
    QDate caducidad = QDate(2026, 12, 31);
};

struct Caso {
    const char* nombre;
    std::vector<const char*> lineas; // posologies of medication 100, one treatment line each
    std::vector<Lote> lotes; // stock of medication 100, in this order
    bool porLote = false; // stock lots assigned by the planner
    int formaBlister = 0; // 1: seven by three, night pills to the fifth take
    int toma = 0; // 1..4: single-take load
    bool conStock = true; // the patient's stock is kept
    std::map<QString, Fraction> tomado; // expected units taken from each lot
    int lineasCarga = 0; // load lines written (one per dose)
    int lineasQuinta = 0; // of them, fifth-take lines
    Fraction sinStock = Fraction(0); // units no stock row covered
};

Fraction F(qint64 n, qint64 d = 1)
{
    return Fraction(n, d);
}

class DoseStringSaveTest : public LoadSaveTest {
protected:
    std::map<QString, Fraction> stockPorLote(int pac)
    {
        std::map<QString, Fraction> out;
        QSqlQuery q = runQuery(dm->mainDb(),
                               QStringLiteral("SELECT Lote, CantidadRestante FROM Inventario WHERE idPaciente = :p"),
                               {{QStringLiteral("p"), pac}});
        while (q.next())
            out[q.value(0).toString()] += unidadesExactas(q.value(1).toDouble());
        return out;
    }
};

// The cells a dose text stands for, as the dose would load them.
TArrayPastillas celdasDeTexto(const QString& texto)
{
    TDosis d;
    EXPECT_TRUE(d.LoadDosisFromString(texto)) << texto.toStdString();
    return d.FDosisOriginal;
}

TEST_F(DoseStringSaveTest, EveryPlannedDoseSavesWhatItsCellsHold)
{
    const Caso casos[] = {
        {"whole dose", {"1-0-1-0:D:D:1"}, {{"L1", 100}}, false, 0, 0, true, {{"L1", F(14)}}, 1, 0},
        {"portion split", {"1,5-0-0-0:D:D:1"}, {{"L1", 100}}, false, 0, 0, true, {{"L1", F(21, 2)}}, 2, 0},
        // Halves first: L1 gives the 3.5 of the halves and one whole pill,
        // L2 the other six.
        {"portion split over lots",
         {"1,5-0-0-0:D:D:1"},
         {{"L1", 5}, {"L2", 50}},
         true,
         0,
         0,
         true,
         {{"L1", F(9, 2)}, {"L2", F(6)}},
         3,
         0},
        {"lot split",
         {"1-0-1-0:D:D:1"},
         {{"L6", 6}, {"L50", 50}},
         true,
         0,
         0,
         true,
         {{"L6", F(6)}, {"L50", F(8)}},
         2,
         0},
        {"halves over lots, a crumb left",
         {"0,5-0-0,5-0:D:D:1"},
         {{"L1", 2.3}, {"L2", 20}},
         true,
         0,
         0,
         true,
         {{"L1", F(2)}, {"L2", F(5)}},
         2,
         0},
        // Six pills in stock: the other eight cells are a "???????" dose
        // that no stock covers and takes nothing.
        {"lot short", {"1-0-1-0:D:D:1"}, {{"L6", 6}}, true, 0, 0, true, {{"L6", F(6)}}, 2, 0, F(8)},
        {"night move", {"1-0-1-1:D:D:1"}, {{"L1", 100}}, false, 1, 0, true, {{"L1", F(21)}}, 2, 1},
        // L6 fills Monday and Tuesday (four grid cells, two nights), L50 the rest.
        {"night move over lots",
         {"1-0-1-1:D:D:1"},
         {{"L6", 6}, {"L50", 50}},
         true,
         1,
         0,
         true,
         {{"L6", F(6)}, {"L50", F(15)}},
         4,
         2},
        {"night move of a half", {"1-0-0-0,5:D:D:1"}, {{"L1", 100}}, false, 1, 0, true, {{"L1", F(21, 2)}}, 3, 1},
        {"night move, stock not kept", {"1-0-1-1:D:D:1"}, {{"L1", 100}}, false, 1, 0, false, {}, 2, 1},
        {"merge of two lines",
         {"1-0-0-0:D:D:1", "0-0-1-0:D:D:1"},
         {{"L1", 100}},
         false,
         0,
         0,
         true,
         {{"L1", F(14)}},
         1,
         0},
        {"merge then lots",
         {"1-0-0-0:D:D:1", "0-0-1-0:D:D:1"},
         {{"L3", 3}, {"L50", 50}},
         true,
         0,
         0,
         true,
         {{"L3", F(3)}, {"L50", F(11)}},
         2,
         0},
        // L1 runs out mid-load: the planner puts L2 on the dose, and L2 is
        // what the save takes, though L1 comes first in the stock.
        {"lot expiring mid-load",
         {"1-0-1-0:D:D:1"},
         {{"L1", 100, QDate(2024, 3, 6)}, {"L2", 100}},
         true,
         0,
         0,
         true,
         {{"L2", F(14)}},
         1,
         0},
        {"single take over lots",
         {"1-0-0-0:D:D:1"},
         {{"L3", 3}, {"L50", 50}},
         true,
         0,
         1,
         true,
         {{"L3", F(3)}, {"L50", F(4)}},
         2,
         0},
        {"single take, seven by three", {"0-0-0-1:D:D:1"}, {{"L1", 100}}, false, 1, 4, true, {{"L1", F(7)}}, 1, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        QVariantMap extra{{QStringLiteral("refPaciente"), QString::fromLatin1(c.nombre).left(40)}};
        if (!c.conStock)
            extra.insert(QStringLiteral("IConInven"), 0);
        const int pac = paciente(extra);
        std::vector<int> spd;
        for (const char* l : c.lineas)
            spd.push_back(lineaSpd(pac, 100, 100,
                                   {{QStringLiteral("Dosis"), QString::fromLatin1(l)},
                                    {QStringLiteral("DosisS1"), QString::fromLatin1(l)}}));
        for (const Lote& l : c.lotes)
            stock(pac, 100, l.cantidad, QString::fromLatin1(l.lote), l.caducidad);
        const auto antes = stockPorLote(pac);

        LoadSettings s;
        s.TipoCarga = 0;
        s.iCarporLote = c.porLote ? 1 : 0;
        TRecarga r;
        r.idPaciente = pac;
        r.FormaBlister = c.formaBlister;
        r.toma = c.toma;
        const QDate inicio(2024, 3, 4); // a Monday
        const PlanOutcome plan = PlanificarRecarga(r, LeerDatosPlanificacion(*dm, pac), inicio, inicio.addDays(6),
                                                   c.toma, s);
        ASSERT_TRUE(plan.problems.empty());

        // The dose text is the cells, whatever reshaped the dose.
        Fraction cargado(0);
        TArrayPastillas quinta(28, 0);
        for (const TDosisPtr& d : r.Doses()) {
            SCOPED_TRACE(d->ProductName.toStdString() + " " + d->Lote.toStdString());
            EXPECT_EQ(celdasDeTexto(d->strDosis), d->FDosisOriginal) << d->strDosis.toStdString();
            qint32 suma = 0;
            for (std::size_t i = 0; i < d->FDosisOriginal.size(); ++i) {
                suma += d->FDosisOriginal[i];
                if (d->toma5)
                    quinta[i] += d->FDosisOriginal[i];
            }
            EXPECT_EQ(d->TotalPills, suma);
            cargado += d->TotalTablets();
        }
        EXPECT_EQ(r.DosisCount(), c.lineasCarga);

        const int id = guardar(r, inicio);
        ASSERT_GT(id, 0);

        // Stock taken, lot by lot.
        const auto despues = stockPorLote(pac);
        std::map<QString, Fraction> tomado;
        Fraction total(0);
        for (const auto& [lote, cantidad] : antes) {
            const auto it = despues.find(lote);
            const Fraction t = cantidad - (it == despues.end() ? Fraction(0) : it->second);
            if (t != Fraction(0))
                tomado[lote] = t;
            total += t;
        }
        EXPECT_EQ(tomado, c.tomado);
        if (c.conStock) {
            EXPECT_EQ(total + c.sinStock, cargado) << "stock taken is the pills loaded times their portion";
        }

        // The treatment lines' counters fall by what was loaded.
        Fraction contadores(0);
        for (int id : spd)
            contadores += F(100)
                - unidadesExactas(valor(QStringLiteral("SELECT Cantidad FROM SPD WHERE id = :i"),
                                        {{QStringLiteral("i"), id}})
                                      .toDouble());
        EXPECT_EQ(contadores, c.conStock ? cargado : Fraction(0));

        // The lines hold the loaded cells: each lot's lines are what it gave.
        QSqlQuery q = runQuery(dm->mainDb(),
                               QStringLiteral("SELECT LOTE, DOSIS, CANTIDAD, MEDICAMENTO, TOMA5 FROM RecargaLinea "
                                              "WHERE IDRECARGA = :r ORDER BY idRecargaLinea"),
                               {{QStringLiteral("r"), id}});
        int lineas = 0, lineasQuinta = 0;
        std::map<QString, Fraction> porLineas;
        Fraction enLineas(0);
        TArrayPastillas quintaGuardada(28, 0);
        while (q.next()) {
            ++lineas;
            const TArrayPastillas celdas = celdasDeTexto(q.value(1).toString());
            qint32 suma = 0;
            for (qint32 v : celdas)
                suma += v;
            EXPECT_EQ(q.value(2).toInt(), suma);
            const Fraction pastillas = Fraction(suma) * CalcPorcion_toma(q.value(3).toString());
            porLineas[q.value(0).toString()] += pastillas;
            enLineas += pastillas;
            if (q.value(4).toInt() != 0) {
                ++lineasQuinta;
                for (std::size_t i = 0; i < 28; ++i)
                    quintaGuardada[i] += celdas[i];
            }
        }
        EXPECT_EQ(lineas, c.lineasCarga) << "one load line per dose";
        EXPECT_EQ(lineasQuinta, c.lineasQuinta);
        EXPECT_EQ(quintaGuardada, quinta) << "the fifth-take cells are saved as fifth-take lines";
        EXPECT_EQ(enLineas, cargado);
        for (const auto& [lote, t] : c.tomado)
            EXPECT_EQ(porLineas[lote], t) << lote.toStdString();
    }
}

TEST_F(DoseStringSaveTest, ADoseWhoseTextIsNotItsCellsIsRefused)
{
    const int pac = paciente();
    const int spd = lineaSpd(pac, 100, 50);
    const int s1 = stock(pac, 100, 50, QStringLiteral("L1"), QDate(2026, 12, 31));
    const QString antes = volcado();
    struct Caso {
        const char* nombre;
        std::function<void(TDosis&)> cambiar;
    };
    const Caso casos[] = {
        {"the whole week of another dose", [](TDosis& d) { d.strDosis = celdas(2, true); }},
        {"a count the cells do not hold", [](TDosis& d) { d.TotalPills = 28; }},
        {"a text that is not numbers", [](TDosis& d) { d.strDosis.replace(0, 1, QStringLiteral("x")); }},
        {"a negative cell", [](TDosis& d) { d.strDosis.replace(0, 1, QStringLiteral("-1")); }},
        {"the last cell of the week filled in the text only",
         [](TDosis& d) {
             d.strDosis.chop(2);
             d.strDosis += QStringLiteral("1;");
         }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        TRecarga r;
        c.cambiar(*dosis(r, 100, spd, celdas(1, true)));
        QString error;
        EXPECT_EQ(guardar(r, QDate(2024, 3, 4), &error), -1);
        EXPECT_TRUE(error.contains(QStringLiteral("VUELVA A PLANIFICAR"))) << error.toStdString();
        EXPECT_EQ(volcado(), antes) << "nothing is written";
    }
    EXPECT_EQ(cantidadStock(s1), 50);
    // The same cells written with spaces, without the last separator or
    // without the empty cells at the end tell the same story.
    const std::function<void(TDosis&)> mismos[] = {
        [](TDosis& d) { d.strDosis = u' ' + d.strDosis.replace(u';', QStringLiteral(" ; ")) + u' '; },
        [](TDosis& d) { d.strDosis.chop(1); },
        [](TDosis& d) {
            while (d.strDosis.endsWith(QStringLiteral("0;")))
                d.strDosis.chop(2);
        },
    };
    for (const auto& cambiar : mismos) {
        TRecarga r;
        const TDosisPtr d = dosis(r, 100, spd, celdas(1, true));
        cambiar(*d);
        QString error;
        EXPECT_GT(guardar(r, QDate(2024, 3, 4), &error), 0) << qPrintable(d->strDosis) << ": " << qPrintable(error);
    }
}

} // namespace
} // namespace qorv::test
