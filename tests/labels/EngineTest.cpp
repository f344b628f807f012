// The engine's turned texts, shapes, white fields and table exports, on the
// display list and read back from the PDF, xlsx and RTF they make.
#include "PdfTools.h"

#include "labels/DocumentExport.h"
#include "labels/Render.h"

#include <QPainterPath>

namespace qorv::labels::test {
namespace {

// Builds a document of a single page, A4 portrait unless a size is given. The items come by value
// and are moved into the page, so a test that still needs one afterwards passes a copy, as the
// callers' braced lists do.
Document onePage(std::vector<Item> items, QSizeF size = QSizeF(210, 297))
{
    Document d;
    d.title = QStringLiteral("prueba");
    Page p;
    p.sizeMm = size;
    for (Item& i : items)
        p.add(std::move(i));
    d.pages.push_back(std::move(p));
    return d;
}

// Writes to one fixed file name in the caller's directory, so a second call with the same
// directory reuses the path, and the directory must live until the file has been read. A failed
// write is recorded but the path is returned all the same.
QString pdfOf(const Document& d, const QTemporaryDir& dir)
{
    const QString f = dir.filePath(QStringLiteral("engine.pdf"));
    QString error;
    EXPECT_TRUE(writePdf(d, f, &error)) << error.toStdString();
    return f;
}

// Bounds, in page millimetres, of the words whose whole text is in the list. Without a match the
// result stays null, which a caller must rule out before it uses the centre or the size.
QRectF unionOf(const std::vector<PdfWord>& words, const QStringList& texts)
{
    QRectF u;
    for (const PdfWord& w : words)
        if (texts.contains(w.text))
            u = u.isNull() ? w.mm : u.united(w.mm);
    return u;
}

TEST(RotatedText, LinesAreSetInTheTurnedBoxAndAligned)
{
    // A tall box: a quarter turn reads it as 60 wide and 12 high.
    Item two = textItem(QStringLiteral("t"), QRectF(40, 30, 12, 60), QStringLiteral("LUNES\n01/03/2027"),
                        FontSpec{QStringLiteral("Arial"), 8, false, false}, Qt::AlignHCenter);
    two.angle = 90;
    EXPECT_EQ(textFrameMm(two), QSizeF(60, 12));
    EXPECT_EQ(textLines(two), (QStringList{QStringLiteral("LUNES"), QStringLiteral("01/03/2027")}));

    QTemporaryDir dir;
    const auto words = pdfWords(pdfOf(onePage({two}), dir));
    const QRectF u = unionOf(words, {QStringLiteral("LUNES"), QStringLiteral("01/03/2027")});
    ASSERT_FALSE(u.isNull());
    // The box itself stays as laid out on the page, 12 wide and 60 high, so the drawn words are
    // compared with it unturned.
    EXPECT_TRUE(QRectF(two.box).adjusted(-0.5, -0.5, 0.5, 0.5).contains(u));
    // Centred both ways about the box centre.
    EXPECT_NEAR(u.center().x(), two.box.center().x(), 0.6);
    EXPECT_NEAR(u.center().y(), two.box.center().y(), 0.6);
    // Turned: the words run up the page, taller than wide.
    EXPECT_GT(u.height(), u.width());
}

TEST(RotatedText, BreaksAtBlanksWhereAskedAndFitsOrGivesUp)
{
    const FontSpec f7{QStringLiteral("Arial"), 7, false, false};
    const QString posology = QStringLiteral("PARACETAMOL 1G 1 COMPRIMIDO CADA 8 HORAS CON COMIDA");
    // The two flags are what fitToBox must report. At 270 degrees a line runs along the box's
    // height, so the 4 by 60 box offers lines of 60 mm and the 4 by 20 box lines of 20 mm.
    const struct {
        const char* name;
        QRectF box;
        bool wrap;
        bool shrunk, lost;
    } cases[] = {
        {"wraps in the turned box", QRectF(0, 0, 14, 40), true, false, false},
        {"one line too long: set smaller", QRectF(0, 0, 4, 60), false, true, false},
        {"no wrap and too long even at the floor: lost", QRectF(0, 0, 4, 20), false, false, true},
        {"wrapped lines too many for the box: smaller", QRectF(0, 0, 6, 40), true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Item it = textItem(QStringLiteral("t"), c.box, posology, f7, Qt::AlignHCenter);
        it.angle = 270;
        it.wrap = c.wrap;
        // The fit comes before the lines are read: the checks below measure with the item's font
        // as fitToBox leaves it.
        const BoxFit fit = fitToBox(it);
        EXPECT_EQ(fit.shrunk, c.shrunk);
        EXPECT_EQ(!fit.lost.isEmpty(), c.lost);
        EXPECT_EQ(it.kind, ItemKind::Text);
        if (c.lost)
            continue;
        const QStringList lines = textLines(it);
        // Joined with blanks, the lines must give the text back, which shows that breaks fell at
        // blanks and that no word was dropped or doubled.
        EXPECT_EQ(lines.join(u' ').simplified(), posology);
        for (const QString& l : lines)
            EXPECT_LE(textWidthMm(l, it.font), textFrameMm(it).width() + 0.05) << l.toStdString();
        if (lines.size() > 1)
            EXPECT_LE(lines.size(), memoCapacity(it.font, textFrameMm(it).height()));
    }
}

TEST(WhiteFields, LeaveNothingInThePdfOrTheExports)
{
    Item seen = textItem(QStringLiteral("a"), QRectF(10, 10, 60, 5), QStringLiteral("VISIBLE"));
    Item white = textItem(QStringLiteral("b"), QRectF(10, 20, 60, 5), QStringLiteral("BLANCO"));
    white.color = Qt::white;
    Item boxed = white; // white on black is ink
    boxed.name = QStringLiteral("c");
    // Moved from y 20 to y 30, so that it makes a row of its own and cannot share one with the
    // white field it was copied from.
    boxed.box.translate(0, 10);
    boxed.text = QStringLiteral("INVERSO");
    boxed.transparent = false;
    boxed.background = Qt::black;
    Item hidden = textItem(QStringLiteral("d"), QRectF(10, 40, 60, 5), QStringLiteral("OCULTO"));
    hidden.visible = false;
    // A white field too wide for its box refuses nothing.
    Item wide = white;
    wide.box.setWidth(2);
    EXPECT_TRUE(fitToBox(wide).lost.isEmpty());

    const Document d = onePage({seen, white, boxed, hidden});
    QTemporaryDir dir;
    QStringList pdfTexts;
    for (const PdfWord& w : pdfWords(pdfOf(d, dir)))
        pdfTexts << w.text;
    EXPECT_EQ(pdfTexts, (QStringList{QStringLiteral("VISIBLE"), QStringLiteral("INVERSO")}));
    // Two rows for four fields: the white and the hidden one must not leave empty rows behind
    // either.
    const auto rows = documentRows(d);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], QStringList{QStringLiteral("VISIBLE")});
    EXPECT_EQ(rows[1], QStringList{QStringLiteral("INVERSO")});
}

// A text fitted to its box to the hair is drawn whole wherever it is drawn:
// on the PDF and in the preview's picture at any zoom, its ink the same as
// in a box with room to spare (a font's pixel size rounded at the device's
// resolution would otherwise draw it wider than measured and cut it).
TEST(FittedText, DrawnWholeOnPaperAndInThePreview)
{
    const QString name = QStringLiteral("FARMACEUTICA PRUEBA");
    Item tight = textItem(QStringLiteral("t"), QRectF(20, 20, 32.5, 3.6), name);
    fitToBox(tight);
    ASSERT_LE(textWidthMm(name, tight.font), 32.5);
    // Copied after the fit, so both items carry the same font and left edge; widening the box to
    // 90 mm ends it at 110, still on the 120 mm page.
    Item roomy = tight;
    roomy.box.setWidth(90);
    // Finds the rightmost column with a pixel darker than 160, or -1 on a blank picture. Each row
    // is scanned from the right edge down to the best column so far, since nothing left of it can
    // change the result.
    const auto rightmostInk = [](const Item& item, double dpi) {
        const QImage img = renderImage(Page{QSizeF(120, 40), {item}}, dpi);
        int right = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = img.width() - 1; x > right; --x)
                if (qGray(img.pixel(x, y)) < 160) {
                    right = x;
                    break;
                }
        return right;
    };
    for (const double dpi : {72.0, 96.0, 110.0, 144.0, 150.0, 300.0}) {
        SCOPED_TRACE(dpi);
        const int right = rightmostInk(tight, dpi);
        // Two blank pictures would both give -1 and compare as equal, so ink is asked for first.
        ASSERT_GE(right, 0);
        EXPECT_NEAR(right, rightmostInk(roomy, dpi), 1);
    }
    QTemporaryDir dir;
    const QString pdf = pdfOf(onePage({tight}), dir);
    EXPECT_TRUE(textInBox(pdfWords(pdf), name, tight.box, 0.1));
}

