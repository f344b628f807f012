// What the validation shows and walks, without a database: the walk through
// the cells, the blister-number split, the cell counts and lists, the
// fraction of a count, the single-take day list and the cells looked at.
#include "data/Layouts.h"
#include "validation/BlisterView.h"
#include "validation/CellWalk.h"
#include "validation/ValidationHeader.h"
#include "validation/ValidationPrint.h"

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// Feeds small tables of cases to the functions behind the blister's cells, its number and the
// choice of printed layout, and compares the answers with literal values. Cells are numbered day
// by day with four takes a day, so on day d (from 0) breakfast is 4d + 1 and the night cell 4d +
// 4; slot 0 of the 29 cell tables is the extra take. Two builders make those tables: cell() from
// medication and pills, piezas() from pills and portions. Each test builds its own data and needs
// no order among them.
TEST(CellWalk, StepsForwardAndBackAtBothEndsOfEveryPage)
{
    struct Case {
        const char* what;
        WalkPage page;
        // In the 21-cell form the night cells 4, 8 up to 28 are not on the page, which leaves
        // seven days of three takes.
        bool form21;
        int from;
        // 1 goes forward and -1 back. 0 stays, except on a cell the page lacks: from 12 on the
        // 21-cell calendar it gives 11.
        int step;
        int to;
    };
    // The 21-cell ring is not symmetric around the extra take: forward goes 27, 0, 1, but back
    // from 1 leads straight to 27, and so does back from 0. A start outside the page is brought
    // back onto it, as 40 forward becomes 1.
    const Case cases[] = {
        {"ring: forward through the middle", WalkPage::Ring, false, 5, 1, 6},
        {"ring: 28 forward reaches the extra take", WalkPage::Ring, false, 28, 1, 0},
        {"ring: the extra take forward is cell 1", WalkPage::Ring, false, 0, 1, 1},
        {"ring: 1 back reaches the extra take", WalkPage::Ring, false, 1, -1, 0},
        {"ring: the extra take back is cell 28", WalkPage::Ring, false, 0, -1, 28},
        {"calendar: 28 forward wraps to 1", WalkPage::Calendar, false, 28, 1, 1},
        {"calendar: 1 back wraps to 28", WalkPage::Calendar, false, 1, -1, 28},
        {"calendar: a night cell is walked", WalkPage::Calendar, false, 3, 1, 4},
        {"21 ring: a night cell is skipped forward", WalkPage::Ring, true, 3, 1, 5},
        {"21 ring: a night cell is skipped back", WalkPage::Ring, true, 5, -1, 3},
        {"21 ring: 27 forward reaches the extra take", WalkPage::Ring, true, 27, 1, 0},
        {"21 ring: the extra take forward is cell 1", WalkPage::Ring, true, 0, 1, 1},
        {"21 ring: 1 back leads to 27", WalkPage::Ring, true, 1, -1, 27},
        {"21 ring: the extra take back leads to 27", WalkPage::Ring, true, 0, -1, 27},
        {"21 calendar: 1 back leads to 27", WalkPage::Calendar, true, 1, -1, 27},
        // The calendar has no extra take: never a cell 0.
        {"21 calendar: 27 forward wraps to 1", WalkPage::Calendar, true, 27, 1, 1},
        {"21 calendar: 23 forward skips 24", WalkPage::Calendar, true, 23, 1, 25},
        // Starting on a cell the page does not have.
        {"21 ring from a night cell forward", WalkPage::Ring, true, 8, 1, 9},
        {"21 ring from a night cell back", WalkPage::Ring, true, 8, -1, 7},
        {"21 ring from night 28 forward", WalkPage::Ring, true, 28, 1, 0},
        {"calendar from the extra take forward", WalkPage::Calendar, false, 0, 1, 1},
        {"calendar from the extra take back", WalkPage::Calendar, false, 0, -1, 28},
        {"21 calendar staying on a night cell", WalkPage::Calendar, true, 12, 0, 11},
        {"calendar beyond 28 forward", WalkPage::Calendar, false, 40, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SiguienteAlveolo(c.from, c.step, c.page, c.form21), c.to);
    }
}

