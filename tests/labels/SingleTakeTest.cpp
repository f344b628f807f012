// The labels of single-take loads: cell texts, the two boxes of the
// printable label, and the turned cell texts centred in their boxes on paper.
#include "LabelFixture.h"
#include "PdfTools.h"

#include "labels/LabelLayouts.h"
#include "labels/Render.h"

#include "base/Language.h"
#include "data/MemTable.h"

#include <QLineF>
#include <QPainterPath>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace qorv::labels::test {
namespace {

// Both lists are read by cell position. Cell 2 is unused but still takes up the second day, so
// cell 3 shows 03/03 and not 02/03. A cell marked as used beyond the three days keeps an empty
// frame of a blank and a line break, and "-" counts as unused.
TEST(SingleTakeCells, RoundA4CellsFollowTheUseList)
{
    const QString dias = QStringLiteral("DESAYUNO,01/03/2027;DESAYUNO,02/03/2027;DESAYUNO,03/03/2027;");
    const QString uso = QStringLiteral("1;0;1;1;-;") + QStringLiteral("0;").repeated(23);
    const QStringList c = celdasRedondaA4(dias, uso);
    ASSERT_EQ(c.size(), 28);
    EXPECT_EQ(c[0], QStringLiteral("DESAYUNO \n01/03/2027"));
    EXPECT_TRUE(c[1].isEmpty()) << "use 0: empty although the load has a day for it";
    EXPECT_EQ(c[2], QStringLiteral("DESAYUNO \n03/03/2027"));
    EXPECT_EQ(c[3], QStringLiteral(" \n")) << "used, but past the load's days";
    EXPECT_TRUE(c[4].isEmpty());
}

// The entry has two parts split by a comma. If the second is a date, it prints first with its
// weekday and the take goes below; if not, the parts just swap, so "LUNES,COMIDA" gives COMIDA
// over LUNES. A "#" becomes two blanks. An unused cell gives nothing, not even its number, while a
// used one without an entry keeps the number.
TEST(SingleTakeCells, TextoCeldaEtiqueta)
{
    const struct {
        int cell;
        const char* entrada;
        const char* uso;
        const char* want;
    } cases[] = {
        {1, "DESAYUNO,01/03/2027", "1", "(1)\n01/03/2027 - LUNES\nDESAYUNO"},
        {7, "NOCHE,07/03/2027", "1", "(7)\n07/03/2027 - DOMINGO\nNOCHE"},
        {2, "LUNES,COMIDA", "1", "(2)\nCOMIDA\nLUNES"},
        {3, "ANTES#CENA,03/03/2027", "1", "(3)\n03/03/2027 - MIERCOLES\nANTES  CENA"},
        {4, "DESAYUNO,01/03/2027", "0", ""},
        {5, "", "1", "(5)\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextoCeldaEtiqueta(c.cell, QString::fromUtf8(c.entrada), QString::fromUtf8(c.uso)),
                  QString::fromUtf8(c.want))
            << c.entrada;
}

// Fixture for a load with one take a day over four weeks. SetUp leaves the medication lists to
// each test, as the number of entries is what decides how the boxes split.
class SingleTake : public ::testing::Test {
protected:
    void SetUp() override
    {
        h.load.insert(QStringLiteral("Toma"), 1);
        // 1 to 28 March is 28 days, one for each cell, and all 28 cells are marked as used.
        h.load.insert(QStringLiteral("FechaInicio"), QStringLiteral("2027-03-01"));
        h.load.insert(QStringLiteral("FechaFin"), QStringLiteral("2027-03-28"));
        h.load.insert(QStringLiteral("UsoAlveolo"), QStringLiteral("1;").repeated(28));
        // The patient's own name for the first take, which should appear in the cells in place of
        // the general one.
        h.patient.insert(QStringLiteral("DescTomas"), QStringLiteral("AL LEVANTARSE;;;"));
    }
    // Adds n medications with the codes 100, 101 and so on. With twoLots each is entered twice,
    // under lots LA and LB, which gives 2n rows.
    void medicamentos(int n, bool twoLots = false)
    {
        for (int i = 0; i < n; ++i) {
            const QString id = QString::number(100 + i);
            h.blister(id, id + QStringLiteral(" MEDICAMENTO ") + QString::number(i), 28,
                      QStringLiteral("1 COMPRIMIDO"));
            if (twoLots) {
                // Writes to the last row, so it has to follow its blister() call directly; another
                // row added in between would get the lot.
                h.rec.setValue(h.rec.rowCount() - 1, QStringLiteral("lote"), QStringLiteral("LA"));
                h.blister(id, id + QStringLiteral(" MEDICAMENTO ") + QString::number(i), 28,
                          QStringLiteral("1 COMPRIMIDO"));
                h.rec.setValue(h.rec.rowCount() - 1, QStringLiteral("lote"), QStringLiteral("LB"));
            }
        }
    }
    HandLoad h;
};

// Checks the split first as plain lines and then on the printed page. In lot mode 6 medications in
// two lots make 12 entries of two lines, 24 in all: ten entries fill the 20 lines on the left and
// the last two leave 4 on the right.
TEST_F(SingleTake, PrintableLabelBoxesSplitByLinesAndByLots)
{
    const struct {
        const char* name;
        int lotMode, meds;
        bool twoLots;
        int first, second;
    } cases[] = {
        {"20 lines fit the left box", 0, 20, false, 20, 0},
        {"the 21st line opens the right box", 0, 21, false, 20, 1},
        {"lot mode: two lines an entry, ten entries left", 1, 6, true, 20, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by the cases of the loop, so the rows of the one before must go
        // first.
        h.rec.emptyDataSet();
        h.settings.iprintLotecadu = c.lotMode;
        medicamentos(c.meds, c.twoLots);
        LabelContext ctx = h.context();
        const SplitBoxes b = lineasBDinamica(ctx);
        EXPECT_EQ(b.first.size(), c.first);
        EXPECT_EQ(b.second.size(), c.second);
        if (c.lotMode == 1) {
            // The odd indexes are the lot lines, each under its medication's name: index 1 belongs
            // to the first entry and index 3 to the second, the same medication in the other lot.
            EXPECT_TRUE(b.first[1].contains(QStringLiteral("LOT :LA"))) << b.first[1].toStdString();
            EXPECT_TRUE(b.first[1].contains(QStringLiteral("CANT :28")));
            EXPECT_TRUE(b.first[3].contains(QStringLiteral("LOT :LB")));
        }
        const LayoutOutcome o = ImprimirEtiquetaBDinamica(ctx);
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        EXPECT_TRUE(o.preview);
        EXPECT_EQ(o.document.title, QStringLiteral("Informe Etiquetas"));
        const Page& p = o.document.pages[0];
        // An empty right box leaves its block empty.
        EXPECT_EQ(p.find(QStringLiteral("QRLabelSpd2"))->text.isEmpty(), c.second == 0);
        EXPECT_EQ(p.find(QStringLiteral("CAB_NOM_MEDI2"))->text.isEmpty(), c.second == 0);
    }
}

// A medication whose posology goes on over two lines keeps both lines in
// its box: the twentieth medication stays whole in the left box, the
// twenty-first opens the right one.
TEST_F(SingleTake, AMedicationOverTwoLinesStaysInItsBox)
{
    h.settings.iprintLotecadu = 0;
    medicamentos(19);
    h.blister(QStringLiteral("500"), QStringLiteral("500 SINTROM"), 28,
              QStringLiteral("1 COMPRIMIDO EN AYUNAS Y MEDIO EN LA CENA"));
    h.blister(QStringLiteral("501"), QStringLiteral("501 ACFOL"), 28, QStringLiteral("1 COMPRIMIDO"));
    LabelContext ctx = h.context();
    const SplitBoxes b = lineasBDinamica(ctx);
    ASSERT_GE(b.first.size(), 21);
    EXPECT_TRUE(b.first[19].contains(QStringLiteral("SINTROM"))) << b.first[19].toStdString();
    // A continuation line is recognised by its leading blank, as it has no code or name to start
    // with.
    EXPECT_TRUE(b.first.last().startsWith(u' '))
        << b.first.last().toStdString(); // the posology's end, under its column
    ASSERT_EQ(b.second.size(), 1);
    EXPECT_TRUE(b.second[0].contains(QStringLiteral("ACFOL"))) << b.second[0].toStdString();
}

// The round A4 label is the only label of a single-take load: its lists
// are set smaller, then go on on a sheet of their own, never refused. The
// patient's code is the DNI in country "10". Read back from the PDF.
TEST_F(SingleTake, RoundA4PrintsEveryLineAndTheCountrysPatientCode)
{
    const struct {
        const char* name;
        int meds;
        const char* pais;
        const char* code;
        bool continued;
    } cases[] = {
        {"five medications of two posology lines", 5, "0", "P-17", false},
        {"country 10 prints the DNI", 2, "10", "12345678Z", false},
        {"twenty medications go on on a second sheet", 20, "0", "P-17", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.rec.emptyDataSet();
        // Set before the context is built, since the country decides which code the label prints.
        h.settings.Pais = QLatin1String(c.pais);
        QStringList want{QLatin1String(c.code)};
        for (int i = 1; i <= c.meds; ++i) {
            // Padded to two digits so that one name is not found inside another, as "FARMACO1"
            // would be in "FARMACO12".
            const QString n = QString::number(i).rightJustified(2, u'0');
            h.blister(QString::number(700 + i), QString::number(700 + i) + QStringLiteral(" FARMACO") + n, 28,
                      QStringLiteral("1 COMPRIMIDO\nTOMA%1B").arg(n));
            want << QStringLiteral("FARMACO") + n << QStringLiteral("TOMA%1B").arg(n);
        }
        h.outside(QStringLiteral("300"), QStringLiteral("300 VENTOLIN"), QStringLiteral("SI PRECISA"));
        want << QStringLiteral("VENTOLIN");
        LabelContext ctx = h.context();
        const LayoutOutcome o = ImprimirEtiquetaA4Redonda(ctx);
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        EXPECT_EQ(o.document.pages.size() > 1, c.continued);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("r.pdf"));
        ASSERT_TRUE(writePdf(o.document, pdf, nullptr));
        const QString text = pdfText(pdf);
        for (const QString& w : want)
            EXPECT_TRUE(text.contains(w)) << w.toStdString();
        // The DNI takes the place of the other code and is not printed next to it.
        if (QLatin1String(c.pais) == QLatin1String("10"))
            EXPECT_FALSE(text.contains(QStringLiteral("P-17")));
        // Removes this case's VENTOLIN row; otherwise each case would print one more of them than
        // the last.
        h.otros.emptyDataSet();
    }
}

// The ward's label previews (the printable A4 and the hospital lid) are
// titled in the program's language, from the language file.
TEST_F(SingleTake, TheWardLabelPreviewsAreTitledInTheProgramsLanguage)
{
    QTemporaryDir dir;
    CreateLenguaje(dir.filePath(QStringLiteral("Qorv.lng")));
    // The texts are split by "|" and picked by language number: field 0 is "Informe Etiquetas",
    // fields 1 and 2 are empty and field 3 is "Ward labels", hence the languages 0 and 3 below.
    Lenguaje()->setEntries({QStringLiteral("CAPTION_INFORME_ETIQUETAS=Informe Etiquetas|||Ward labels||||||")});
    // Language and entries are global, and a failed ASSERT returns at once. The guard resets them
    // on that path too, so later tests do not run in the wrong language.
    const auto restore = qScopeGuard([] {
        setIdioma(0);
        Lenguaje()->setEntries({});
    });
    medicamentos(2);
    MemTable lid;
    CreateEtiquetasFRCDS(lid);
    lid.append({{QStringLiteral("NUMCARGA"), QStringLiteral("C000123")}});
    for (int language : {0, 3}) {
        SCOPED_TRACE(language);
        setIdioma(language);
        const QString title = language == 0 ? QStringLiteral("Informe Etiquetas") : QStringLiteral("Ward labels");
        // Built after setIdioma(), so that nothing in it was made under the previous language.
        LabelContext ctx = h.context();
        const LayoutOutcome printable = ImprimirEtiquetaBDinamica(ctx);
        ASSERT_TRUE(printable.ok) << printable.error.toStdString();
        EXPECT_EQ(printable.document.title, title);
        const LayoutOutcome round = ImprimirEtiquetasFR(lid, 1);
        ASSERT_TRUE(round.ok) << round.error.toStdString();
        EXPECT_EQ(round.document.title, title);
    }
}

// The left box takes at most twenty medications, which leaves at least sixty for the right one. A
// label that silently left some out would be worse than none, so the layout fails and names load
// 41.
TEST_F(SingleTake, ARightBoxThatOverflowsRefusesNamingTheLoad)
{
    medicamentos(80);
    LabelContext ctx = h.context();
    const LayoutOutcome o = ImprimirEtiquetaBDinamica(ctx);
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.error.contains(QStringLiteral("41"))) << o.error.toStdString();
}

// Two medications outside the blister, one with an end date that cannot be read and one with a
// valid end. The bad one must not stop the label: it prints without the FIN mark and its raw text
// goes to the notes of the outcome.
TEST_F(SingleTake, AnEndThatIsNotADateIsLoggedAndNotMarked)
{
    h.settings.iPrintTtrata_fin = 1;
    h.outside(QStringLiteral("300"), QStringLiteral("300 VENTOLIN"), QStringLiteral("SI PRECISA"),
              QStringLiteral("31/02/20x7"));
    h.outside(QStringLiteral("301"), QStringLiteral("301 NOLOTIL"), QStringLiteral("SI DOLOR"),
              QStringLiteral("28/03/2027"));
    medicamentos(1);
    LabelContext ctx = h.context();
    const LayoutOutcome o = ImprimirEtiquetaBDinamica(ctx);
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    const QStringList lines = o.document.pages[0].find(QStringLiteral("LMEDI"))->lines;
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("300 VENTOLIN")));
    // The readable end comes before the code, which shows that the mark is switched on and missing
    // above only because of the bad date.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("FIN 28/03/2027 301 NOLOTIL")));
    EXPECT_TRUE(o.notes.join(u'|').contains(QStringLiteral("31/02/20x7")));
}

