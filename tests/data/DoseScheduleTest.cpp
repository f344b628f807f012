// Lot assignment arithmetic and dose-list reshaping on hand-built loads.
#include "data/DoseSchedule.h"
#include "data/LoadPlanning.h"

#include <gtest/gtest.h>

namespace qorv {
namespace {

TEST(DoseScheduleTest, ExactUnitsFromStoredDecimals)
{
    struct Case {
        double stored;
        Fraction exact;
    };
    const Case cases[] = {{0.12, Fraction(1, 8)}, {0.13, Fraction(1, 8)}, {0.33, Fraction(1, 3)},
                          {0.66, Fraction(2, 3)}, {0.67, Fraction(2, 3)}, {2.33, Fraction(7, 3)},
                          {0.87, Fraction(7, 8)}, {9.5, Fraction(19, 2)}, {0.7, Fraction(7, 10)},
                          {1.0, Fraction(1)},     {0.1, Fraction(1, 10)}};
    for (const Case& c : cases)
        EXPECT_EQ(unidadesExactas(c.stored), c.exact) << c.stored;
}

TEST(DoseScheduleTest, SplitsCellsByWholePortionsOfAQuantity)
{
    const QString week = QStringLiteral("1;0;1;0;1;0;1;0;1;0;1;0;1;0;1;0;0;0;0;0;0;0;0;0;0;0;0;0");
    // Eight eighths are one tablet: a unit covers exactly eight pills.
    CellCoverage r = RepartirAlveolosCantidad(week, Fraction(1), Fraction::eighth());
    EXPECT_EQ(r.pastillasCubiertas, 8);
    EXPECT_EQ(r.pastillasSinCubrir, 0);
    // 1.75 units of halves cover 3 pills; the rest of the half stays.
    r = RepartirAlveolosCantidad(week, Fraction(7, 4), Fraction::half());
    EXPECT_EQ(r.pastillasCubiertas, 3);
    EXPECT_EQ(r.cubiertas, QStringLiteral("1;0;1;0;1;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;"));
    EXPECT_EQ(r.pastillasSinCubrir, 5);
    EXPECT_TRUE(RepartirAlveolosCantidad(QString(), Fraction(3), Fraction(1)).cubiertas.isEmpty());
}

PatientPlanData oneLinePatient(double cantidadLinea, std::vector<PlanStockRow> stock, bool keepsStock = true)
{
    PatientPlanData d;
    d.patient.idPaciente = 1;
    if (!keepsStock)
        d.patient.IConInven = 0;
    PlanLine l;
    l.id = 5;
    l.idPaciente = 1;
    l.idMedicamento = 10;
    l.Cantidad = cantidadLinea;
    l.Inicio = QDate(2026, 1, 1);
    l.Dosis = l.DosisS1 = QStringLiteral("1-0-1-0:D:D:1");
    PlanMedication m;
    m.idMedicamento = 10;
    m.Medicamento = QStringLiteral("MED");
    m.SPD = true;
    l.medicamento = m;
    d.lines.push_back(l);
    d.stock = std::move(stock);
    return d;
}

PlanStockRow row(int id, double q, const QString& lote, const QDate& cad = QDate(2030, 1, 1))
{
    PlanStockRow r;
    r.idInventario = id;
    r.idPaciente = 1;
    r.idMedicamento = 10;
    r.CantidadRestante = q;
    r.Lote = lote;
    r.Caducidad = cad;
    return r;
}

TEST(DoseScheduleTest, LotsCoverInStockOrderAndTheRestIsMissing)
{
    LoadSettings s;
    s.iCarporLote = 1;
    const QDate monday(2026, 12, 14);
    struct Case {
        std::vector<PlanStockRow> stock;
        QStringList lots;
        std::vector<int> pills;
        double leftInFirstRow; // -1: the row left the table
    };
    const std::vector<Case> cases = {
        {{row(1, 10, "A"), row(2, 10, "B")}, {"A", "B"}, {10, 4}, -1},
        {{row(1, 9.5, "A")}, {"A", "???????"}, {9, 5}, 0.5},
        {{}, {"???????"}, {14}, -1},
        {{row(1, 14.1, "A")}, {"A"}, {14}, -1}, // 0.1 left is less than an eighth: dropped
    };
    for (const Case& c : cases) {
        const PatientPlanData data = oneLinePatient(20, c.stock);
        GroupedStock pool = GroupedStock::build(data);
        TRecarga load;
        PlanificarRecarga(load, data, monday, monday.addDays(6), 0, s, &pool);
        QStringList lots;
        std::vector<int> pills;
        for (const TDosisPtr& d : load.Doses()) {
            lots << d->Lote;
            pills.push_back(d->TotalPills);
        }
        EXPECT_EQ(lots, c.lots);
        EXPECT_EQ(pills, c.pills);
        if (c.leftInFirstRow < 0)
            EXPECT_TRUE(pool.rows.empty() || pool.rows.front().IdInventario != 1);
        else
            EXPECT_EQ(pool.rows.front().CantidadRestante, unidadesExactas(c.leftInFirstRow));
    }
}

TEST(DoseScheduleTest, ASecondPlanWithTheSamePoolSeesWhatTheFirstTook)
{
    LoadSettings s;
    s.iCarporLote = 1;
    const PatientPlanData data = oneLinePatient(20, {row(1, 20, "A")});
    GroupedStock pool = GroupedStock::build(data);
    const QDate monday(2026, 12, 14);
    TRecarga week1, week2;
    PlanificarRecarga(week1, data, monday, monday.addDays(6), 0, s, &pool);
    PlanificarRecarga(week2, data, monday.addDays(7), monday.addDays(13), 0, s, &pool);
    ASSERT_EQ(week2.DosisCount(), 2);
    EXPECT_EQ(week2.GetDosis(0)->TotalPills, 6);
    EXPECT_EQ(week2.GetDosis(1)->Lote, QStringLiteral("???????"));

    // A pool of another patient is never drawn on.
    GroupedStock other = pool;
    other.idPaciente = 99;
    other.rows = GroupedStock::build(oneLinePatient(0, {row(1, 50, "OTHER")})).rows;
    TRecarga load;
    PlanificarRecarga(load, data, monday, monday.addDays(6), 0, s, &other);
    EXPECT_EQ(load.GetDosis(0)->Lote, QStringLiteral("A"));
    EXPECT_EQ(other.rows.front().CantidadRestante, Fraction(50));
}

TEST(DoseScheduleTest, DosesOutsideTheBlisterLowerALotOnlyAsTheSettingSays)
{
    // 7 pills a week outside the blister, with a programmed posology.
    const QDate monday(2026, 12, 14);
    struct Case {
        double lot;
        int iDesInvenNoSPD;
        double left; // -1: the lot left the table
    };
    const Case cases[] = {
        {7, 0, 7}, // used up: kept as it was without the setting
        {7, 1, -1}, // used up: taken with the setting
        {10, 0, 3}, // holds more than needed: the need is taken in any case
        {10, 1, 3},
    };
    for (const Case& c : cases) {
        PatientPlanData data = oneLinePatient(20, {row(1, c.lot, QStringLiteral("A"))});
        data.lines.front().medicamento->SPD = false;
        data.lines.front().Dosis = QStringLiteral("1 AL DIA");
        data.lines.front().DosisS2 = QStringLiteral("1-0-0-0:D:D:1");
        LoadSettings s;
        s.iCarporLote = 1;
        s.iDesInvenNoSPD = c.iDesInvenNoSPD;
        GroupedStock pool = GroupedStock::build(data);
        TRecarga load;
        PlanificarRecarga(load, data, monday, monday.addDays(6), 0, s, &pool);
        ASSERT_EQ(load.DosisCount(), 1) << c.lot << " " << c.iDesInvenNoSPD;
        EXPECT_EQ(load.GetDosis(0)->Lote, QStringLiteral("A"));
        EXPECT_EQ(load.GetDosis(0)->TotalPills, 7);
        if (c.left < 0)
            EXPECT_TRUE(pool.rows.empty()) << c.lot << " " << c.iDesInvenNoSPD;
        else if (!pool.rows.empty())
            EXPECT_EQ(pool.rows.front().CantidadRestante, unidadesExactas(c.left)) << c.lot << " " << c.iDesInvenNoSPD;
        else
            ADD_FAILURE() << "lot dropped: " << c.lot << " " << c.iDesInvenNoSPD;
    }
}

TEST(DoseScheduleTest, QuantitiesAreBadInputOnlyWhereStockIsKept)
{
    // A line without a counter, or with a stock row without a usable
    // quantity, is reported and left out for a patient whose stock is kept;
    // for a patient without stock control the counters are not input and the
    // line is planned (the short stock shows in the dose's mode). A negative
    // counter (saving loads takes it below 0) is short stock, never a
    // medication left out: planned on the counter, dm_error, and a warning.
    const QDate monday(2026, 12, 14);
    struct Case {
        const char* what;
        std::optional<double> cantidad;
        std::optional<double> fila;
        bool keepsStock;
        bool planned;
        bool warned;
        double available;
    };
    const Case cases[] = {
        {"missing counter, stock kept", std::nullopt, 5.0, true, false, false, 0},
        {"negative counter, stock kept", -3.0, 5.0, true, true, true, -3},
        {"stock row without quantity, stock kept", 10.0, std::nullopt, true, false, false, 0},
        {"missing counter, no stock control", std::nullopt, 5.0, false, true, false, 0},
        {"negative counter, no stock control", -3.0, 5.0, false, true, false, 0},
        {"stock row without quantity, no stock control", 10.0, std::nullopt, false, true, false, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlanStockRow r = row(1, 0, QStringLiteral("A"));
        r.CantidadRestante = c.fila;
        PatientPlanData data = oneLinePatient(0, {r}, c.keepsStock);
        data.lines.front().Cantidad = c.cantidad;
        TRecarga load;
        const PlanOutcome out = PlanificarRecarga(load, data, monday, monday.addDays(6), 0, LoadSettings{});
        EXPECT_EQ(load.DosisCount() == 1, c.planned);
        EXPECT_EQ(out.problems.empty(), c.planned);
        EXPECT_EQ(out.warnings.size(), c.warned ? 1u : 0u);
        if (c.warned && !out.warnings.empty()) {
            EXPECT_EQ(out.warnings.front().idSPD, data.lines.front().id);
        }
        if (c.planned && load.DosisCount() == 1) {
            EXPECT_EQ(load.GetDosis(0)->TotalPills, 14);
            EXPECT_EQ(load.GetDosis(0)->Mode, dm_error); // 14 needed, at most 10 counted
            EXPECT_DOUBLE_EQ(load.GetDosis(0)->AvailablePills, c.available);
        }
    }
}

TEST(DoseScheduleTest, ActiveLinesOfTheWindowInTheWrittenOutOrder)
{
    const QDate monday(2026, 12, 14);
    PatientPlanData d;
    d.patient.idPaciente = 1;
    auto add = [&](int id, bool toma5, bool manual, std::optional<int> spdp, int volumen,
                   QDate inicio = QDate(2026, 1, 1), QDate fin = QDate(), std::optional<int> activo = std::nullopt) {
        PlanLine l;
        l.id = id;
        l.idPaciente = 1;
        l.Toma5 = toma5;
        l.ICargaManual = manual;
        l.SPDP = spdp;
        l.Inicio = inicio;
        l.Fin = fin;
        l.IactTrat = activo;
        PlanMedication m;
        m.SPD = true;
        m.Volumen = volumen;
        l.medicamento = m;
        d.lines.push_back(l);
    };
    add(1, true, false, {}, 1);
    add(2, false, true, {}, 1);
    add(3, false, false, 0, 1); // outside the blister
    add(4, false, false, {}, 3);
    add(5, false, false, {}, 1);
    add(6, false, false, {}, 2, monday.addDays(7)); // starts the day after the window
    add(7, false, false, {}, 2, QDate(2026, 1, 1), monday); // ends on the first day
    add(8, false, false, {}, 2, QDate(2026, 1, 1), QDate(), 0); // deactivated
    auto ids = [&](const LoadSettings& s) {
        std::vector<int> out;
        for (const PlanLine* l : LineasActivasOrdenadas(d, monday, monday.addDays(6), s))
            out.push_back(l->id);
        return out;
    };
    LoadSettings s;
    s.TipoCarga = 0;
    s.IordenCarga = 0;
    EXPECT_EQ(ids(s), (std::vector<int>{5, 7, 4, 3, 2, 1}));
    s.IordenCarga = 1;
    EXPECT_EQ(ids(s), (std::vector<int>{4, 7, 5, 3, 2, 1}));
    s.TipoCarga = 1;
    EXPECT_EQ(ids(s), (std::vector<int>{4, 7, 1, 2, 5, 3}));
    s.IordenCarga = 2; // not sorted: table order
    EXPECT_EQ(ids(s), (std::vector<int>{1, 2, 3, 4, 5, 7}));
}

TEST(DoseScheduleTest, MergesDosesOfOneMedicationAndPortion)
{
    TRecarga load;
    auto dose = [&](int med, const QString& cells, const QString& label, bool toma5 = false, int tipoCarga = 0) {
        auto d = std::make_shared<TDosis>();
        d->idMedicamento = med;
        d->SPD = true;
        d->toma5 = toma5;
        d->TipoCarga = tipoCarga;
        d->PosologiaEtiqueta = label;
        d->LoadDosisFromString(cells);
        load.Add(d);
    };
    dose(1, QStringLiteral("1;0;0;0"), QStringLiteral("DESAYUNO"));
    dose(2, QStringLiteral("0;1;0;0"), QStringLiteral("OTRA"));
    dose(1, QStringLiteral("0;0;2;0"), QStringLiteral("CENA"));
    // The same medication in the fifth take or placed by hand is not merged
    // into the machine's dose: its pills must not reach the grid cells.
    dose(1, QStringLiteral("1;0;0;0"), QStringLiteral("QUINTA"), true);
    dose(1, QStringLiteral("0;1;0;0"), QStringLiteral("A MANO"), false, 1);
    PosicionesAlveolos(load);
    ASSERT_EQ(load.DosisCount(), 4);
    EXPECT_EQ(load.GetDosis(0)->TotalPills, 3);
    EXPECT_EQ(load.GetDosis(0)->PosologiaEtiqueta, QStringLiteral("DESAYUNO\nCENA"));
    EXPECT_EQ(load.GetDosis(0)->FDosisOriginal[0], 1);
    EXPECT_EQ(load.GetDosis(0)->FDosisOriginal[1], 0);
    EXPECT_EQ(load.GetDosis(0)->FDosisOriginal[2], 2);
    EXPECT_TRUE(load.GetDosis(2)->toma5);
    EXPECT_EQ(load.GetDosis(2)->TotalPills, 1);
    EXPECT_EQ(load.GetDosis(3)->TipoCarga, 1);
    EXPECT_EQ(load.GetDosis(3)->TotalPills, 1);
}

TEST(DoseScheduleTest, StockRowsGroupByOwnerMedicationLotExpiryAndRealMedicationInStockOrder)
{
    auto stockRow = [](int id, int patient, int med, const char* lote, const QDate& cad, std::optional<int> real,
                       std::optional<double> q) {
        PlanStockRow r = row(id, 0, QString::fromLatin1(lote), cad);
        r.idPaciente = patient;
        r.idMedicamento = med;
        r.idMedicamentoReal = real;
        r.CantidadRestante = q;
        return r;
    };
    const QDate jan(2030, 1, 1), feb(2030, 2, 1);
    PatientPlanData data;
    data.patient.idPaciente = 1;
    // Read as the database gives them: by medication, not by id.
    data.stock = {stockRow(9, 1, 10, "A", jan, {}, 2),         stockRow(3, 1, 10, "A", jan, {}, 1.5),
                  stockRow(5, 1, 10, "A", feb, {}, 1),         stockRow(4, 1, 10, "B", jan, {}, 1),
                  stockRow(7, 2, 10, "A", jan, {}, 4),         stockRow(2, 1, 10, "A", jan, 11, 1),
                  stockRow(10, 1, 10, "A", jan, 11, 0.5),      stockRow(8, 1, 10, "A", jan, {}, -1),
                  stockRow(1, 1, 10, "A", jan, {}, {}),        stockRow(6, 1, 12, "A", jan, {}, 0.5),
                  stockRow(11, 1, 10, "A", QDate(), {}, 0.25), stockRow(12, 1, 10, "A", QDate(), {}, 0.25)};
    const GroupedStock pool = GroupedStock::build(data);
    EXPECT_EQ(pool.idPaciente, 1);
    struct Group {
        int id, patient, med;
        QString lote;
        QDate cad;
        std::optional<int> real;
        Fraction left;
    };
    const std::vector<Group> expected = {
        {2, 1, 10, "A", jan, 11, Fraction(3, 2)}, // the smallest id of the group names it
        {3, 1, 10, "A", jan, {}, Fraction(7, 2)}, {4, 1, 10, "B", jan, {}, Fraction(1)},
        {5, 1, 10, "A", feb, {}, Fraction(1)},    {6, 1, 12, "A", jan, {}, Fraction(1, 2)},
        {7, 2, 10, "A", jan, {}, Fraction(4)},    {11, 1, 10, "A", QDate(), {}, Fraction(1, 2)},
    };
    ASSERT_EQ(pool.rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const GroupedStockRow& g = pool.rows[i];
        EXPECT_EQ(g.IdInventario, expected[i].id);
        EXPECT_EQ(g.idPaciente, expected[i].patient);
        EXPECT_EQ(g.Idmedicamento, expected[i].med);
        EXPECT_EQ(g.lote, expected[i].lote);
        EXPECT_EQ(g.Caducidad, expected[i].cad);
        EXPECT_EQ(g.IDMedicamentoReal, expected[i].real);
        EXPECT_EQ(g.CantidadRestante, expected[i].left);
    }
}

// Every field of a dose, to hold two ways of making one against each other.
QString doseFields(const TDosis& d)
{
    QStringList f;
    auto cells = [](const TArrayPastillas& a) {
        QStringList out;
        for (qint32 v : a)
            out << QString::number(v);
        return out.join(u',');
    };
    f << QString::number(d.idMedicamento) << QString::number(d.idSPD) << QString::number(d.SPD) << d.strDosis
      << d.Posologia << d.PosologiaEtiqueta << d.HorasToma << d.Descripcion << d.Lote << d.Caducidad << d.Nserie
      << cells(d.FDosisOriginal) << cells(d.FDosis) << QString::number(d.AvailablePills)
      << QString::number(d.InventoryPills) << QString::number(d.TotalPills) << QString::number(d.RestedPills)
      << QString::number(d.PreChargedPills) << QString::number(d.ChargedPills) << QString::number(d.Capacity)
      << d.Descripcion_c << d.ProductName << d.Porcion.ratioText() << QString::number(d.Mode) << d.Medico
      << d.Ttrata_fin << QString::number(d.iaviso) << d.laviso << QString::number(d.iavisoMP)
      << QString::number(d.iavisoBli) << d.volumen << QString::number(d.IDMedicamento_R) << d.Descripcion_R
      << d.Descripcion_c_R << d.ProductName_R << d.volumen_R << QString::number(d.PrimeraToma)
      << QString::number(d.Toma) << QString::number(d.NBlisterCarga) << QString::number(d.toma5)
      << QString::number(d.TipoCarga) << QString::number(d.FormaBlister);
    return f.join(u'|');
}

// Merging and lot assignment take a dose only the load holds as it stands
// instead of copying it; a dose held elsewhere too is copied and left as it
// was. Both ways give the same doses and take the same stock.
TEST(DoseScheduleTest, ADoseHeldOutsideTheLoadIsReshapedAsOneOnlyTheLoadHolds)
{
    PatientPlanData data = oneLinePatient(30, {});
    PlanLine second = data.lines.front(); // merged into the first line's dose
    second.id = 6;
    second.Dosis = second.DosisS1 = QStringLiteral("0-1-0-0:D:D:1");
    data.lines.push_back(second);
    PlanLine halves = data.lines.front();
    halves.id = 7;
    halves.idMedicamento = 20;
    halves.medicamento->idMedicamento = 20;
    halves.Dosis = halves.DosisS1 = QStringLiteral("1,5-0-0-0:D:D:1");
    data.lines.push_back(halves);
    PlanLine unknown = data.lines.front(); // a dose whose line the assignment does not find
    unknown.id = 8;
    unknown.idMedicamento = 30;
    unknown.medicamento->idMedicamento = 30;
    data.lines.push_back(unknown);
    PlanMedication realMed = *data.lines.front().medicamento;
    realMed.idMedicamento = 11;
    realMed.Medicamento = QStringLiteral("GENERICO");
    realMed.Volumen = 2;
    PlanStockRow a = row(1, 10, "A"), b = row(2, 8, "B"), c = row(3, 3.5, "C");
    b.idMedicamentoReal = 11;
    b.real = realMed;
    c.idMedicamento = 20;
    data.stock = {a, b, c};

    LoadSettings s;
    s.iCarporLote = 0; // the doses as planned, before lots
    const QDate monday(2026, 12, 14), sunday = monday.addDays(6);
    TRecarga planned;
    planned.AgruparCargas = false;
    PlanificarRecarga(planned, data, monday, sunday, 0, s);
    ASSERT_EQ(planned.DosisCount(), 5);
    // The dose of line 8 stands for a line the data does not hold.
    data.lines.pop_back();
    s.iCarporLote = 1;

    auto reshaped = [&](bool heldOutside, QStringList& stockLeft) {
        TRecarga load;
        for (const TDosisPtr& d : planned.Doses())
            load.Add(std::make_shared<TDosis>(*d));
        std::vector<TDosisPtr> held;
        QStringList heldAsTheyWere;
        auto hold = [&] {
            if (!heldOutside)
                return;
            for (const TDosisPtr& d : load.Doses()) {
                held.push_back(d);
                heldAsTheyWere << doseFields(*d);
            }
        };
        hold();
        PosicionesAlveolos(load);
        hold();
        GroupedStock pool = GroupedStock::build(data);
        LotAssignment ctx{&data, &pool, s, monday, sunday};
        AsignarInventarioDosis(load, ctx);
        QStringList heldNow;
        for (const TDosisPtr& d : held)
            heldNow << doseFields(*d);
        EXPECT_EQ(heldNow, heldAsTheyWere);
        for (const GroupedStockRow& r : pool.rows)
            stockLeft << QString::number(r.IdInventario) + u' ' + r.CantidadRestante.ratioText();
        QStringList doses;
        for (const TDosisPtr& d : load.Doses())
            doses << doseFields(*d);
        return doses;
    };
    QStringList stockSole, stockShared;
    const QStringList sole = reshaped(false, stockSole);
    const QStringList shared = reshaped(true, stockShared);
    EXPECT_EQ(sole, shared);
    EXPECT_EQ(stockSole, stockShared);
    // The pieces the assignment cut: lots A and B (another real medication)
    // and the short rest of the merged dose; the halves of the second line
    // on lot C, its whole tablets short; the unknown line's dose.
    ASSERT_EQ(sole.size(), 6);
    EXPECT_TRUE(sole[1].contains(QStringLiteral("|GENERICO")));
    EXPECT_EQ(stockSole, QStringList{});
}

TEST(DoseScheduleTest, WeekListsRotateAndSum)
{
    QStringList v;
    for (int i = 0; i < 28; ++i)
        v << QString::number(i);
    const QString rotated = RotarDosisSemana(v.join(u';'), QDate(2026, 12, 16)); // Wednesday
    EXPECT_TRUE(rotated.startsWith(QStringLiteral("8;9;10;11;")));
    EXPECT_TRUE(rotated.endsWith(QStringLiteral("6;7;")));
    EXPECT_EQ(RotarDosisSemana(QString(), QDate(2026, 12, 14)), QString(28, u';'));
    EXPECT_TRUE(
        SumarDosisSemana(QString(), QStringLiteral("1;2"), Fraction::half()).startsWith(QStringLiteral("0,5;1;0;")));
}

} // namespace
// The dates every dose carries read as Qt's "dd/MM/yyyy" writes them,
// whatever the day, month or year.
TEST(DoseDateText, ReadsAsTheDateFormatWritesIt)
{
    EXPECT_EQ(TextoFechaDosis(QDate(2026, 12, 16)), QStringLiteral("16/12/2026"));
    EXPECT_EQ(TextoFechaDosis(QDate()), QString());
    for (QDate d(2026, 1, 1); d.year() == 2026; d = d.addDays(1))
        ASSERT_EQ(TextoFechaDosis(d), d.toString(QStringLiteral("dd/MM/yyyy")))
            << d.toString(Qt::ISODate).toStdString();
    for (const QDate& d : {QDate(1000, 1, 1), QDate(9999, 12, 31), QDate(999, 5, 7), QDate(10000, 2, 3),
                           QDate(-5, 3, 4), QDate(2000, 2, 29), QDate(1899, 12, 30)})
        EXPECT_EQ(TextoFechaDosis(d), d.toString(QStringLiteral("dd/MM/yyyy")))
            << d.toString(Qt::ISODate).toStdString();
}

} // namespace qorv