// Starts on cell 1 and follows the steps until 1 comes round again, for both pages, both forms and
// both directions.
TEST(CellWalk, AWholeLapVisitsEveryCellOfThePageOnceAndNothingElse)
{
    for (const WalkPage page : {WalkPage::Ring, WalkPage::Calendar})
        for (const bool form21 : {false, true})
            for (const int step : {1, -1}) {
                SCOPED_TRACE(testing::Message() << int(page) << form21 << step);
                QList<int> seen;
                int cell = 1;
                // The empty list lets the first pass through although the cell is already 1. The
                // bound of 40 is above the longest lap, 29 cells, so a walk that never comes back
                // to 1 ends and fails on the checks instead of looping.
                for (int i = 0; i < 40 && (seen.isEmpty() || cell != 1); ++i) {
                    ASSERT_TRUE(AlveoloEnPagina(cell, page, form21)) << cell;
                    EXPECT_FALSE(seen.contains(cell)) << cell;
                    seen << cell;
                    cell = SiguienteAlveolo(cell, step, page, form21);
                }
                // Expected laps: 28 on the calendar and 29 on the ring, where the extra take adds
                // one; in the 21-cell form 21 on the calendar, 22 forward on the ring and 21 back.
                int expected = form21 ? 21 : 28;
                // Going back on a 21-cell ring passes the extra take by.
                if (page == WalkPage::Ring && !(form21 && step < 0))
                    ++expected;
                EXPECT_EQ(seen.size(), expected);
            }
}

// The format decides where the text is cut. Formats 1 and 4 read two digits of yearly sequence and
// two of year, so "0724" is 7 and 24. Formats 2 and 5 read four digits of pharmacy sequence and
// two of year, so "034125" is 341 and 25. Format 3 takes the load number from the first three
// characters, and format 0 from the whole text.
TEST(BlisterNumber, EveryFormatSplitsItsParts)
{
    using P = std::optional<int>;
    struct Case {
        int formato;
        bool provincia;
        const char* texto;
        // False means that the text is refused and no parts come back; the four values after it
        // are then not compared.
        bool ok;
        P ref, bano, correAno, correFarma;
    };
    // Blanks in place of a sequence leave that part absent, as in "    24", which still gives the
    // year. A text too short for its format, such as "0012" in format 2, is refused outright.
    const Case cases[] = {
        {0, false, "17", true, 17, {}, {}, {}},
        {0, false, "B-17", false, {}, {}, {}, {}},
        {1, false, "0724", true, {}, 24, 7, {}},
        {4, false, "1225", true, {}, 25, 12, {}},
        {1, false, "07", false, {}, {}, {}, {}},
        {1, false, "0A24", false, {}, {}, {}, {}},
        {2, false, "001224", true, {}, 24, {}, 12},
        {5, false, "034125", true, {}, 25, {}, 341},
        {2, false, "    24", true, {}, 24, {}, {}},
        {2, false, "0012", false, {}, {}, {}, {}},
        {3, false, "045XYZ", true, 45, {}, {}, {}},
        {3, false, "X45", false, {}, {}, {}, {}},
        // A format without parts leaves every numbering field alone.
        {6, false, "ANYTHING", true, {}, {}, {}, {}},
        {7, false, "ANYTHING", true, {}, {}, {}, {}},
        // The province rule reads formats 1 and 4 whatever the format.
        {0, true, "0724", true, {}, 24, 7, {}},
        {2, true, "0724", true, {}, 24, 7, {}},
        {6, true, "0724", true, {}, 24, 7, {}},
        {3, true, "12", false, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.formato << " " << c.provincia << " " << c.texto);
        const std::optional<BlisterNumberParts> p = DividirNumeroBlister(c.formato, c.provincia,
                                                                         QLatin1String(c.texto));
        // Whether there is a result is settled first, because the comparisons below read through
        // the optional.
        ASSERT_EQ(p.has_value(), c.ok);
        if (!p)
            continue;
        // The parts are optionals, so a part the format does not carry must be absent; a 0 in its
        // place would fail.
        EXPECT_EQ(p->refRecarga, c.ref);
        EXPECT_EQ(p->bano, c.bano);
        EXPECT_EQ(p->bncorreAno, c.correAno);
        EXPECT_EQ(p->bncorreAnoFarma, c.correFarma);
    }
}