// The drawn round lid follows the cells' boxes: equal sectors from cell 1 to
// cell 28 and a wider gap between them at the notch; no day text prints
// across a sector line or the ring. Read from the ink each cell leaves.
TEST_F(SingleTake, RoundLidSectorsHoldTheirDayTextsAndLeaveTheNotchWider)
{
    LabelContext ctx = h.context();
    const LayoutOutcome o = ImprimirEtiquetaA4Redonda(ctx);
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    const Page& p = o.document.pages[0];
    const Item* lid = p.find(QStringLiteral("QRImageTapa"));
    ASSERT_NE(lid, nullptr);
    const QPointF c = lid->box.center(); // the outer ring's bounding box
    // Degrees from 0 to 360, anticlockwise from the right. The y difference is reversed because y
    // grows downwards on the page, so the bottom of the lid is at 270.
    const auto direction = [&c](const QPointF& q) {
        const double a = std::atan2(c.y() - q.y(), q.x() - c.x()) * 180.0 / M_PI;
        return a < 0 ? a + 360.0 : a;
    };
    // The sector lines: straight segments from the inner to the outer ring.
    std::vector<double> lines;
    for (int i = 0; i + 1 < lid->path.elementCount(); ++i) {
        const QPainterPath::Element a = lid->path.elementAt(i), b = lid->path.elementAt(i + 1);
        if (!a.isMoveTo() || !b.isLineTo())
            continue;
        // The path is drawn from its box's corner.
        const QPointF pa = lid->box.topLeft() + QPointF(a.x, a.y), pb = lid->box.topLeft() + QPointF(b.x, b.y);
        const double ra = QLineF(c, pa).length(), rb = QLineF(c, pb).length();
        // A segment counts only if it starts more than 50 mm and ends more than 90 mm from the
        // centre in the same direction, which leaves out arcs and other strokes.
        if (ra > 50 && rb > 90 && std::abs(direction(pa) - direction(pb)) < 0.01)
            lines.push_back(direction(pb));
    }
    // 28 cells and the notch between cell 28 and cell 1: 29 gaps between
    // the lines, one for each cell's box and one empty at the bottom.
    ASSERT_EQ(lines.size(), 29u);
    // Sorted so that neighbours in the list are neighbours on the lid.
    std::sort(lines.begin(), lines.end());
    int emptyGaps = 0;
    std::vector<double> cellGaps;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The last gap runs past 360 to the first line, so its end is raised by a full turn. Cell
        // directions are then tried both as they are and with 360 added.
        const double from = lines[i], to = i + 1 < lines.size() ? lines[i + 1] : lines[0] + 360;
        int inside = 0;
        for (int n = 1; n <= 28; ++n) {
            const double d = direction(p.find(QStringLiteral("A") + QString::number(n))->box.center());
            if ((d > from && d < to) || (d + 360 > from && d + 360 < to))
                ++inside;
        }
        if (inside == 0) {
            ++emptyGaps;
            EXPECT_NEAR(std::fmod((from + to) / 2, 360.0), 270, 3) << "the notch's gap is at the bottom";
        } else {
            EXPECT_EQ(inside, 1) << "between " << from << " and " << to;
            cellGaps.push_back(to - from);
        }
    }
    EXPECT_EQ(emptyGaps, 1);
    // Compared with the first gap instead of a fixed width, so the lid may be resized without
    // touching the test.
    for (const double g : cellGaps)
        EXPECT_NEAR(g, cellGaps.front(), 0.01) << "cells of equal width";

    for (int n = 1; n <= 28; ++n) {
        SCOPED_TRACE(n);
        const Item* cell = p.find(QStringLiteral("A") + QString::number(n));
        ASSERT_NE(cell, nullptr);
        ASSERT_FALSE(cell->text.trimmed().isEmpty());
        constexpr double dpi = 150, perMm = dpi / 25.4;
        // The cell is drawn alone, without lid or neighbours, so every dark pixel belongs to its
        // text.
        const QImage img = renderImage(Page{p.sizeMm, {*cell}}, dpi);
        const double mid = direction(cell->box.center());
        // The ink's extent in directions about the cell's own, and in radii.
        double lo = 360, hi = -360, rMin = 1e9, rMax = 0;
        // The box grown by 80 pixels, about 13.5 mm, so that text which left its box is still
        // seen, and kept within the image so that pixel() gets valid positions.
        const QRect scan = QRectF(cell->box.topLeft() * perMm, cell->box.size() * perMm)
                               .toAlignedRect()
                               .adjusted(-80, -80, 80, 80)
                               .intersected(img.rect());
        for (int y = scan.top(); y <= scan.bottom(); ++y)
            for (int x = scan.left(); x <= scan.right(); ++x) {
                if (qGray(img.pixel(x, y)) > 128)
                    continue;
                // Takes the centre of the pixel and turns it into millimetres on the page.
                const QPointF q((x + 0.5) / perMm, (y + 0.5) / perMm);
                // Measured from the cell's own direction and folded to between -180 and 180. Ink
                // at 359 degrees in a cell at 2 is then -3 and not 357, which would stretch the
                // extent around the whole lid.
                const double d = std::remainder(direction(q) - mid, 360.0);
                lo = std::min(lo, d);
                hi = std::max(hi, d);
                rMin = std::min(rMin, QLineF(c, q).length());
                rMax = std::max(rMax, QLineF(c, q).length());
            }
        // Without ink the start values stay at 360 and -360, and the check fails.
        ASSERT_LT(lo, hi) << "no ink";
        for (const double line : lines) {
            // Folded in the same way as the ink, so both are on one scale; a line strictly between
            // the two ends would run through the text.
            const double d = std::remainder(line - mid, 360.0);
            EXPECT_FALSE(d > lo && d < hi) << "the text crosses the line at " << line << " degrees";
        }
        // Distances from the centre in millimetres: the text has to stay between the inner and the
        // outer ring.
        EXPECT_GT(rMin, 57.0);
        EXPECT_LT(rMax, 99.0);
    }
}

