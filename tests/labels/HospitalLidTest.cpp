// The hospital round lid: one page per row, fonts by blister type, cell and
// day texts centred on their places at their angles, the load number's
// Code 39, and a load number the code cannot carry.
#include "PdfTools.h"

#include "data/MemTable.h"
#include "labels/LabelLayouts.h"
#include "labels/Render.h"

#include <cmath>

namespace qorv::labels::test {
namespace {

// Builds the input the tests here print from: rows that are alike, with cells A1 to A28 holding
// "C1" to "C28" and days D1 to D7 holding "DIA1" to "DIA7". A text found on the page therefore
// tells which column it came from. Tests that need another value change it afterwards with
// setValue.
MemTable hospitalRows(int rows, const QString& numCarga = QStringLiteral("C000123"))
{
    MemTable t;
    CreateEtiquetasFRCDS(t);
    for (int r = 0; r < rows; ++r) {
        // LMEDI parts its two medicines with CR LF, and the blanks inside each line are wider than
        // one. The font test compares the resulting lines exactly, so changing this text means
        // changing its expectation too.
        QVariantMap v{{QStringLiteral("NUMCARGA"), numCarga},
                      {QStringLiteral("LMEDI"), QStringLiteral("OMEPRAZOL 20MG   1-0-0\r\nPARACETAMOL 1G   1-1-1")},
                      {QStringLiteral("REF"), QStringLiteral("H-7")},
                      {QStringLiteral("DESC_REF"), QStringLiteral("PLANTA 2")},
                      {QStringLiteral("DESC_CATEGORIA"), QStringLiteral("HABITACION 12")},
                      {QStringLiteral("DESC_FECHAS"), QStringLiteral("04/03/2024 - 10/03/2024")}};
        // The texts carry the column number, and the centre test looks them up as "C%1" and
        // "DIA4", so the prefixes here and there must stay the same.
        for (int n = 1; n <= 28; ++n)
            v.insert(QStringLiteral("A") + QString::number(n), QStringLiteral("C%1").arg(n));
        for (int n = 1; n <= 7; ++n)
            v.insert(QStringLiteral("D") + QString::number(n), QStringLiteral("DIA%1").arg(n));
        t.append(v);
    }
    return t;
}

TEST(HospitalLid, OnePagePerRowAndFontsByBlisterType)
{
    // Cell size and list font vary separately: only type 4 sets its cells in 4 points, while types
    // 2 and 4 share the Arial 10 list and types 1 and 3 the Courier New 5 list. Four rows are
    // needed to pin both down.
    const struct {
        int tipo;
        double cellPt;
        QString listFamily;
        double listPt;
    } cases[] = {{1, 6, QStringLiteral("Courier New"), 5},
                 {2, 6, QStringLiteral("Arial"), 10},
                 {3, 6, QStringLiteral("Courier New"), 5},
                 {4, 4, QStringLiteral("Arial"), 10}};
    // Three rows must give three pages for each type. One table serves all four prints, which take
    // it as const.
    const MemTable rows = hospitalRows(3);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.tipo);
        const LayoutOutcome o = ImprimirEtiquetasFR(rows, k.tipo);
        // A fatal check, because the page count and the front page read below mean nothing after a
        // failed print. The error text is shown with the failure.
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        ASSERT_EQ(o.document.pages.size(), 3u);
        const Page& p = o.document.pages.front();
        EXPECT_EQ(p.find(QStringLiteral("A5"))->font.points, k.cellPt);
        const Item* list = p.find(QStringLiteral("Listamedi"));
        EXPECT_EQ(list->font.family, k.listFamily);
        EXPECT_EQ(list->font.points, k.listPt);
        // Both list lines must come out without a stray carriage return and with their inner runs
        // of blanks kept, whichever of the two list fonts is used.
        EXPECT_EQ(list->lines,
                  (QStringList{QStringLiteral("OMEPRAZOL 20MG   1-0-0"), QStringLiteral("PARACETAMOL 1G   1-1-1")}));
    }
}