// Builds the table of one cell from pairs of medication id and pills. Portions follow the pills
// but are 1 for less than a whole one, so 0.5 pills is one portion and 2 pills are two. The
// original medication is the same id and the name is made from it, as M100. An empty list gives a
// table with its columns and no rows.
MemTable cell(std::initializer_list<std::pair<int, double>> rows)
{
    MemTable t;
    CreateRecargacDSDet(t);
    for (const auto& r : rows)
        t.append({{QStringLiteral("Idmedicamento"), r.first},
                  {QStringLiteral("IdmedicamentoOri"), r.first},
                  {QStringLiteral("Medicamento"), QStringLiteral("M%1").arg(r.first)},
                  {QStringLiteral("Cantidad"), r.second},
                  {QStringLiteral("Porciones"), r.second < 1 ? 1.0 : r.second}});
    return t;
}

TEST(BlisterView, CountsOfCellsAndCentre)
{
    // The portions of the rows are added up and set to a width of two characters: 1 + 2 gives "
    // 3", while 12 fills the width by itself.
    EXPECT_EQ(TextoCuentaAlveolo(cell({{100, 1}, {200, 2}})), QStringLiteral(" 3"));
    EXPECT_EQ(TextoCuentaAlveolo(cell({{100, 12}})), QStringLiteral("12"));
    EXPECT_EQ(TextoCuentaAlveolo(cell({{100, 0.5}})), QStringLiteral(" 1")) << "half a pill is one portion";
    // An empty cell shows no text at all, not a zero.
    EXPECT_EQ(TextoCuentaAlveolo(cell({})), QString());
    EXPECT_EQ(TextoCuentaCentro(cell({})), QString()) << "no extra take: no centre count";
    EXPECT_FALSE(TextoCuentaCentro(cell({{100, 2}})).isEmpty());
}

// A count of pieces shows half a tablet as "1", like a whole one: the part
// tablets among a cell's pieces are named so that the ring can mark them.
TEST(BlisterView, PartTabletsOfACell)
{
    // Takes pills and portions separately, which cell() cannot, so that a row can describe a cut
    // tablet. The ids count up from 100 to make the rows of one cell different medications.
    const auto piezas = [](std::initializer_list<std::pair<double, double>> filas) {
        MemTable t;
        CreateRecargacDSDet(t);
        int id = 100;
        for (const auto& [pastillas, porciones] : filas)
            t.append({{QStringLiteral("Idmedicamento"), id++},
                      {QStringLiteral("Cantidad"), pastillas},
                      {QStringLiteral("Porciones"), porciones}});
        return t;
    };
    // Pills and portions together tell the cut: 1 pill in 2 portions reads as two halves and 1.5
    // in 3 as three halves, but 1.5 in 2 is a whole and one half. Whole pieces leave no text, and
    // a single part is shown without a count.
    const struct {
        const char* name;
        MemTable celda;
        // Larger parts come first whatever the order of the rows: the eighth is the first row of
        // its case and still ends up behind the halves.
        QString partes;
    } cases[] = {
        {"whole tablets", piezas({{1, 1}, {2, 2}}), QString()},
        {"half a tablet", piezas({{0.5, 1}}), QStringLiteral("\u00BD")},
        {"a whole tablet cut in halves", piezas({{1, 2}}), QStringLiteral("2\u00D7\u00BD")},
        {"a whole and a quarter", piezas({{1, 1}, {0.25, 1}}), QStringLiteral("\u00BC")},
        {"a third as stored", piezas({{1.0 / 3.0, 1}}), QStringLiteral("\u2153")},
        {"halves and eighths", piezas({{0.125, 1}, {1.5, 3}}), QStringLiteral("3\u00D7\u00BD+\u215B")},
        {"a whole and a half in one row", piezas({{1.5, 2}}), QStringLiteral("\u00BD")},
        {"two wholes and a quarter in one row", piezas({{2.25, 3}}), QStringLiteral("\u00BC")},
        {"an empty cell", piezas({}), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PartesAlveolo(c.celda), c.partes);
    }
    // A row that names its part pieces (as the load's cells are read back)
    // is read by them: one and a half tablets in three pieces are a whole
    // and two quarters here, three halves there.
    MemTable t = piezas({{1.5, 3}, {1.5, 3}});
    // Both rows hold the same 1.5 pills in 3 portions, so only this column can tell them apart.
    t.setValue(0, QStringLiteral("PiezasParte"), QStringLiteral("1/4*2"));
    t.setValue(1, QStringLiteral("PiezasParte"), QStringLiteral("1/2*3"));
    EXPECT_EQ(PartesAlveolo(t), QStringLiteral("3\u00D7\u00BD+2\u00D7\u00BC"));
}