// The printable A4 centres its turned cell texts; the round A4 sets them
// left-justified, each line starting at its frame's left edge as it reads.
TEST_F(SingleTake, TurnedCellTextsSitInTheirBoxesAsEachLayoutAlignsThem)
{
    medicamentos(3);
    for (const bool printable : {false, true}) {
        SCOPED_TRACE(printable ? "printable A4" : "round A4");
        LabelContext ctx = h.context();
        const LayoutOutcome o = printable ? ImprimirEtiquetaBDinamica(ctx) : ImprimirEtiquetaA4Redonda(ctx);
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("c.pdf"));
        ASSERT_TRUE(writePdf(o.document, pdf, nullptr));
        const auto words = pdfWords(pdf);
        const Page& p = o.document.pages[0];
        // Only the round label is saved as a picture, and only when the variable is set.
        if (const QString shots = qEnvironmentVariable("QORV_SCREENSHOT_DIR"); !shots.isEmpty() && !printable)
            renderImage(p, 90).save(shots + QStringLiteral("/label-single-take.png"));
        // The patient's own name of the take is in the cells.
        EXPECT_TRUE(p.find(QStringLiteral("A1"))->text.contains(QStringLiteral("AL LEVANTARSE")));
        // Each cell alone on a page: every word it leaves on paper lies in
        // its box, and the words are centred on the box.
        for (int n : {1, 7, 11, 14, 18, 22, 25, 28}) {
            SCOPED_TRACE(n);
            const Item* cell = p.find(QStringLiteral("A") + QString::number(n));
            ASSERT_NE(cell, nullptr);
            Document alone;
            // On a shared page a word could not be told from the same word of another cell, as the
            // take's name is in all of them.
            alone.pages.push_back(Page{p.sizeMm, {*cell}});
            const QString one = dir.filePath(QStringLiteral("cell.pdf"));
            ASSERT_TRUE(writePdf(alone, one, nullptr));
            QRectF all;
            for (const PdfWord& w : pdfWords(one))
                all = all.isNull() ? w.mm : all.united(w.mm);
            ASSERT_FALSE(all.isNull());
            // One millimetre of tolerance around the box.
            EXPECT_TRUE(cell->box.adjusted(-1, -1, 1, 1).contains(all))
                << all.x() << "," << all.y() << " " << all.width() << "x" << all.height();
            if (printable) {
                // The distance between the two centres in any direction. The printable label is
                // done here; the rest of the loop is about the round one.
                EXPECT_LT(QLineF(all.center(), cell->box.center()).length(), 2.5);
                continue;
            }
            // The ink turned back into the cell's frame: it starts at the
            // frame's left edge and ends short of its right one.
            constexpr double dpi = 200, perMm = dpi / 25.4;
            const QImage img = renderImage(Page{p.sizeMm, {*cell}}, dpi);
            const QTransform back = QTransform().rotate(cell->angle);
            // The frame is the text's area before it is turned. Positions below are measured from
            // its middle, so its edges are at -half and +half.
            const double half = textFrameMm(*cell).width() / 2;
            double lo = 1e9, hi = -1e9;
            // Forty pixels at 200 dpi add about 5 mm on each side, to catch ink that has left the
            // box.
            const QRect scan = QRectF(cell->box.topLeft() * perMm, cell->box.size() * perMm)
                                   .toAlignedRect()
                                   .adjusted(-40, -40, 40, 40)
                                   .intersected(img.rect());
            for (int y = scan.top(); y <= scan.bottom(); ++y)
                for (int x = scan.left(); x <= scan.right(); ++x) {
                    if (qGray(img.pixel(x, y)) > 128)
                        continue;
                    // The offset from the box centre is rotated, not the page position, so that
                    // the centre becomes the origin; local.x() then runs along the line as it is
                    // read.
                    const QPointF local = back.map(QPointF((x + 0.5) / perMm, (y + 0.5) / perMm) - cell->box.center());
                    lo = std::min(lo, local.x());
                    hi = std::max(hi, local.x());
                }
            ASSERT_LT(lo, hi) << "no ink";
            EXPECT_NEAR(lo, -half, 0.8) << "left-justified: from " << lo << " to " << hi << " in +-" << half;
            // Applied only if the text is at least 3 mm narrower than the frame, as a full line
            // rightly reaches the other edge. It tells left-justified text from text stretched
            // over the width.
            if (textWidthMm(cell->text, cell->font) < 2 * half - 3)
                EXPECT_LT(hi, half - 1.0) << "a short text ends well before the frame's right edge";
        }
        EXPECT_FALSE(words.empty());
        const QStringList codes = zbarCodes(pdfPagePng(pdf, dir));
        // The printed page is scanned as a picture: the printable label carries exactly one QR
        // code and the round one none.
        EXPECT_EQ(codes.filter(QStringLiteral("QR-Code:")).size(), printable ? 1 : 0) << codes.join(u',').toStdString();
    }
}

} // namespace
} // namespace qorv::labels::test