TEST(HospitalLid, TextsSitOnTheirCentresAndTheLoadNumberScans)
{
    const LayoutOutcome o = ImprimirEtiquetasFR(hospitalRows(1), 1);
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    // The directory is deleted when this object goes out of scope, so it has to live until the PDF
    // has been read for its words and again for its picture.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("lid.pdf"));
    ASSERT_TRUE(writePdf(o.document, pdf, nullptr));
    // Positions are measured on the written PDF and not on the layout's own items, so an error in
    // turning or placing the text while writing shows up as well.
    const std::vector<PdfWord> words = pdfWords(pdf);
    // Finds the middle of a text on the page in millimetres. Whole words are tried first and must
    // match exactly, so "C1" is not taken for "C13". Then pairs are tried in both orders, joined
    // only if their boxes meet once one is grown by half a millimetre, which keeps distant pieces
    // that happen to spell the text from being joined.
    const auto centreOf = [&](const QString& text) {
        for (const PdfWord& w : words)
            if (w.text == text)
                return w.mm.center();
        // The reader may split a turned word in two touching pieces.
        for (const PdfWord& a : words)
            for (const PdfWord& b : words)
                if (&a != &b && a.text + b.text == text && a.mm.adjusted(-0.5, -0.5, 0.5, 0.5).intersects(b.mm))
                    return a.mm.united(b.mm).center();
        // ASSERT macros return without a value and cannot be used in a lambda that returns a
        // point, so the failure is recorded and the search yields (0, 0). That point is far from
        // the places expected below, so the distance check fails too.
        ADD_FAILURE() << text.toStdString() << " not on the page";
        return QPointF();
    };
    // The cell centres given on the band (2.5 mm and 15 mm from the page's
    // corner); cells set on the bottom of their box are left out, and so
    // are those turned near 45 degrees, whose words the reader splits.
    const struct {
        int n;
        double x, y;
    } cells[] = {{5, 36, 147}, {7, 25, 113}, {13, 79, 34}, {14, 98, 28}, {20, 175, 78}, {21, 173, 94}, {28, 113, 180}};
    for (const auto& c : cells) {
        SCOPED_TRACE(c.n);
        const QPointF p = centreOf(QStringLiteral("C%1").arg(c.n));
        // The offsets turn a place on the band into one on the page: cell 5 at (36, 147) is
        // expected at (38.5, 162). The distance is taken in a straight line and must stay under 1
        // mm, which leaves room for the difference between the reader's word box and the true
        // centre.
        EXPECT_LT(std::hypot(p.x() - (c.x + 2.5), p.y() - (c.y + 15.0)), 1.0) << p.x() << "," << p.y();
    }
    // Day D4 is upside down at the top of the inner ring, D1 in its box.
    const QPointF d4 = centreOf(QStringLiteral("DIA4"));
    // The centre is the box's left and top plus half its width and height, then the same band
    // offsets: 78 + 23.5 + 2.5 = 104 across and 44 + 9.5 + 15 = 68.5 down.
    EXPECT_LT(std::hypot(d4.x() - (78 + 47 / 2.0 + 2.5), d4.y() - (44 + 19 / 2.0 + 15.0)), 1.0);
    const QString png = pdfPagePng(pdf, dir, 300);
    // The page is turned into a picture and decoded, so the bars must be readable and not merely
    // present. The prefix also checks the symbology: the same digits read from another kind of bar
    // code would not match.
    EXPECT_TRUE(zbarCodes(png).contains(QStringLiteral("CODE-39:C000123"))) << zbarCodes(png).join(u',').toStdString();
    // The page is A4 in millimetres. QRectF::contains accepts a box that touches the edge but
    // refuses one of no width or no height, so an item with an empty box fails here too.
    for (const Item& i : o.document.pages.front().items)
        EXPECT_TRUE(QRectF(0, 0, 210, 297).contains(i.box)) << i.name.toStdString();
}

TEST(HospitalLid, ALoadNumberCode39CannotCarryFailsTheWholePrint)
{
    MemTable rows = hospitalRows(2);
    // Row 1 is the second row, and the first stays valid. That is what makes the empty page list
    // below telling: a page already possible for row 0 must not be handed out when a later row
    // fails. Code 39 has no "#" among its 43 characters.
    rows.setValue(1, QStringLiteral("NUMCARGA"), QStringLiteral("C#12"));
    const LayoutOutcome o = ImprimirEtiquetasFR(rows, 1);
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.document.pages.empty());
    // The error has to quote the offending number, so that the user can tell which load of the
    // print to correct.
    EXPECT_TRUE(o.error.contains(QStringLiteral("C#12"))) << o.error.toStdString();
}