TEST(BlisterView, FractionKindOfACount)
{
    // The kind equals the denominator for halves, thirds, quarters and eighths, but three quarters
    // is 5. Shortened decimals such as 0.33, 0.66 and 0.12 count as the fractions they abbreviate,
    // and a count of one or more gives 1, even 1.5.
    const std::pair<double, int> cases[] = {{0.5, 2},     {0.25, 4}, {0.75, 5},  {0.33, 3}, {1.0 / 3, 3}, {0.66, 3},
                                            {2.0 / 3, 3}, {0.12, 8}, {0.125, 8}, {1, 1},    {1.5, 1},     {2, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(TipoFraccion(c.first), c.second) << c.first;
}

// The load's lines give the medications, their order and their names; the quantities come from the
// cells.
TEST(BlisterView, BlisterListTotalsEachMedicationOnceWithoutItsFractionPrefix)
{
    MemTable rec;
    CreateRECARGACDS(rec);
    // The id is stored here as text while the cells hold it as a number, so the totals depend on
    // the two being matched across types.
    auto line = [&](const char* id, const char* name, double n) {
        rec.append({{QStringLiteral("idmedicamento"), QLatin1String(id)},
                    {QStringLiteral("Descmedicamento"), QString::fromUtf8(name)},
                    {QStringLiteral("Cantidad"), n}});
    };
    // A split line's stored quantity counts its pieces; the cells hold the
    // pills: ENALAPRIL half a tablet in 7 cells and a whole one in 7 more
    // (10,5 tablets, 14 pieces), a third of DIGOXINA in 3 cells and the
    // extra take.
    line("100", "(1/2) ENALAPRIL 20", 7);
    line("200", "SINTROM", 7);
    line("100", "ENALAPRIL 20", 7);
    line("300", "(1/3) digoxina", 4);
    std::array<MemTable, 29> celdas;
    for (MemTable& t : celdas)
        CreateRecargacDSDet(t);
    const auto put = [&](int n, int id, double pastillas) {
        celdas[size_t(n)].append({{QStringLiteral("Idmedicamento"), id},
                                  {QStringLiteral("Cantidad"), pastillas},
                                  {QStringLiteral("Porciones"), 1}});
    };
    // Over seven days medication 100 gets a half at breakfast and a whole at dinner, 7 x 0.5 + 7 x
    // 1 = 10.5, and medication 200 one pill at lunch, 7 in all.
    for (int d = 0; d < 7; ++d) {
        put(1 + 4 * d, 100, 0.5);
        put(3 + 4 * d, 100, 1);
        put(2 + 4 * d, 200, 1);
    }
    for (int n : {1, 5, 9, 0})
        put(n, 300, 1.0 / 3.0);
    const MemTable l = ListaEmblistable(rec, celdas);
    // Four lines make three rows, since 100 stands on two of them. Its name comes out without the
    // "(1/2) " of its first line.
    ASSERT_EQ(l.rowCount(), 3);
    EXPECT_EQ(l.value(0, QStringLiteral("IDMedicamento")).toInt(), 100);
    EXPECT_EQ(l.value(0, QStringLiteral("Medicamento")).toString(), QStringLiteral("ENALAPRIL 20"));
    EXPECT_DOUBLE_EQ(l.value(0, QStringLiteral("Cantidad")).toDouble(), 10.5) << "tablets, not the 14 pieces";
    EXPECT_DOUBLE_EQ(l.value(1, QStringLiteral("Cantidad")).toDouble(), 7.0);
    // Four cells of a third each, slot 0 included; leaving out the extra take would give 1.
    EXPECT_DOUBLE_EQ(l.value(2, QStringLiteral("Cantidad")).toDouble(), 4.0 / 3.0);
    EXPECT_EQ(l.value(1, QStringLiteral("IDMedicamento")).toInt(), 200);
    EXPECT_EQ(l.value(2, QStringLiteral("Medicamento")).toString(), QStringLiteral("digoxina"));
}

// The name in the load's lines wins over the one in the cell, and a medication missing from those
// lines keeps the cell's own. The description comes from the function passed in, which is how the
// test does without a catalogue.
TEST(BlisterView, CellListTakesTheLoadsNameAndEveryWarning)
{
    MemTable rec;
    CreateRECARGACDS(rec);
    rec.append({{QStringLiteral("idmedicamento"), QStringLiteral("100")},
                {QStringLiteral("Descmedicamento"), QStringLiteral("100 ENALAPRIL")}});
    MemTable c = cell({{100, 1}, {200, 1}});
    // Three separate warnings on the first row and none on the second. They are joined one to a
    // line: the free text first, then the caution, then the already blistered notice.
    c.setValues(0,
                {{QStringLiteral("Iaviso"), 1},
                 {QStringLiteral("Laviso"), QStringLiteral("TOMAR EN AYUNAS")},
                 {QStringLiteral("IAvisoMP"), 1},
                 {QStringLiteral("IavisoBli"), 1}});
    const MemTable l = ListaAlveolo(c, rec, [](int id) { return QStringLiteral("D%1").arg(id); });
    ASSERT_EQ(l.rowCount(), 2);
    EXPECT_EQ(l.value(0, QStringLiteral("Medicamento")).toString(), QStringLiteral("100 ENALAPRIL"));
    EXPECT_EQ(l.value(1, QStringLiteral("Medicamento")).toString(), QStringLiteral("M200")) << "not in the load list";
    EXPECT_EQ(l.value(0, QStringLiteral("Descripcion")).toString(), QStringLiteral("D100"));
    EXPECT_EQ(l.value(0, QStringLiteral("Laviso")).toString().split(u'\n'),
              (QStringList{"TOMAR EN AYUNAS", "¡¡¡ MANIPULAR CON PRECAUCION !!!", "¡¡¡ MEDICACION EMBLISTADA!!!"}));
    EXPECT_EQ(l.value(0, QStringLiteral("iaviso")).toInt(), 1);
    EXPECT_EQ(l.value(1, QStringLiteral("Laviso")).toString(), QString());
    EXPECT_EQ(l.value(1, QStringLiteral("iaviso")).toInt(), 0);
}

TEST(BlisterView, MarksEveryCellHoldingTheChosenMedicationCentreIncluded)
{
    ValidationData d;
    for (MemTable& t : d.celdas)
        t = cell({});
    d.celdas[1] = cell({{100, 1}, {200, 1}});
    d.celdas[9] = cell({{200, 2}});
    d.celdas[0] = cell({{200, 1}});
    // The column named in the last argument is the one compared, so the same search serves the
    // medication in the cell and the original one.
    const std::array<bool, 29> m = AlveolosConMedicamento(d, 200, QStringLiteral("Idmedicamento"));
    // Runs over all 29 slots, so that a cell marked by mistake fails just as a missing mark does.
    for (int n = 0; n <= 28; ++n)
        EXPECT_EQ(m[n], n == 1 || n == 9 || n == 0) << n;
    const std::array<bool, 29> other = AlveolosConMedicamento(d, 100, QStringLiteral("IdmedicamentoOri"));
    EXPECT_TRUE(other[1]);
    EXPECT_FALSE(other[9]);
}

TEST(BlisterView, SingleTakeDayListAndCaptions)
{
    // Both dates count: 4 to 13 March is ten days, which fill rows 0 to 9. The remaining rows are
    // there with an ID and an empty date. The last argument is the take of the day, 3 for dinner.
    const MemTable t = CargarDiasTomas(QDate(2024, 3, 4), QDate(2024, 3, 13), 3);
    ASSERT_EQ(t.rowCount(), 28);
    EXPECT_EQ(t.value(0, QStringLiteral("StrDia")).toString(), QStringLiteral("04/03/2024"));
    EXPECT_EQ(t.value(9, QStringLiteral("StrDia")).toString(), QStringLiteral("13/03/2024"));
    EXPECT_EQ(t.value(9, QStringLiteral("StrToma")).toString(), QStringLiteral("CENA"));
    EXPECT_EQ(t.value(10, QStringLiteral("StrDia")).toString(), QString());
    EXPECT_EQ(t.value(27, QStringLiteral("ID")).toInt(), 28);
    // With the day list, cell 3 reads row 2 and gets its date. Without it the caption is worked
    // out from the number: for cell 6, (6 - 1) / 4 = 1 is Tuesday and the remainder 1 is lunch.
    EXPECT_EQ(CaptionAlveolo(3, &t), QStringLiteral("06/03/2024 CENA"));
    EXPECT_EQ(CaptionAlveolo(6), QStringLiteral("MARTES COMIDA"));
    EXPECT_EQ(CaptionAlveolo(28), QStringLiteral("DOMINGO NOCHE"));
    EXPECT_EQ(CaptionAlveolo(0), QStringLiteral("TOMA EXTRA"));
    // A load longer than the blister keeps its first 28 days.
    EXPECT_EQ(CargarDiasTomas(QDate(2024, 1, 1), QDate(2024, 3, 1), 1).rowCount(), 28);
}

TEST(BlisterView, PicturesAndPagesByLanguageLoadAndMachine)
{
    // The first argument chooses the language of the picture; either of the two flags after it
    // replaces that with the device picture, whatever the language.
    EXPECT_EQ(ImagenesBlister(0, false, false).delante, QStringLiteral("Qorv_BLIS_D_ESP.jpg"));
    EXPECT_EQ(ImagenesBlister(4, false, false).detras, QStringLiteral("Qorv_BLIS_A_IT.jpg"));
    EXPECT_EQ(ImagenesBlister(7, false, false).delante, QStringLiteral("Qorv_BLIS_D_EN.jpg")) << "Chile: English";
    EXPECT_EQ(ImagenesBlister(1, true, false).delante, QStringLiteral("Qorv_BLIS_Dosarion_DEVICE.jpg"));
    EXPECT_EQ(ImagenesBlister(2, false, true).detras, QStringLiteral("Qorv_BLIS_Dosarion_DEVICE.jpg"));
    // A true first argument gives the 28-cell ring even with 1 in the second. Without it, 0 with
    // the last flag set gives the 21-cell ring, and 1 or 2 the calendar.
    EXPECT_EQ(ElegirPaginas(true, 1, false), BlisterPages::Ring28);
    EXPECT_EQ(ElegirPaginas(false, 0, true), BlisterPages::Ring21);
    EXPECT_EQ(ElegirPaginas(false, 1, false), BlisterPages::Calendar);
    EXPECT_EQ(ElegirPaginas(false, 2, true), BlisterPages::Calendar);
}

TEST(BlisterView, EveryCellHoldingMedicationMustBeLookedAt)
{
    ValidationData d;
    for (MemTable& t : d.celdas)
        t = cell({});
    d.celdas[2] = cell({{100, 1}});
    d.celdas[14] = cell({{100, 1}});
    d.celdas[0] = cell({{100, 1}});
    CellReview r(d);
    // The extra take is listed last, after the numbered cells.
    EXPECT_EQ(r.pendientes(), (QList<int>{2, 14, 0}));
    // Cell 1 is empty and was not pending, so looking at it changes nothing.
    r.visto(1);
    r.visto(14);
    EXPECT_EQ(r.pendientes(), (QList<int>{2, 0}));
    r.visto(2);
    r.visto(0);
    EXPECT_TRUE(r.pendientes().isEmpty());
}

TEST(ValidationPrint, TheChoiceMapsToItsLayouts)
{
    // The flag selects one of two lists of choices: without it 0 and 1 are valid, with it the
    // numbers reach 9. A choice outside its list gives an empty optional, which is why the valid
    // ones can be read through directly.
    EXPECT_EQ(LlamadaImpresionValidacion(false, 0)->routine, QStringLiteral("ImprimirResumenCompleto"));
    const auto lid = LlamadaImpresionValidacion(false, 1);
    EXPECT_EQ(lid->routine, QStringLiteral("ImprimirEtiquetaTapaRedonda"));
    EXPECT_FALSE(lid->withLabelBlock);
    EXPECT_TRUE(LlamadaImpresionValidacion(true, 0)->withLabelBlock);
    EXPECT_EQ(LlamadaImpresionValidacion(true, 9)->routine, QStringLiteral("ImprimirEtiquetaBDinamica"));
    EXPECT_FALSE(LlamadaImpresionValidacion(false, -1)) << "cancelled";
    EXPECT_FALSE(LlamadaImpresionValidacion(false, 2));
    EXPECT_FALSE(LlamadaImpresionValidacion(true, 10));
    EXPECT_EQ(LlamadaImpresionUSA().routine, QStringLiteral("ImprimirListadoUSA"));
}

} // namespace
} // namespace qorv::test