TEST(Shapes, RoundedRectangleAndPathDrawWhereTheySay)
{
    QPainterPath ring;
    ring.addEllipse(QRectF(100, 100, 60, 60));
    // The diameter is a second stroke inside the ellipse's bounds, so the item's box stays the 60
    // by 60 of the ring.
    ring.moveTo(100, 130);
    ring.lineTo(160, 130);
    Item path = pathItem(QStringLiteral("ring"), ring, 1.0);
    EXPECT_EQ(path.box, QRectF(100, 100, 60, 60));
    Item rounded = roundedRectItem(QStringLiteral("frame"), QRectF(10, 10, 80, 40), 6, 1.0);

    Page p;
    p.add(path);
    p.add(rounded);
    p.offset(5, 0); // page offsets move paths like any item
    const QImage img = renderImage(p, 100);
    // Takes millimetres to pixels at the picture's 100 dpi: x 135 becomes 531. The expected places
    // below include the page offset of 5 mm to the right.
    const auto dark = [&](double xMm, double yMm) {
        return qGray(img.pixel(int(xMm * 100 / 25.4), int(yMm * 100 / 25.4))) < 128;
    };
    EXPECT_TRUE(dark(105 + 30, 130)); // the diameter
    EXPECT_TRUE(dark(105, 130)); // the ring's left edge
    EXPECT_TRUE(dark(105 + 30, 100)); // its top
    // The point (110, 105) is 25 mm from the centre (135, 130) each way, about 35 mm in all and so
    // beyond the radius of 30.
    EXPECT_FALSE(dark(105 + 5, 105)); // outside the ring, inside its box
    EXPECT_TRUE(dark(15 + 40, 10)); // the frame's top edge
    EXPECT_FALSE(dark(15, 10)); // its rounded-off corner
}