TEST(HospitalLid, AListLongerThanItsBoxIsRefusedNamingTheLoad)
{
    MemTable rows = hospitalRows(1);
    QStringList many;
    // Forty short lines are too many in height, not in width. They are numbered from 0, so the
    // last is "MEDICAMENTO 39", the text the error must give directly after the load number.
    for (int i = 0; i < 40; ++i)
        many << QStringLiteral("MEDICAMENTO %1").arg(i);
    rows.setValue(0, QStringLiteral("LMEDI"), many.join(u'\n'));
    // Type 2 sets the list in Arial 10, the larger of the two list fonts.
    const LayoutOutcome o = ImprimirEtiquetasFR(rows, 2);
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.error.contains(QStringLiteral("C000123: MEDICAMENTO 39"))) << o.error.toStdString();
}

// The lines and sizes every cell and day text is set in, for texts that fit,
// wrap once or twice, shrink, carry accents or line feeds, or hold a word
// wider than the cell; recorded from a known-good layout.
TEST(HospitalLid, CellAndDayTextsAreSetInTheirRecordedLinesAndSizes)
{
    // The order matters: cells and days pick their text by index, and the recorded list follows
    // from it. Adding, removing or moving an entry changes nearly all recorded lines.
    static const char* texts[] = {"LUNES DESAYUNO",
                                  "MIERCOLES DESAYUNO",
                                  "OMEPRAZOL 20MG 1 CAPSULA EN AYUNAS",
                                  "X",
                                  "PARACETAMOLCODEINA500MGCOMPRIMIDOS",
                                  "MIÉRCOLES CENA ÑAME",
                                  "DIA 1\nTOMA 2",
                                  "  ESPACIOS   ENTRE   PALABRAS  ",
                                  "SABADO NOCHE 22:00 H",
                                  "A B C D E F G H I J K L M N O P Q R S T U V"};
    constexpr int kTexts = int(sizeof texts / sizeof texts[0]);
    MemTable rows = hospitalRows(1);
    // Stepping by 3 through ten texts visits all ten before repeating, as 3 and 10 share no
    // factor: A1 gets texts[3] "X", A2 texts[6], A3 texts[9], A10 texts[0], and A11 "X" again.
    // Each text thus lands in at least two cells with different room.
    for (int n = 1; n <= 28; ++n)
        rows.setValue(0, QStringLiteral("A") + QString::number(n), QString::fromUtf8(texts[(n * 3) % kTexts]));
    // Stepping by 7 gives the seven days seven different texts: 7, 4, 1, 8, 5, 2 and 9. The text
    // with a line feed, index 6, is not among them.
    for (int n = 1; n <= 7; ++n)
        rows.setValue(0, QStringLiteral("D") + QString::number(n), QString::fromUtf8(texts[(n * 7) % kTexts]));
    QStringList set;
    // Types 1 and 4 stand for the two cell sizes, 6 and 4 points. The day lines are recorded alike
    // for both, at 12 points.
    for (int tipo : {1, 4}) {
        const LayoutOutcome o = ImprimirEtiquetasFR(rows, tipo);
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        // The angle filter keeps out texts set level. All 28 cells and seven days are in the
        // recorded list for both types, so a cell whose angle became 0 would drop out and break
        // the comparison.
        for (const Item& it : o.document.pages.front().items)
            if (it.kind == ItemKind::Text && it.angle != 0)
                set << QStringLiteral("%1 %2 %3").arg(it.name).arg(it.font.points).arg(textLines(it).join(u'|'));
    }
    // The plain wrapping routine is recorded apart from the cells because it breaks differently:
    // continuation lines start with two blanks, and a line feed stays inside its piece. "LUNES
    // DESAYUNO" gives "LUNES", "  DESAY", "  UNO" at 12.0 and "LUNES", "  DESAYUNO" at 25.0. At
    // 3.0 all ten texts are expected back whole, trailing blanks included.
    for (double width : {3.0, 12.0, 25.0})
        for (const char* t : texts)
            set << wrapToWidth({QString::fromUtf8(t)}, FontSpec{}, width).join(u'|');
    // One entry per item, as name, points and lines joined by "|": 35 for type 1, 35 for type 4,
    // then ten for each width. The same text breaks by the room of its cell: "SABADO NOCHE 22:00
    // H" splits before "22:00" in A6, before "H" in A16 and not at all in A26. The sizes recorded
    // are 6 or 4 for cells and 12 for days, so long texts here wrap at full size.
    const QStringList recorded = {
        QStringLiteral("A1 6 X"),
        QStringLiteral("A2 6 DIA 1|TOMA 2"),
        QStringLiteral("A3 6 A B C D E F G H I J K L|M N O P Q R S T U V"),
        QStringLiteral("A4 6 OMEPRAZOL 20MG 1|CAPSULA EN AYUNAS"),
        QStringLiteral("A5 6 MIÉRCOLES CENA|ÑAME"),
        QStringLiteral("A6 6 SABADO NOCHE|22:00 H"),
        QStringLiteral("A7 6 MIERCOLES|DESAYUNO"),
        QStringLiteral("A8 6 PARACETAMOLCODE|INA500MGCOMPRIMI|DOS"),
        QStringLiteral("A9 6   ESPACIOS   ENTRE|PALABRAS"),
        QStringLiteral("A10 6 LUNES DESAYUNO"),
        QStringLiteral("A11 6 X"),
        QStringLiteral("A12 6 DIA 1|TOMA 2"),
        QStringLiteral("A13 6 A B C D E F G H I J K L|M N O P Q R S T U V"),
        QStringLiteral("A14 6 OMEPRAZOL 20MG 1|CAPSULA EN|AYUNAS"),
        QStringLiteral("A15 6 MIÉRCOLES CENA|ÑAME"),
        QStringLiteral("A16 6 SABADO NOCHE 22:00|H"),
        QStringLiteral("A17 6 MIERCOLES DESAYUNO"),
        QStringLiteral("A18 6 PARACETAMOLCODEIN|A500MGCOMPRIMIDOS"),
        QStringLiteral("A19 6   ESPACIOS   ENTRE|PALABRAS"),
        QStringLiteral("A20 6 LUNES DESAYUNO"),
        QStringLiteral("A21 6 X"),
        QStringLiteral("A22 6 DIA 1|TOMA 2"),
        QStringLiteral("A23 6 A B C D E F G H I J K L|M N O P Q R S T U V"),
        QStringLiteral("A24 6 OMEPRAZOL 20MG 1|CAPSULA EN AYUNAS"),
        QStringLiteral("A25 6 MIÉRCOLES CENA ÑAME"),
        QStringLiteral("A26 6 SABADO NOCHE 22:00 H"),
        QStringLiteral("A27 6 MIERCOLES|DESAYUNO"),
        QStringLiteral("A28 6 PARACETAMOLCODE|INA500MGCOMPRIMI|DOS"),
        QStringLiteral("D1 12   ESPACIOS|ENTRE   PALABRAS"),
        QStringLiteral("D2 12 PARACETAMOLCO|DEINA500MGCOMP|RIMIDOS"),
        QStringLiteral("D3 12 MIERCOLES|DESAYUNO"),
        QStringLiteral("D4 12 SABADO NOCHE 22:00|H"),
        QStringLiteral("D5 12 MIÉRCOLES|CENA ÑAME"),
        QStringLiteral("D6 12 OMEPRAZOL 20MG 1|CAPSULA EN AYUNAS"),
        QStringLiteral("D7 12 A B C D E F G H I J K L M|N O P Q R S T U V"),
        QStringLiteral("A1 4 X"),
        QStringLiteral("A2 4 DIA 1|TOMA 2"),
        QStringLiteral("A3 4 A B C D E F G H I J K L M N O P Q R S|T U V"),
        QStringLiteral("A4 4 OMEPRAZOL 20MG 1 CAPSULA EN|AYUNAS"),
        QStringLiteral("A5 4 MIÉRCOLES CENA ÑAME"),
        QStringLiteral("A6 4 SABADO NOCHE 22:00 H"),
        QStringLiteral("A7 4 MIERCOLES DESAYUNO"),
        QStringLiteral("A8 4 PARACETAMOLCODEINA500MGC|OMPRIMIDOS"),
        QStringLiteral("A9 4   ESPACIOS   ENTRE   PALABRAS"),
        QStringLiteral("A10 4 LUNES DESAYUNO"),
        QStringLiteral("A11 4 X"),
        QStringLiteral("A12 4 DIA 1|TOMA 2"),
        QStringLiteral("A13 4 A B C D E F G H I J K L M N O P Q|R S T U V"),
        QStringLiteral("A14 4 OMEPRAZOL 20MG 1 CAPSULA|EN AYUNAS"),
        QStringLiteral("A15 4 MIÉRCOLES CENA ÑAME"),
        QStringLiteral("A16 4 SABADO NOCHE 22:00 H"),
        QStringLiteral("A17 4 MIERCOLES DESAYUNO"),
        QStringLiteral("A18 4 PARACETAMOLCODEINA500MGCOMP|RIMIDOS"),
        QStringLiteral("A19 4   ESPACIOS   ENTRE   PALABRAS"),
        QStringLiteral("A20 4 LUNES DESAYUNO"),
        QStringLiteral("A21 4 X"),
        QStringLiteral("A22 4 DIA 1|TOMA 2"),
        QStringLiteral("A23 4 A B C D E F G H I J K L M N O P Q|R S T U V"),
        QStringLiteral("A24 4 OMEPRAZOL 20MG 1 CAPSULA EN|AYUNAS"),
        QStringLiteral("A25 4 MIÉRCOLES CENA ÑAME"),
        QStringLiteral("A26 4 SABADO NOCHE 22:00 H"),
        QStringLiteral("A27 4 MIERCOLES DESAYUNO"),
        QStringLiteral("A28 4 PARACETAMOLCODEINA500MGC|OMPRIMIDOS"),
        QStringLiteral("D1 12   ESPACIOS|ENTRE   PALABRAS"),
        QStringLiteral("D2 12 PARACETAMOLCO|DEINA500MGCOMP|RIMIDOS"),
        QStringLiteral("D3 12 MIERCOLES|DESAYUNO"),
        QStringLiteral("D4 12 SABADO NOCHE 22:00|H"),
        QStringLiteral("D5 12 MIÉRCOLES|CENA ÑAME"),
        QStringLiteral("D6 12 OMEPRAZOL 20MG 1|CAPSULA EN AYUNAS"),
        QStringLiteral("D7 12 A B C D E F G H I J K L M|N O P Q R S T U V"),
        QStringLiteral("LUNES DESAYUNO"),
        QStringLiteral("MIERCOLES DESAYUNO"),
        QStringLiteral("OMEPRAZOL 20MG 1 CAPSULA EN AYUNAS"),
        QStringLiteral("X"),
        QStringLiteral("PARACETAMOLCODEINA500MGCOMPRIMIDOS"),
        QStringLiteral("MIÉRCOLES CENA ÑAME"),
        QStringLiteral("DIA 1\nTOMA 2"),
        QStringLiteral("  ESPACIOS   ENTRE   PALABRAS  "),
        QStringLiteral("SABADO NOCHE 22:00 H"),
        QStringLiteral("A B C D E F G H I J K L M N O P Q R S T U V"),
        QStringLiteral("LUNES|  DESAY|  UNO"),
        QStringLiteral("MIERCO|  LES|  DESAY|  UNO"),
        QStringLiteral("OMEPR|  AZOL|  20MG 1|  CAPSU|  LA EN|  AYUNA|  S"),
        QStringLiteral("X"),
        QStringLiteral("PARACE|  TAMOL|  CODEI|  NA500|  MGCO|  MPRIMI|  DOS"),
        QStringLiteral("MIÉRCO|  LES|  CENA|  ÑAME"),
        QStringLiteral("DIA|  1\nTOMA|  2"),
        QStringLiteral("|  ESPACI|  OS|  ENTRE|  PALAB|  RAS"),
        QStringLiteral("SABADO|  NOCHE|  22:00 H"),
        QStringLiteral("A B C D|  E F G H|  I J K L|  M N O|  P Q R S|  T U V"),
        QStringLiteral("LUNES|  DESAYUNO"),
        QStringLiteral("MIERCOLES|  DESAYUNO"),
        QStringLiteral("OMEPRAZOL|  20MG 1|  CAPSULA EN|  AYUNAS"),
        QStringLiteral("X"),
        QStringLiteral("PARACETAMOLC|  ODEINA500MGC|  OMPRIMIDOS"),
        QStringLiteral("MIÉRCOLES|  CENA ÑAME"),
        QStringLiteral("DIA 1\nTOMA 2"),
        QStringLiteral("  ESPACIOS|  ENTRE|  PALABRAS"),
        QStringLiteral("SABADO NOCHE|  22:00 H"),
        QStringLiteral("A B C D E F G H I J|  K L M N O P Q R|  S T U V"),
    };
    // The lists are compared whole and in order, so an extra, lost or moved item fails as surely
    // as a different line break.
    EXPECT_EQ(set, recorded);
}

} // namespace
} // namespace qorv::labels::test
