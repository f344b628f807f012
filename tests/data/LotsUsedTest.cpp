#include "LoadSaveTestSupport.h"

#include "data/LoadDelete.h"
#include "data/LoadPlanningTypes.h"
#include "data/LoadRead.h"
#include "data/LoadSave.h"
#include "data/LotsUsed.h"
#include "rules/SharedUtils.h"
#include "support/data/OtherWorkstation.h"

namespace qorv::test {
namespace {

class LotsUsedTest : public LoadSaveTest {
protected:
    void usado(MemTable& t, int med, int real, const QString& lote, const QString& cad, double porcion, int cantidad)
    {
        t.append({{QStringLiteral("IdMedicamento"), QString::number(med)},
                  {QStringLiteral("IDMedicamentoR"), QString::number(real)},
                  {QStringLiteral("Lote"), lote},
                  {QStringLiteral("Caducidad"), cad},
                  {QStringLiteral("Nserie"), QString()},
                  {QStringLiteral("Porcion"), porcion},
                  {QStringLiteral("Cantidad"), cantidad}});
    }
    // "medication/lot:quantity" of every line of the load, in line order.
    QStringList lineas(int id)
    {
        QStringList out;
        for (const QVariantMap& l : LeerCargaGuardada(*dm, id).lineas)
            out << l.value(QStringLiteral("IDMEDICAMENTOR")).toString() + u'/'
                    + l.value(QStringLiteral("LOTE")).toString() + u':'
                    + QString::number(l.value(QStringLiteral("CANTIDAD")).toDouble());
        return out;
    }
    double stockDe(int pac, const QString& lote)
    {
        return valor(
                   QStringLiteral(
                       "SELECT COALESCE(SUM(CantidadRestante), 0) FROM Inventario WHERE idPaciente = :p AND Lote = :l"),
                   {{QStringLiteral("p"), pac}, {QStringLiteral("l"), lote}})
            .toDouble();
    }
};

TEST_F(LotsUsedTest, ReportedLotsReplaceThePlannedLineAndMoveTheStock)
{
    const int pac = paciente();
    addMedication(101, QStringLiteral("ENALAPRIL GEN"), QStringLiteral("20 MG"),
                  {{QStringLiteral("Comprimido"), 1},
                   {QStringLiteral("Forma"), QStringLiteral("REDONDA")},
                   {QStringLiteral("Color"), QStringLiteral("BLANCA")}});
    stock(pac, 100, 10, QStringLiteral("PLAN"), QDate(2025, 1, 1));
    stock(pac, 100, 10, QStringLiteral("RA"), QDate(2025, 5, 31), {{QStringLiteral("IdMedicamentoReal"), 101}});
    stock(pac, 100, 10, QStringLiteral("RB"), QDate(2025, 6, 30), {{QStringLiteral("IdMedicamentoReal"), 101}});
    TRecarga r;
    dosis(r, 100, 0, celdas(1), Fraction::half(), true, QStringLiteral("(1/2) ENALAPRIL")); // 3.5 tablets
    dosis(r, 200, 0, celdas(1)); // not reported: stays
    const int id = guardar(r);
    // CANTIDAD counts the cells: 7 halves.
    ASSERT_EQ(lineas(id), (QStringList{QStringLiteral("100/PLAN:7"), QStringLiteral("200/*****:7")}));
    ASSERT_DOUBLE_EQ(stockDe(pac, QStringLiteral("PLAN")), 6.5);

    MemTable u;
    CreatePastillasUsadasCDS(u);
    usado(u, 100, 101, QStringLiteral("RA"), QStringLiteral("31/05/2025"), 0.5, 5);
    usado(u, 100, 101, QStringLiteral("RB"), QStringLiteral("2025-06-30"), 0.5, 2);
    QString error;
    ASSERT_TRUE(ActRecargaLoteReal(*dm, id, u, true, &error)) << error.toStdString();
    EXPECT_EQ(lineas(id),
              (QStringList{QStringLiteral("200/*****:7"), QStringLiteral("101/RA:5"), QStringLiteral("101/RB:2")}));
    EXPECT_DOUBLE_EQ(stockDe(pac, QStringLiteral("PLAN")), 10.0);
    EXPECT_DOUBLE_EQ(stockDe(pac, QStringLiteral("RA")), 7.5);
    EXPECT_DOUBLE_EQ(stockDe(pac, QStringLiteral("RB")), 9.0);
    const auto nueva = LeerCargaGuardada(*dm, id).lineas[1];
    EXPECT_EQ(nueva.value(QStringLiteral("MEDICAMENTO")).toString(), QStringLiteral("(1/2) ENALAPRIL"));
    // The first lot filled the first five cells, the second the last two.
    EXPECT_EQ(nueva.value(QStringLiteral("DOSIS")).toString(), celdas(1, false, 5));
    EXPECT_EQ(LeerCargaGuardada(*dm, id).lineas[2].value(QStringLiteral("DOSIS")).toString(),
              QStringLiteral("0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;1;0;0;0;1;0;0;0;"));
    EXPECT_EQ(dbToDate(nueva.value(QStringLiteral("CADUCIDAD"))), QDate(2025, 5, 31));
    EXPECT_FALSE(nueva.value(QStringLiteral("IDINVENTARIO")).isNull());
    EXPECT_FALSE(nueva.value(QStringLiteral("DESCRIPCION")).toString().isEmpty());
}

// What the machine reports for a Spanish catalogue of six-digit codes: the
// pack's seven-digit national code (a console also names the line so, as
// its load file does), with its lot or with none. The tablets are the
// catalogue's medicine's: its planned line is replaced, and its stock gives
// them, from the lot read or, a pack of no lot, from its first stock rows.
TEST_F(LotsUsedTest, APackReadByItsNationalCodeOrWithoutALotTakesTheCataloguesMedicinesStock)
{
    addMedication(654321, QStringLiteral("ENALAPRIL"), QStringLiteral("20 MG"), {{QStringLiteral("SPD"), 1}});
    const int siete = 654321 * 10 + DigitoControl6(654321).value_or(0);
    struct Caso {
        const char* nombre;
        int linea; // the used row's IdMedicamento
        const char* lote; // as read
        QStringList esperado;
        double l1, l2; // stock left in the two rows
    } casos[] = {
        {"its lot, the line named as the catalogue", 654321, "L2", {QStringLiteral("654321/L2:7")}, 10, 3},
        {"its lot, the line named by the national code", siete, "L2", {QStringLiteral("654321/L2:7")}, 10, 3},
        {"no lot", siete, "", {QStringLiteral("654321/*****:7")}, 3, 10},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const int pac = paciente();
        const int s1 = stock(pac, 654321, 10, QStringLiteral("L1"), QDate(2027, 1, 31),
                             {{QStringLiteral("IdMedicamentoReal"), 654321}});
        const int s2 = stock(pac, 654321, 10, QStringLiteral("L2"), QDate(2027, 2, 28),
                             {{QStringLiteral("IdMedicamentoReal"), 654321}});
        TRecarga r;
        dosis(r, 654321, 0, celdas(1));
        const int id = guardar(r);
        MemTable u;
        CreatePastillasUsadasCDS(u);
        usado(u, c.linea, siete, QLatin1String(c.lote), QStringLiteral("28/02/2027"), 1, 7);
        QString error;
        ASSERT_TRUE(ActRecargaLoteReal(*dm, id, u, true, &error)) << error.toStdString();
        EXPECT_EQ(lineas(id), c.esperado);
        const auto left = [&](int row) {
            return valor(QStringLiteral(
                             "SELECT COALESCE(SUM(CantidadRestante), 0) FROM Inventario WHERE idInventario = :i"),
                         {{QStringLiteral("i"), row}})
                .toDouble();
        };
        EXPECT_DOUBLE_EQ(left(s1), c.l1);
        EXPECT_DOUBLE_EQ(left(s2), c.l2);
    }
}

TEST_F(LotsUsedTest, LessReportedThanPlannedKeepsTheRest)
{
    struct Caso {
        const char* nombre;
        bool gestion;
        bool conStock;
        QStringList esperado;
    };
    const Caso casos[] = {
        {"without stock management: one line of the rest",
         false,
         true,
         {QStringLiteral("100/RA:4"), QStringLiteral("100/*****:3")}},
        {"with stock management: the rest from the stock rows",
         true,
         true,
         {QStringLiteral("100/RA:4"), QStringLiteral("100/S1:2"), QStringLiteral("100/S2:1")}},
        {"with stock management and no stock: one line without lot",
         true,
         false,
         {QStringLiteral("100/RA:4"), QStringLiteral("100/*****:3")}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const int pac = paciente({{QStringLiteral("IConInven"), 0}}); // the save takes nothing
        if (c.conStock) {
            stock(pac, 100, 2, QStringLiteral("S1"), QDate(2025, 1, 1));
            stock(pac, 100, 5, QStringLiteral("S2"), QDate(2025, 2, 1));
        }
        TRecarga r;
        dosis(r, 100, 0, celdas(1));
        const int id = guardar(r);
        MemTable u;
        CreatePastillasUsadasCDS(u);
        usado(u, 100, 100, QStringLiteral("RA"), QStringLiteral("01/01/2026"), 1, 4);
        ASSERT_TRUE(ActRecargaLoteReal(*dm, id, u, c.gestion));
        EXPECT_EQ(lineas(id), c.esperado);
    }
}

// With the reader on, the machine reports the pack it scanned for every
// pill it fills, though the canister may hold the patient's next pack too:
// a patient with 7 ENALAPRIL of lot E2602 (the pack scanned) and a new pack
// E2701 of 28, 1-0-1-0. Every pill leaves the stock once: the scanned
// lot's rows first, then the medicine's other rows in the order they came
// in, each line under the lot it came from; what no row holds is recorded
// under the scanned lot without a stock row. The stock is what the load
// without the reader (the save alone) leaves, and deleting the load gives
// back exactly what was taken.
TEST_F(LotsUsedTest, PillsBeyondTheScannedLotsStockComeFromTheMedicinesOtherRowsOnce)
{
    struct Fila {
        const char* lote;
        double cantidad;
    };
    struct Caso {
        const char* nombre;
        int med;
        Fraction porcion;
        std::vector<Fila> filas; // in the order they came in
        const char* escaneado;
        QStringList lineas; // "lot:portions"; "!" marks a line naming no stock row
        QStringList quedan; // "lot:tablets" of the rows left
    };
    const Caso casos[] = {
        {"ENALAPRIL, whole tablets",
         100,
         Fraction::whole(),
         {{"E2602", 7}, {"E2701", 28}},
         "E2602",
         {QStringLiteral("E2602:7"), QStringLiteral("E2701:7")},
         {QStringLiteral("E2701:21")}},
        {"SINTROM, halves, 3 left of the scanned lot",
         200,
         Fraction::half(),
         {{"S2601", 3}, {"S2701", 20}},
         "S2601",
         {QStringLiteral("S2601:6"), QStringLiteral("S2701:8")},
         {QStringLiteral("S2701:16")}},
        {"SINTROM, quarters, 3 left of the scanned lot",
         200,
         Fraction::quarter(),
         {{"S2601", 3}, {"S2701", 20}},
         "S2601",
         {QStringLiteral("S2601:12"), QStringLiteral("S2701:2")},
         {QStringLiteral("S2701:19.5")}},
        {"the scanned lot is the middle one: the others in the order they came in",
         100,
         Fraction::whole(),
         {{"E2501", 5}, {"E2602", 3}, {"E2701", 28}},
         "E2602",
         {QStringLiteral("E2602:3"), QStringLiteral("E2501:5"), QStringLiteral("E2701:6")},
         {QStringLiteral("E2701:22")}},
        {"less stock than pills: the rest under the scanned lot, no row",
         100,
         Fraction::whole(),
         {{"E2602", 2}, {"E2701", 3}},
         "E2602",
         {QStringLiteral("E2602:2"), QStringLiteral("E2701:3"), QStringLiteral("E2602:9!")},
         {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const int pac = paciente();
        const int spd = lineaSpd(pac, c.med, 0);
        for (const Fila& f : c.filas)
            stock(pac, c.med, f.cantidad, QLatin1String(f.lote), QDate(2027, 1, 31),
                  {{QStringLiteral("IdMedicamentoReal"), c.med}});
        const auto quedan = [&] {
            QStringList out;
            QSqlQuery q = runQuery(dm->mainDb(),
                                   QStringLiteral("SELECT Lote, CantidadRestante FROM Inventario WHERE idPaciente = :p "
                                                  "ORDER BY idInventario"),
                                   {{QStringLiteral("p"), pac}});
            while (q.next())
                out << q.value(0).toString() + u':' + QString::number(q.value(1).toDouble());
            return out;
        };
        const QStringList antes = quedan();
        TRecarga r;
        const QString nombre = c.porcion == Fraction::whole() ? QStringLiteral("MED")
                                                              : c.porcion.prefix() + QStringLiteral(" MED");
        dosis(r, c.med, spd, celdas(1, true), c.porcion, true, nombre);
        const int id = guardar(r);
        ASSERT_GT(id, 0);
        // The control: the load as saved without the reader.
        const QStringList sinLector = quedan();

        MemTable u;
        CreatePastillasUsadasCDS(u);
        usado(u, c.med, c.med, QLatin1String(c.escaneado), QStringLiteral("31/01/2027"), c.porcion.toDouble(), 14);
        QString error;
        ASSERT_TRUE(ActRecargaLoteReal(*dm, id, u, true, &error)) << error.toStdString();
        QStringList got;
        Fraction tomado(0);
        for (const QVariantMap& l : LeerCargaGuardada(*dm, id).lineas) {
            const bool fila = !l.value(QStringLiteral("IDINVENTARIO")).isNull()
                && l.value(QStringLiteral("IDINVENTARIO")).toInt() > 0;
            got << l.value(QStringLiteral("LOTE")).toString() + u':'
                    + QString::number(l.value(QStringLiteral("CANTIDAD")).toInt())
                    + (fila ? QString() : QStringLiteral("!"));
            tomado += unidadesExactas(l.value(QStringLiteral("StockTomado")).toDouble());
        }
        EXPECT_EQ(got.join(u' ').toStdString(), c.lineas.join(u' ').toStdString());
        EXPECT_EQ(quedan().join(u' ').toStdString(), c.quedan.join(u' ').toStdString());
        if (!c.lineas.last().endsWith(u'!')) {
            EXPECT_EQ(tomado, Fraction(14) * c.porcion);
            EXPECT_EQ(quedan().join(u' ').toStdString(), sinLector.join(u' ').toStdString())
                << "as the load without the reader leaves it";
        }
        ASSERT_TRUE(BorrarCarga(*dm, id, &error)) << error.toStdString();
        EXPECT_EQ(quedan().join(u' ').toStdString(), antes.join(u' ').toStdString());
    }
}

TEST_F(LotsUsedTest, PlannedLinesOfOnePortionMergeAndOtherPortionsStay)
{
    const int pac = paciente({{QStringLiteral("IConInven"), 0}});
    TRecarga r;
    dosis(r, 100, 0, celdas(1), Fraction::whole(), true, QStringLiteral("ENALAPRIL"));
    dosis(r, 100, 0, celdas(1, true), Fraction::whole(), true, QStringLiteral("ENALAPRIL"));
    dosis(r, 100, 0, celdas(1), Fraction::half(), true, QStringLiteral("(1/2) ENALAPRIL"));
    const int id = guardar(r);
    MemTable u;
    CreatePastillasUsadasCDS(u);
    usado(u, 100, 100, QStringLiteral("RA"), QStringLiteral("01/01/2026"), 1, 20);
    ASSERT_TRUE(ActRecargaLoteReal(*dm, id, u, false));
    // 7 + 14 planned whole tablets against 20 used: one line short.
    EXPECT_EQ(lineas(id),
              (QStringList{QStringLiteral("100/*****:7"), QStringLiteral("100/RA:20"), QStringLiteral("100/*****:1")}));
    Q_UNUSED(pac);
}

TEST_F(LotsUsedTest, FifthTakeAndLinesOutsideTheBlisterStayAsPlanned)
{
    // The machine reports only what it put into the grid; the fifth take and
    // the pack outside the blister of the same medication are not its.
    paciente({{QStringLiteral("IConInven"), 0}});
    QString noche;
    for (int i = 0; i < 28; ++i)
        noche += QString::fromLatin1(i % 4 == 3 ? "1;" : "0;");
    TRecarga r;
    dosis(r, 100, 0, celdas(1));
    dosis(r, 100, 0, noche)->toma5 = true;
    dosis(r, 100, 0, celdas(0), Fraction::whole(), false)->TotalPills = 10;
    const int id = guardar(r);
    ASSERT_EQ(
        lineas(id),
        (QStringList{QStringLiteral("100/*****:7"), QStringLiteral("100/*****:7"), QStringLiteral("100/*****:10")}));
    MemTable u;
    CreatePastillasUsadasCDS(u);
    usado(u, 100, 100, QStringLiteral("RA"), QStringLiteral("01/01/2026"), 1, 7);
    ASSERT_TRUE(ActRecargaLoteReal(*dm, id, u, false));
    EXPECT_EQ(lineas(id),
              (QStringList{QStringLiteral("100/*****:7"), QStringLiteral("100/*****:10"), QStringLiteral("100/RA:7")}));
    const auto ls = LeerCargaGuardada(*dm, id).lineas;
    ASSERT_EQ(ls.size(), 3u);
    EXPECT_EQ(ls[0].value(QStringLiteral("TOMA5")).toInt(), 1);
    EXPECT_EQ(ls[0].value(QStringLiteral("DOSIS")).toString(), noche);
    EXPECT_EQ(ls[1].value(QStringLiteral("SPD")).toInt(), 0);
    EXPECT_EQ(ls[2].value(QStringLiteral("TOMA5")).toInt(), 0);
    EXPECT_EQ(ls[2].value(QStringLiteral("DOSIS")).toString(), celdas(1));
}

TEST_F(LotsUsedTest, AFailureHalfWayChangesNothing)
{
    const int pac = paciente();
    stock(pac, 100, 20, QStringLiteral("PLAN"), QDate(2025, 1, 1));
    stock(pac, 200, 20, QStringLiteral("PLAN2"), QDate(2025, 1, 1));
    TRecarga r;
    dosis(r, 100, 0, celdas(1));
    dosis(r, 200, 0, celdas(1));
    const int id = guardar(r);
    MemTable u;
    CreatePastillasUsadasCDS(u);
    usado(u, 100, 100, QStringLiteral("PLAN"), QStringLiteral("01/01/2025"), 1, 7);
    usado(u, 200, 200, QStringLiteral("PLAN2"), QStringLiteral("01/01/2025"), 1, 7);
    const QString antes = volcado();
    int claves = 0;
    QString error;
    EXPECT_FALSE(ActRecargaLoteReal(*dm, id, u, true, &error, [&](const QString& p) {
        if (p == QLatin1String("clave") && ++claves == 2)
            throw DatabaseError(QStringLiteral("corte"));
    }));
    EXPECT_EQ(error, QStringLiteral("corte"));
    EXPECT_EQ(volcado(), antes);
    EXPECT_FALSE(ActRecargaLoteReal(*dm, id + 1000, u, true, &error));
}

TEST_F(LotsUsedTest, TreatmentLinesShowTheStockAndItsExpiry)
{
    const int pac = paciente();
    const int a = lineaSpd(pac, 100, 0);
    const int b = lineaSpd(pac, 200, 9);
    stock(pac, 100, 2.5, QStringLiteral("A1"), QDate(2024, 3, 1));
    stock(pac, 100, 4, QStringLiteral("A2"), QDate(2024, 3, 10));
    stock(pac, 100, 1, QStringLiteral("A3"), QDate(2025, 1, 1));
    ActualizarInventario(*dm, pac, QDate(2024, 3, 15));
    auto fila = [&](int id) {
        return dm
            ->rows(QStringLiteral("SELECT Cantidad, Caducidad FROM SPD WHERE id = :i"), {{QStringLiteral("i"), id}})
            .front();
    };
    EXPECT_DOUBLE_EQ(fila(a).value(QStringLiteral("Cantidad")).toDouble(), 7.5);
    EXPECT_EQ(dbToDate(fila(a).value(QStringLiteral("Caducidad"))), QDate(2024, 3, 10));
    EXPECT_DOUBLE_EQ(fila(b).value(QStringLiteral("Cantidad")).toDouble(), 0);
    EXPECT_EQ(dbToDate(fila(b).value(QStringLiteral("Caducidad"))), QDate(2500, 12, 31));
    ActualizarInventario(*dm, pac, QDate(2024, 2, 1));
    EXPECT_EQ(dbToDate(fila(a).value(QStringLiteral("Caducidad"))), QDate(2025, 1, 1));

    // Valid a week after the date plus expiring before it is the whole stock.
    stock(pac, 100, 3, QStringLiteral("SIN"), QDate());
    for (const QDate& f : {QDate(2024, 2, 20), QDate(2024, 3, 3), QDate(2024, 12, 30)})
        EXPECT_DOUBLE_EQ(GetStockInventario(*dm, pac, 100, f) + GetStockInventarioCadu(*dm, pac, 100, f), 10.5);
    EXPECT_DOUBLE_EQ(GetStockInventario(*dm, pac, 100, QDate(2024, 3, 3)), 8.0);

    // Lines that already show their stock are not written again (planning
    // again then commits nothing); a line whose stock changed is.
    const auto cambios = [&] { return dm->fgleerdato(QStringLiteral("SELECT total_changes()")).toLongLong(); };
    ActualizarInventario(*dm, pac, QDate(2024, 3, 15));
    const qint64 antes = cambios();
    ActualizarInventario(*dm, pac, QDate(2024, 3, 15));
    EXPECT_EQ(cambios(), antes);
    // Nor is a write begun for them: planning never waits on another
    // workstation's write, nor holds one up.
    {
        AtNextBegin escritura(dm->mainDb(), [] {});
        ActualizarInventario(*dm, pac, QDate(2024, 3, 15));
        EXPECT_FALSE(escritura.fired());
    }
    EXPECT_EQ(cambios(), antes);
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Inventario SET CantidadRestante = 5 WHERE Lote = 'A3'"));
    ActualizarInventario(*dm, pac, QDate(2024, 3, 15));
    EXPECT_EQ(cambios(), antes + 2);
    EXPECT_DOUBLE_EQ(fila(a).value(QStringLiteral("Cantidad")).toDouble(), 14.5);
    EXPECT_DOUBLE_EQ(fila(b).value(QStringLiteral("Cantidad")).toDouble(), 0);
}

// Another workstation saves a load of the patient (its lots go down) just
// after the stock was read for the lines' figures: the figures written are
// the stock after that load, not the tablets it took as well.
TEST_F(LotsUsedTest, TheLinesShowTheStockAsItIsWhenTheyAreWritten)
{
    const int pac = paciente();
    const int linea = lineaSpd(pac, 100, 0);
    const QDate hoy = QDate::currentDate();
    stock(pac, 100, 30, QStringLiteral("A1"), hoy.addYears(1));
    OtherWorkstation otro;
    {
        AtNextBegin entre(dm->mainDb(), [&] {
            otro.exec(
                QStringLiteral("UPDATE Inventario SET CantidadRestante = CantidadRestante - 7 WHERE idPaciente = :p"),
                {{QStringLiteral("p"), pac}});
        });
        ActualizarInventario(*dm, pac, hoy);
        EXPECT_TRUE(entre.fired());
    }
    EXPECT_DOUBLE_EQ(
        valor(QStringLiteral("SELECT Cantidad FROM SPD WHERE id = :l"), {{QStringLiteral("l"), linea}}).toDouble(),
        23.0);
}

} // namespace
} // namespace qorv::test
