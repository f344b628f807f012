// The planned cells of whole loads, worked out by hand: one dose per tablet
// portion in the order eighth, third, quarter, half, whole, each with its 28
// cells and the stock it sees; single-take loads filled out to 28 cells; the
// patient's first take; grouped lines; the seven-by-three blister moving the
// night take to the fifth take. The last cases go through the database.
#include "data/DataModule.h"
#include "data/LoadPlanning.h"
#include "support/CellStrings.h"
#include "support/data/DataFixture.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QStringList>

#include <map>

namespace qorv {
namespace {

using test::cells;

QDate D(int y, int m, int d)
{
    return QDate(y, m, d);
}

// The planned counts of a dose, each followed by ";".
QString planned(const TDosis& d)
{
    QString s;
    for (qint32 v : d.FDosisOriginal)
        s += QString::number(v) + u';';
    return s;
}

PlanMedication medicamento(int id, const QString& nombre)
{
    PlanMedication m;
    m.idMedicamento = id;
    m.Medicamento = nombre;
    m.Descripcion = nombre;
    m.SPD = true;
    m.Comprimido = true;
    m.Volumen = 1;
    return m;
}

PlanLine linea(int id, int med, const QString& dosis, const QDate& inicio, const QDate& fin = {}, double cantidad = 100)
{
    PlanLine l;
    l.id = id;
    l.idPaciente = 1;
    l.idMedicamento = med;
    l.Cantidad = cantidad;
    l.Inicio = inicio;
    l.Fin = fin;
    l.Dosis = dosis;
    l.DosisS1 = dosis;
    l.medicamento = medicamento(med, QStringLiteral("MEDICAMENTO %1").arg(med));
    return l;
}

PatientPlanData paciente(std::vector<PlanLine> lines)
{
    PatientPlanData data;
    data.patient.idPaciente = 1;
    data.patient.IConInven = 1;
    data.lines = std::move(lines);
    return data;
}

LoadSettings ajustes()
{
    LoadSettings s;
    s.TipoCarga = 0;
    return s;
}

struct Planned {
    Fraction porcion;
    QString prefijo; // "" for whole tablets
    QString celdas;
    int total;
    double disponibles;
    bool toma5 = false;
};

void expectDoses(const TRecarga& r, const std::vector<Planned>& want)
{
    ASSERT_EQ(r.DosisCount(), int(want.size()));
    for (int i = 0; i < r.DosisCount(); ++i) {
        SCOPED_TRACE(i);
        const TDosis& d = *r.GetDosis(i);
        EXPECT_EQ(d.Porcion, want[i].porcion);
        if (want[i].prefijo.isEmpty())
            EXPECT_FALSE(d.ProductName.startsWith(u'(')) << d.ProductName.toStdString();
        else
            EXPECT_TRUE(d.ProductName.startsWith(want[i].prefijo + u' ')) << d.ProductName.toStdString();
        EXPECT_EQ(planned(d), want[i].celdas);
        EXPECT_EQ(d.TotalPills, want[i].total);
        EXPECT_NEAR(d.AvailablePills, want[i].disponibles, 1e-9);
        EXPECT_EQ(d.toma5, want[i].toma5);
        // What the lot assignment and the load's text form read: the pills
        // still to load, all of them.
        EXPECT_EQ(d.GetStrDosisArray() + u';', want[i].celdas);
    }
}

// 2026-01-05 is a Monday.

TEST(PlannerCellsCrossCheck, WeeklyTableWithFractionsFromWednesdayEndingSunday)
{
    // Monday 0,5 at breakfast, Tuesday 0,25 at lunch, Wednesday 0,75 at
    // dinner, Thursday 0,66 at night, Friday 1,5 at breakfast, Sunday 2 at
    // breakfast. The load runs Wednesday to Tuesday; the treatment ends on
    // the Sunday, so Monday's and Tuesday's cells stay empty.
    QStringList v(28, QStringLiteral("0"));
    v[0] = "0,5";
    v[5] = "0,25";
    v[10] = "0,75";
    v[15] = "0,66";
    v[16] = "1,5";
    v[24] = "2";
    TRecarga r;
    r.AgruparCargas = false;
    const auto out = PlanificarRecarga(r,
                                       paciente({linea(1, 10, v.join(u'-') + ":T", D(2026, 1, 1), D(2026, 1, 11), 10)}),
                                       D(2026, 1, 7), D(2026, 1, 13), 0, ajustes());
    EXPECT_TRUE(out.problems.empty());
    const double tercio = 10 - 2.0 / 3;
    const double cuarto = tercio - 0.25;
    const double medio = cuarto - 1;
    expectDoses(r,
                {{Fraction::third(), "(1/3)", cells({{15, 2}}), 2, 10},
                 {Fraction::quarter(), "(1/4)", cells({{10, 1}}), 1, tercio},
                 {Fraction::half(), "(1/2)", cells({{10, 1}, {16, 1}}), 2, cuarto},
                 {Fraction::whole(), "", cells({{16, 1}, {24, 2}}), 3, medio}});
}

TEST(PlannerCellsCrossCheck, EighthAndThirdOfARuleComeBeforeTheWhole)
{
    TRecarga r;
    r.AgruparCargas = false;
    // Every second day from Monday: Monday, Wednesday, Friday, Sunday.
    PlanificarRecarga(r, paciente({linea(1, 10, "1-0,12-0-0,33:D:D:2", D(2026, 1, 5), {}, 8)}), D(2026, 1, 5),
                      D(2026, 1, 11), 0, ajustes());
    const std::map<int, int> breakfast{{0, 1}, {8, 1}, {16, 1}, {24, 1}};
    expectDoses(r,
                {{Fraction::eighth(), "(1/8)", cells({{1, 1}, {9, 1}, {17, 1}, {25, 1}}), 4, 8},
                 {Fraction::third(), "(1/3)", cells({{3, 1}, {11, 1}, {19, 1}, {27, 1}}), 4, 7.5},
                 {Fraction::whole(), "", cells(breakfast), 4, 7.5 - 4.0 / 3}});
}

TEST(PlannerCellsCrossCheck, SingleTakeLoadIsFilledOutToTwentyEightCells)
{
    TRecarga r;
    // Ten days of the dinner take; the treatment ends on the eighth.
    PlanificarRecarga(r, paciente({linea(1, 10, "0-0-2-0:D:D:1", D(2026, 1, 1), D(2026, 1, 14))}), D(2026, 1, 7),
                      D(2026, 1, 16), 3, ajustes());
    std::map<int, int> set;
    for (int i = 0; i < 8; ++i)
        set[i] = 2;
    expectDoses(r, {{Fraction::whole(), "", cells(set), 16, 100}});
    EXPECT_EQ(r.GetDosis(0)->Toma, 3);
}

TEST(PlannerCellsCrossCheck, SingleTakeLoadLongerThanTwentyEightDaysIsRefused)
{
    // 28 days fit one cell each; a 29th day would have nowhere to go.
    for (const int days : {28, 29, 35}) {
        SCOPED_TRACE(days);
        TRecarga r;
        const auto out = PlanificarRecarga(r, paciente({linea(1, 10, "0-0-1-0:D:D:1", D(2026, 1, 1))}), D(2026, 1, 5),
                                           D(2026, 1, 5).addDays(days - 1), 3, ajustes());
        if (days == 28) {
            EXPECT_TRUE(out.problems.empty());
            ASSERT_EQ(r.DosisCount(), 1);
            EXPECT_EQ(r.GetDosis(0)->TotalPills, 28);
        } else {
            ASSERT_EQ(out.problems.size(), 1u);
            EXPECT_EQ(r.DosisCount(), 0);
        }
    }
}

TEST(PlannerCellsCrossCheck, SingleTakeFromAWeeklyTableWithHalves)
{
    // Night values: Monday 0,5, Wednesday 1, Saturday 1,5.
    QStringList v(28, QStringLiteral("0"));
    v[3] = "0,5";
    v[11] = "1";
    v[23] = "1,5";
    TRecarga r;
    r.AgruparCargas = false;
    // From Saturday 2026-01-10 for 14 days; the treatment starts on Monday 12.
    PlanificarRecarga(r, paciente({linea(1, 10, v.join(u'-') + ":T", D(2026, 1, 12), {}, 50)}), D(2026, 1, 10),
                      D(2026, 1, 23), 4, ajustes());
    // Days: Sa Su | Mo Tu We Th Fr Sa Su Mo Tu We Th Fr
    expectDoses(r,
                {{Fraction::half(), "(1/2)", cells({{2, 1}, {7, 1}, {9, 1}}), 3, 50},
                 {Fraction::whole(), "", cells({{4, 1}, {7, 1}, {11, 1}}), 3, 48.5}});
}

TEST(PlannerCellsCrossCheck, FirstTakeComesFromThePatientOnlyWithADevice)
{
    const std::vector<PlanLine> lines{linea(1, 10, "1-1-1-1:D:I", D(2026, 1, 1))};
    const QString F = QStringLiteral("1;1;1;1;"), Z = QStringLiteral("0;0;0;0;");
    for (int device : {0, 1}) {
        SCOPED_TRACE(device);
        PatientPlanData data = paciente(lines);
        data.patient.DeviceToma = device;
        data.patient.PrimeraToma = 2;
        TRecarga r;
        PlanificarRecarga(r, data, D(2026, 1, 5), D(2026, 1, 11), 0, ajustes());
        ASSERT_EQ(r.DosisCount(), 1);
        // Odd days: Monday 5, Wednesday, Friday, Sunday; Monday 12 is even.
        const QString lunes = device == 1 ? QStringLiteral("0;0;1;1;") : F;
        EXPECT_EQ(planned(*r.GetDosis(0)), lunes + Z + F + Z + F + Z + F);
        EXPECT_EQ(r.GetDosis(0)->TotalPills, device == 1 ? 14 : 16);
        EXPECT_EQ(r.GetDosis(0)->PrimeraToma, device == 1 ? 2 : 0);
    }
}

TEST(PlannerCellsCrossCheck, GroupedLinesOfOneMedicationAddTheirCells)
{
    TRecarga r;
    // Breakfast every day and dinner on even days, Monday 26 January to
    // Sunday 1 February (26, 28, 30 even).
    PlanificarRecarga(
        r, paciente({linea(1, 10, "1-0-0-0:D:D:1", D(2026, 1, 1)), linea(2, 10, "0-0-1-0:D:P", D(2026, 1, 1))}),
        D(2026, 1, 26), D(2026, 2, 1), 0, ajustes());
    ASSERT_EQ(r.DosisCount(), 1);
    EXPECT_EQ(planned(*r.GetDosis(0)),
              cells({{0, 1}, {2, 1}, {4, 1}, {8, 1}, {10, 1}, {12, 1}, {16, 1}, {18, 1}, {20, 1}, {24, 1}}));
    EXPECT_EQ(r.GetDosis(0)->TotalPills, 10);
}

TEST(PlannerCellsCrossCheck, SevenByThreeMovesNightPillsToTheFifthTake)
{
    PlanLine noche = linea(1, 10, "1-0-1-1:D:D:1", D(2026, 1, 1));
    PlanLine sinNoche = linea(2, 20, "0-1-0-0:D:D:1", D(2026, 1, 1));
    PlanLine mediaNoche = linea(3, 30, "1-0-0-0,5:D:D:2", D(2026, 1, 5));
    TRecarga r;
    r.FormaBlister = 1;
    PlanificarRecarga(r, paciente({noche, sinNoche, mediaNoche}), D(2026, 1, 5), D(2026, 1, 11), 0, ajustes());
    // Doses in planning order; a split dose is followed by its night part.
    const std::map<int, int> cada2{{0, 1}, {8, 1}, {16, 1}, {24, 1}};
    expectDoses(r,
                {{Fraction::whole(), "", QStringLiteral("1;0;1;0;").repeated(7), 14, 100},
                 {Fraction::whole(), "", QStringLiteral("0;0;0;1;").repeated(7), 7, 86, true},
                 {Fraction::whole(), "", QStringLiteral("0;1;0;0;").repeated(7), 7, 100},
                 {Fraction::half(), "(1/2)", cells({}), 0, 100},
                 {Fraction::half(), "(1/2)", cells({{3, 1}, {11, 1}, {19, 1}, {27, 1}}), 4, 100, true},
                 {Fraction::whole(), "", cells(cada2), 4, 98}});
    // The half dose left without pills is never sent to the machine.
    EXPECT_EQ(r.GetDosis(3)->Mode, dm_Charged);
    EXPECT_EQ(r.NextDosisToCharge(), 0);
}

TEST(PlannerCellsCrossCheck, SevenByThreeKeepsShortStockVisible)
{
    // 21 pills a week and 15 in stock: the load is short. Cut into the
    // grid's 14 pills and the fifth take's 7, the night part sees only the
    // stock the grid part leaves, so the shortage still shows.
    TRecarga r;
    r.FormaBlister = 1;
    PlanificarRecarga(r, paciente({linea(1, 10, "1-0-1-1:D:D:1", D(2026, 1, 1), {}, 15)}), D(2026, 1, 5),
                      D(2026, 1, 11), 0, ajustes());
    expectDoses(r,
                {{Fraction::whole(), "", QStringLiteral("1;0;1;0;").repeated(7), 14, 15},
                 {Fraction::whole(), "", QStringLiteral("0;0;0;1;").repeated(7), 7, 1, true}});
    EXPECT_EQ(r.GetDosis(0)->Mode, dm_started);
    EXPECT_EQ(r.GetDosis(1)->Mode, dm_error);
}

TEST(PlannerCellsCrossCheck, SevenByThreeKeepsEveryDayOfASingleTakeLoad)
{
    // In a single-take load every cell is a day of that take: there is no
    // night row, so no day may be moved to the fifth take (lot doses
    // included).
    PatientPlanData data = paciente({linea(1, 10, "1-0-0-0:D:D:1", D(2026, 1, 1))});
    PlanStockRow lote;
    lote.idInventario = 1;
    lote.idPaciente = 1;
    lote.idMedicamento = 10;
    lote.Lote = "L1";
    lote.CantidadRestante = 40;
    data.stock = {lote};
    LoadSettings s = ajustes();
    s.iCarporLote = 1;
    TRecarga r;
    r.FormaBlister = 1;
    PlanificarRecarga(r, data, D(2026, 1, 5), D(2026, 2, 1), 1, s);
    expectDoses(r, {{Fraction::whole(), "", QStringLiteral("1;").repeated(28), 28, 100}});
    EXPECT_EQ(r.GetDosis(0)->Lote, "L1");
}

TEST(PlannerCellsCrossCheck, SevenByThreeLeavesFifthTakeAndOutsideLinesAlone)
{
    PlanLine quinta = linea(1, 10, "0-0-0-1:D:D:1", D(2026, 1, 1));
    quinta.Toma5 = true;
    PlanLine fuera = linea(2, 20, "0-0-0-0:0", D(2026, 1, 1));
    fuera.SPDP = 0;
    fuera.DosisS2 = "1-0-0-1:D:D:1";
    TRecarga r;
    r.FormaBlister = 1;
    PlanificarRecarga(r, paciente({quinta, fuera}), D(2026, 1, 5), D(2026, 1, 11), 0, ajustes());
    ASSERT_EQ(r.DosisCount(), 2);
    // Outside the blister first (not of the fifth take), then the fifth take.
    EXPECT_EQ(r.GetDosis(0)->idSPD, 2);
    EXPECT_FALSE(r.GetDosis(0)->SPD);
    EXPECT_EQ(planned(*r.GetDosis(0)), QStringLiteral("1;0;0;1;").repeated(7));
    EXPECT_EQ(r.GetDosis(1)->idSPD, 1);
    EXPECT_TRUE(r.GetDosis(1)->toma5);
    EXPECT_EQ(planned(*r.GetDosis(1)), QStringLiteral("0;0;0;1;").repeated(7));
}

TEST(PlannerCellsCrossCheck, LotsCoverCellsInGridOrderPortionByPortion)
{
    // From Thursday 8: the grid is Monday first, so the older lot fills the
    // Monday to Wednesday cells, the last days of this load.
    PatientPlanData data = paciente({linea(1, 10, "1-0-0-0,5:D:D:1", D(2026, 1, 1), {}, 0)});
    auto fila = [](int id, const QString& lote, double cantidad) {
        PlanStockRow r;
        r.idInventario = id;
        r.idPaciente = 1;
        r.idMedicamento = 10;
        r.Lote = lote;
        r.Caducidad = QDate(2027, 6, 30);
        r.CantidadRestante = cantidad;
        return r;
    };
    data.stock = {fila(1, "A", 1.75), fila(2, "B", 10)};
    LoadSettings s = ajustes();
    s.iCarporLote = 1;
    TRecarga r;
    r.AgruparCargas = false;
    const auto out = PlanificarRecarga(r, data, D(2026, 1, 8), D(2026, 1, 14), 0, s);
    EXPECT_TRUE(out.problems.empty());
    ASSERT_EQ(r.DosisCount(), 3);
    // Halves need 3.5 units: lot A gives 1.5 (3 halves), lot B the other 4.
    const TDosis& a = *r.GetDosis(0);
    EXPECT_EQ(a.Lote, "A");
    EXPECT_EQ(a.Porcion, Fraction::half());
    EXPECT_EQ(planned(a), cells({{3, 1}, {7, 1}, {11, 1}}));
    EXPECT_EQ(a.TotalPills, 3);
    const TDosis& b = *r.GetDosis(1);
    EXPECT_EQ(b.Lote, "B");
    EXPECT_EQ(b.Porcion, Fraction::half());
    EXPECT_EQ(planned(b), cells({{15, 1}, {19, 1}, {23, 1}, {27, 1}}));
    // Lot A keeps a quarter, less than a whole tablet: the whole pills come
    // from lot B.
    const TDosis& w = *r.GetDosis(2);
    EXPECT_EQ(w.Lote, "B");
    EXPECT_EQ(w.Porcion, Fraction::whole());
    EXPECT_EQ(planned(w), QStringLiteral("1;0;0;0;").repeated(7));
    EXPECT_EQ(w.TotalPills, 7);
}

// Through the database: the patient's first take and a line's weekly table
// are read back and planned.
class PlannerCellsDbCrossCheck : public test::DataModuleTest {};

TEST_F(PlannerCellsDbCrossCheck, PatientFirstTakeAndWeeklyTableFromTheDatabase)
{
    const int p = addPatient(QStringLiteral("ANA"),
                             {{QStringLiteral("DeviceToma"), 1}, {QStringLiteral("PrimeraToma"), 3}});
    addMedication(10, QStringLiteral("PASTILLA"), QStringLiteral("REDONDA"), {{QStringLiteral("SPD"), true}});
    // Every day 1 at breakfast and 1 at night, plus half a tablet at dinner on Sundays.
    QStringList v;
    for (int d = 0; d < 7; ++d)
        v << "1"
          << "0" << (d == 6 ? "0,5" : "0") << "1";
    const QString tabla = v.join(u'-') + ":T";
    insert(QStringLiteral("SPD"),
           {{QStringLiteral("idPaciente"), p},
            {QStringLiteral("idMedicamento"), 10},
            {QStringLiteral("Cantidad"), 40},
            {QStringLiteral("Inicio"), QDate(2026, 1, 1)},
            {QStringLiteral("Fin"), QDate(2026, 1, 14)},
            {QStringLiteral("Dosis"), tabla},
            {QStringLiteral("DosisS1"), tabla}});
    dm->setIdPacienteActivo(p);
    TRecarga r;
    r.AgruparCargas = false;
    // From Thursday 8 for seven days; the first day starts at the night take.
    // Thursday's column would take its first three takes from the next
    // Thursday, but the treatment ends the day before: only the night is left.
    const auto out = RecargaGetFromInventario(*dm, r, D(2026, 1, 8), D(2026, 1, 14), 0);
    EXPECT_TRUE(out.problems.empty());
    ASSERT_EQ(r.DosisCount(), 2);
    EXPECT_EQ(r.GetDosis(0)->Porcion, Fraction::half());
    EXPECT_EQ(planned(*r.GetDosis(0)), cells({{26, 1}}));
    EXPECT_EQ(r.GetDosis(1)->Porcion, Fraction::whole());
    const QString dia = QStringLiteral("1;0;0;1;");
    EXPECT_EQ(planned(*r.GetDosis(1)), dia.repeated(3) + QStringLiteral("0;0;0;1;") + dia.repeated(3));
    EXPECT_EQ(r.GetDosis(1)->TotalPills, 13);
    EXPECT_EQ(r.GetDosis(1)->PrimeraToma, 3);
}

} // namespace
} // namespace qorv