TEST(TableExports, RowsByTopCellsByLeftAndReadBack)
{
    Item caption = textItem(QStringLiteral("c"), QRectF(10, 10, 30, 5), QStringLiteral("PACIENTE :"));
    // Its top is half a millimetre below the caption's, yet both must land in one row.
    Item value = textItem(QStringLiteral("v"), QRectF(45, 10.5, 60, 5), QStringLiteral("MUÑOZ {PRUEBA}"));
    Item list = memoItem(QStringLiteral("m"), QRectF(10, 30, 100, 20),
                         {QStringLiteral("ENALAPRIL 5MG"), QString(), QStringLiteral("OMEPRAZOL 20MG")},
                         FontSpec{QStringLiteral("Courier New"), 8, false, false});
    // Added out of reading order on purpose of the check: rows and cells must follow the
    // positions, not the order of the items.
    Document d = onePage({value, list, caption});
    Page second;
    // At y 5 it stands higher than anything on the first page, but its row comes last because
    // pages are taken in turn.
    second.add(textItem(QStringLiteral("p2"), QRectF(10, 5, 30, 5), QStringLiteral("SEGUNDA")));
    d.pages.push_back(second);
    d.tableExports = true;

    const std::vector<QStringList> want = {
        {QStringLiteral("PACIENTE :"), QStringLiteral("MUÑOZ {PRUEBA}")},
        {QStringLiteral("ENALAPRIL 5MG")},
        {QStringLiteral("OMEPRAZOL 20MG")},
        {QStringLiteral("SEGUNDA")},
    };
    EXPECT_EQ(documentRows(d), want);

    QTemporaryDir dir;
    QString error;
    const QString xlsx = dir.filePath(QStringLiteral("r.xlsx"));
    ASSERT_TRUE(exportXlsx(d, xlsx, &error)) << error.toStdString();
    // An xlsx file is a zip archive, and the texts of its cells are read from its shared strings
    // part.
    const QString strings = runTool(QStringLiteral("unzip"),
                                    {QStringLiteral("-p"), xlsx, QStringLiteral("xl/sharedStrings.xml")});
    for (const QStringList& row : want)
        for (const QString& cell : row)
            EXPECT_TRUE(strings.contains(cell)) << cell.toStdString();
    EXPECT_LT(strings.indexOf(QStringLiteral("ENALAPRIL")), strings.indexOf(QStringLiteral("SEGUNDA")));

    const QString rtf = dir.filePath(QStringLiteral("r.rtf"));
    ASSERT_TRUE(exportRtf(d, rtf, &error)) << error.toStdString();
    const QString text = unrtfText(rtf);
    // Each row is sought whole, its cells joined by one blank, so they must follow each other in
    // order. The braces in one cell are control characters in RTF and have to be escaped to read
    // back.
    for (const QStringList& row : want)
        EXPECT_TRUE(text.contains(row.join(u' '))) << row.join(u'|').toStdString() << "\n" << text.toStdString();
}

} // namespace
} // namespace qorv::labels::test
