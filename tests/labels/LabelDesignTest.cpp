// The label designer's model without a database: element names, the
// selector's geometry, .eti lines both ways and the entries it offers.
#include "labels/LabelDesign.h"

#include "base/Cp1252.h"

#include <QFile>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qorv::labels {
namespace {

// The counter is shared by all kinds of element and moves on by itself after a name is given: from
// 0 it yields LI_1, then DB_3 and DI_5, although DB_2 and DI_2 were free. A taken name moves it on
// by one, so with LO_1 present the first picture becomes LO_2 and the next LO_4.
TEST(DesignNames, CounterSkipsTakenNamesAndLeavesAGap)
{
    const struct {
        const char* existing;
        std::vector<ElementKind> made;
        const char* expected;
    } cases[] = {
        {"", {ElementKind::Literal, ElementKind::DataField, ElementKind::Shape}, "LI_1 DB_3 DI_5"},
        {"LI_1 LI_3", {ElementKind::Literal, ElementKind::Literal}, "LI_2 LI_4"},
        {"LO_1", {ElementKind::Picture, ElementKind::Picture}, "LO_2 LO_4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.existing);
        QSet<QString> names;
        for (const QString& n : QString::fromLatin1(c.existing).split(u' ', Qt::SkipEmptyParts))
            names.insert(n);
        // Each case starts from 0, and the loop itself does not touch the counter; nextElementName
        // advances it through the argument.
        int counter = 0;
        QStringList made;
        for (ElementKind k : c.made) {
            const QString n = nextElementName(k, counter, [&names](const QString& x) { return names.contains(x); });
            // The new name joins the set so that later calls see it as taken, as they would an
            // element already on the design.
            names.insert(n);
            made << n;
        }
        EXPECT_EQ(made.join(u' '), QLatin1String(c.expected));
    }
}

TEST(DesignSelector, MarkersLieTwoPixelsInsideTheControl)
{
    // The eight points run clockwise from the top left corner, the same numbering resizeByMarker
    // takes. The numbers fit the corners of markers four pixels wide: the control ends at 110, so
    // the right ones start at 110 - 2 - 4 = 104, and the middle ones at 60 - 2 = 58.
    const auto p = markerPoints(QRect(10, 20, 100, 50));
    const QPoint expected[] = {{12, 22}, {58, 22}, {104, 22}, {104, 43}, {104, 64}, {58, 64}, {12, 64}, {12, 43}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(p[size_t(i)], expected[i]) << "marker " << i;
}

TEST(DesignSelector, DragStopsAtTheParentsEdgeUnlessAllowed)
{
    // A step that would cross an edge is dropped for that axis, not shortened: from x 2 a move of
    // -5 leaves the control at 2, not at 0. On the right, 140 + 50 + 20 = 210 exceeds 200, so x
    // stays while y may still move. A control 250 wide crosses one edge or the other whichever way
    // it goes.
    const QSize parent(200, 100);
    const struct {
        QRect control;
        QPoint delta;
        bool out;
        QRect expected;
    } cases[] = {
        {{10, 10, 50, 20}, {5, 3}, false, {15, 13, 50, 20}},
        {{2, 10, 50, 20}, {-5, 0}, false, {2, 10, 50, 20}}, // left edge
        {{2, 10, 50, 20}, {-5, 0}, true, {-3, 10, 50, 20}}, // allowed out
        {{140, 75, 50, 20}, {20, 10}, false, {140, 75, 50, 20}}, // right and bottom
        {{140, 10, 50, 20}, {20, 10}, false, {140, 20, 50, 20}}, // one axis blocked, the other moves
        {{0, 10, 250, 20}, {-1, 0}, false, {0, 10, 250, 20}}, // wider than its parent: never sideways
        {{0, 10, 250, 20}, {1, 0}, false, {0, 10, 250, 20}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dragStep(c.control, c.delta, parent, c.out), c.expected)
            << c.control.x() << "," << c.control.y() << " by " << c.delta.x() << "," << c.delta.y();
}

TEST(DesignSelector, ResizeByEachMarkerAndPastTheOppositeEdge)
{
    // Right and bottom are counted as x + width and y + height, not as QRect::right() and
    // bottom(), which are one less. Corner markers move two edges; side markers move one and
    // ignore the other coordinate, as marker 3 does with y 0. Dragging marker 0 to (180, 150)
    // leaves the edges 160 and 180, 140 and 150, hence {160, 140, 20, 10}.
    const QRect r(100, 100, 60, 40); // right 160, bottom 140
    const struct {
        int marker;
        QPoint to;
        QRect expected;
    } cases[] = {
        {0, {90, 95}, {90, 95, 70, 45}},
        {1, {0, 110}, {100, 110, 60, 30}},
        {2, {170, 90}, {100, 90, 70, 50}},
        {3, {150, 0}, {100, 100, 50, 40}},
        {4, {170, 150}, {100, 100, 70, 50}},
        {5, {0, 150}, {100, 100, 60, 50}},
        {6, {95, 145}, {95, 100, 65, 45}},
        {7, {120, 0}, {120, 100, 40, 40}},
        // Past the opposite edge: normalised where it is drawn.
        {0, {180, 150}, {160, 140, 20, 10}},
        {3, {80, 0}, {80, 100, 20, 40}},
        // Onto the opposite edge: at least one pixel.
        {7, {160, 0}, {160, 100, 1, 40}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resizeByMarker(r, c.marker, c.to), c.expected)
            << "marker " << c.marker << " to " << c.to.x() << "," << c.to.y();
}

// The patient name field, used for both the line format and the export test. The index "26" is the
// place of "DB Paciente Nombre" in dataFieldEntries(). Font size, face, colour and alignment are
// left as newElement sets them, so the expected line checks those defaults too.
DesignElement etiPatientNameElement()
{
    DesignElement e = newElement(ElementKind::DataField, QStringLiteral("DB_2"), 412, 8, 160, 16);
    e.lit = QStringLiteral("DB Paciente Nombre");
    e.dbField = QStringLiteral("26");
    e.bold = true;
    return e;
}

TEST(DesignFile, LinesAsTheWindowsProgramWroteThem)
{
    const QString line = QStringLiteral(
        "DB_2;412;8;160;16;TLabel;FEtiDiseno;DB Paciente Nombre;26;10;Arial;clBlack;0;TRUE;");
    // Writing, reading and writing again must give the same line, which catches a field that is
    // written but lost or altered on reading.
    EXPECT_EQ(etiLine(etiPatientNameElement()), line);

    const EtiRead back = readEtiBytes(line.toLatin1() + "\r\n");
    ASSERT_TRUE(back.ok) << back.error.toStdString();
    ASSERT_EQ(back.elements.size(), 1u);
    EXPECT_EQ(etiLine(back.elements[0]), line);

    // A line or box: empty font, font face, alignment and picture, not bold.
    const DesignElement shape = newElement(ElementKind::Shape, QStringLiteral("DI_5"), 10, 20, 65, 65);
    // The empty places have to stay, since fields are known by position alone. Left out, the
    // colour in field 12 would move forward and be read as something else.
    EXPECT_EQ(etiLine(shape), QStringLiteral("DI_5;10;20;65;65;TShape;FEtiDiseno;;0;;;clBlue;;FALSE;"));
    const EtiRead s = readEtiBytes(toCp1252(etiLine(shape)) + "\r\n");
    ASSERT_TRUE(s.ok) << s.error.toStdString();
    // The size is optional, so an empty field comes back as no size at all and can be told from a
    // size of 0.
    EXPECT_FALSE(s.elements[0].font.has_value());
    EXPECT_TRUE(s.elements[0].fontName.isEmpty());
    EXPECT_TRUE(s.elements[0].alignment.isEmpty());
    EXPECT_FALSE(s.elements[0].bold);
}

// Any spelling of the flag but "TRUE" reads as not bold without an error, while the class name is
// accepted in any of these spellings and stored in its usual one. The last case also shows that a
// colour given as a hexadecimal number is read.
TEST(DesignFile, BoldOnlyForTrueInCapitalsAndClassesNormalised)
{
    const struct {
        const char* line;
        bool bold;
        const char* cls;
    } cases[] = {
        {"LI_1;1;2;3;4;TLabel;FEtiDiseno;Hola;-1;10;Arial;clBlack;0;TRUE;", true, "TLabel"},
        {"LI_1;1;2;3;4;TLabel;FEtiDiseno;Hola;-1;10;Arial;clBlack;0;True;", false, "TLabel"},
        {"LI_1;1;2;3;4;tlabel;FEtiDiseno;Hola;-1;10;Arial;clBlack;0;true;", false, "TLabel"},
        {"DI_1;1;2;3;4;TSHAPE;FEtiDiseno;;2;;;$00123456;;FALSE;", false, "TShape"},
    };
    for (const auto& c : cases) {
        // These lines end in a bare line feed, while the other tests use CR LF; both must be read.
        const EtiRead r = readEtiBytes(QByteArray(c.line) + "\n");
        ASSERT_TRUE(r.ok) << c.line << ": " << r.error.toStdString();
        EXPECT_EQ(r.elements[0].bold, c.bold) << c.line;
        EXPECT_EQ(r.elements[0].className, QLatin1String(c.cls)) << c.line;
        EXPECT_TRUE(r.elements[0].qualifies());
    }
}

TEST(DesignFile, ABadFileIsRefusedNamingLineAndField)
{
    // The valid first line shows two things: the error counts lines from 1 and names the second,
    // and nothing of the file is kept, not even the element that was read correctly.
    const QByteArray good = "LI_1;1;2;3;4;TLabel;FEtiDiseno;Hola;-1;10;Arial;clBlack;0;TRUE;\r\n";
    const struct {
        QByteArray second;
        const char* expected;
    } cases[] = {
        {"LI_2;1;2;3;4;TLabel;FEtiDiseno;Ho;la;-1;10;Arial;clBlack;0;TRUE;", "LINEA 2, CAMPO 16"},
        {"LI_2;1;2;3", "LINEA 2, CAMPO 5"},
        {"LI_2;x;2;3;4;TLabel;FEtiDiseno;Hola;-1;10;Arial;clBlack;0;TRUE;", "LINEA 2, CAMPO 2"},
        {"LI_2;1;2;3;;TLabel;FEtiDiseno;Hola;-1;10;Arial;clBlack;0;TRUE;", "LINEA 2, CAMPO 5"},
        {"LI_2;1;2;3;4;TLabel;FEtiDiseno;Hola;uno;10;Arial;clBlack;0;TRUE;", "LINEA 2, CAMPO 9"},
        {"LI_2;1;2;3;4;TLabel;FEtiDiseno;Hola;-1;diez;Arial;clBlack;0;TRUE;", "LINEA 2, CAMPO 10"},
        {"LI_2;1;2;3;4;TLabel;FEtiDiseno;Hola;-1;10;Arial;rojizo;0;TRUE;", "LINEA 2, CAMPO 12"},
        {"LI_2;1;2;3;4;TLabel;FEtiDiseno;Hola;-1;10;Arial;clBlack;izq;TRUE;", "LINEA 2, CAMPO 13"},
        {"XX_2;1;2;3;4;TLabel;FEtiDiseno;Hola;-1;10;Arial;clBlack;0;TRUE;", "LINEA 2, CAMPO 1"},
        {"LI_2;1;2;3;4;TShape;FEtiDiseno;Hola;-1;10;Arial;clBlack;0;TRUE;", "LINEA 2, CAMPO 6"},
        {"LI_2;1;2;3;4;TLabel;FEtiDiseno;Ho\x81la;-1;10;Arial;clBlack;0;TRUE;", "LINEA 2, CAMPO 0"},
    };
    // Fields count from 1. A semicolon inside the text makes a sixteenth field, and a line cut
    // after four names field 5, the first one absent. Byte 0x81 has no character in Windows-1252
    // and is reported as field 0, which points to no single field. TShape is a known class but
    // does not go with the prefix LI, so field 6 is at fault.
    for (const auto& c : cases) {
        const EtiRead r = readEtiBytes(good + c.second + "\r\n");
        EXPECT_FALSE(r.ok) << c.second.constData();
        EXPECT_TRUE(r.elements.empty());
        EXPECT_TRUE(r.error.contains(QLatin1String(c.expected))) << r.error.toStdString();
    }
    // Another class is named and left out; the rest reads.
    const EtiRead other = readEtiBytes(good + "LI_2;1;2;3;4;TEdit;FEtiDiseno;Hola;-1;10;Arial;clBlack;0;TRUE;\r\n");
    // A class the designer does not handle is no error, unlike the TShape case above, which
    // refuses the whole file. The note is what tells the user that an element was left behind.
    ASSERT_TRUE(other.ok);
    EXPECT_EQ(other.elements.size(), 1u);
    ASSERT_EQ(other.notes.size(), 1);
    EXPECT_TRUE(other.notes[0].contains(QStringLiteral("TEdit")));
}

TEST(DesignFile, ExportRefusesTextsThatWouldNotComeBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("d.eti"));
    // The name LI_7 is what the refusals must quote, so it has to differ from anything in the
    // texts tried.
    DesignElement lit = newElement(ElementKind::Literal, QStringLiteral("LI_7"), 1, 2, 30, 10);
    const struct {
        QString text;
        bool ok;
    } cases[] = {
        {QString::fromUtf8("Año: 5 €"), true},
        {QStringLiteral("uno;dos"), false},
        {QStringLiteral("uno\ndos"), false},
        {QString::fromUtf8("dosis ½ → mañana"), false}, // the arrow has no Windows-1252 byte
    };
    // The format has no quoting: a semicolon would start a new field and a line feed a new line,
    // so such texts cannot be read back. In the last text "½" and "ñ" do have Windows-1252 bytes;
    // the arrow alone causes the refusal.
    for (const auto& c : cases) {
        lit.lit = c.text;
        QString error;
        // A file left by the accepted case would make the check for a missing file fail, so the
        // path is cleared before each export.
        QFile::remove(path);
        EXPECT_EQ(ExportarDisenoEtiqueta(path, {lit}, &error), c.ok) << c.text.toStdString();
        if (!c.ok) {
            EXPECT_TRUE(error.contains(QStringLiteral("LI_7"))) << error.toStdString();
            EXPECT_FALSE(QFile::exists(path));
        }
    }
    // What is written is Windows-1252 with CR LF, and reads back the same.
    lit.lit = QString::fromUtf8("Año: 5 €");
    QString error;
    ASSERT_TRUE(ExportarDisenoEtiqueta(path, {lit, etiPatientNameElement()}, &error)) << error.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The euro sign tells the encodings apart: it is byte 0x80 in Windows-1252 and does not exist
    // in Latin-1, while "ñ" is 0xF1 in both.
    EXPECT_TRUE(bytes.contains(QByteArray("A\xF1o: 5 \x80;")));
    // Two elements and two line ends: the last line is closed as well.
    EXPECT_EQ(bytes.count("\r\n"), 2);
    const EtiRead back = readEtiBytes(bytes);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.elements[0].lit, lit.lit);
}

TEST(DesignFile, APicturePathThatIsNoPictureIsNamed)
{
    QTemporaryDir dir;
    const QString pic = dir.filePath(QStringLiteral("logo.png"));
    // The picture has to be a real one, since the accepted path is told from the others by whether
    // it holds an image, not just by its existence.
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(pic));
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    QFile t(text);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("not a picture");
    // Closing writes out the buffered text, so that the file has its content when the reader looks
    // at it.
    t.close();
    for (const auto& [path, named] : {std::pair{pic, false}, std::pair{text, true}, std::pair{dir.path(), true},
                                      std::pair{dir.filePath(QStringLiteral("gone.bmp")), true}}) {
        // The path is the fifteenth and last field, following the bold flag; in the other tests
        // that place is empty.
        const QByteArray line = "LO_1;1;2;3;4;TLabel;FEtiDiseno;LO Fichero con Imagen;3;8;Arial;clBlack;0;FALSE;"
            + toCp1252(path);
        const EtiRead r = readEtiBytes(line + "\r\n");
        // A bad picture path leaves the file readable. A text file, a directory and a missing file
        // each give one note, and the good picture gives none.
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.notes.size(), named ? 1 : 0) << path.toStdString();
    }
}

TEST(DesignEntries, ListsAndColours)
{
    // Elements refer to these entries by position, as "26" does for the patient's name, so
    // inserting or reordering entries would change the meaning of saved designs.
    EXPECT_EQ(dataFieldEntries().size(), 31);
    EXPECT_EQ(dataFieldEntries()[26], QStringLiteral("DB Paciente Nombre"));
    EXPECT_EQ(medicationListEntries().size(), 3);
    EXPECT_EQ(pictureEntries().size(), 6);
    // The two blanks in "Raya  Vertical" belong to the expected text.
    EXPECT_EQ(lineFormEntries()[0], QStringLiteral("Raya  Vertical"));
    ASSERT_EQ(designColours().size(), 18);
    EXPECT_EQ(designColours()[3], QStringLiteral("clGray"));
    EXPECT_EQ(designColours()[8], QStringLiteral("clSilver"));
    // The index is not the position in designColours(): clGray stands at 3 there but has index 5,
    // so neither number may be used in place of the other. The name and the hexadecimal form of a
    // colour give the same index. A colour outside the list, though readable from a file, gives
    // -1, as does a word that is no colour.
    EXPECT_EQ(designColourIndex(QStringLiteral("clGray")), 5);
    EXPECT_EQ(designColourIndex(QStringLiteral("$00808080")), 5);
    EXPECT_EQ(designColourIndex(QStringLiteral("clYellow")), 17);
    EXPECT_EQ(designColourIndex(QStringLiteral("$00123456")), -1);
    EXPECT_EQ(designColourIndex(QStringLiteral("nada")), -1);
}

} // namespace
} // namespace qorv::labels
