// Pill pictures: shape indexes, sizes, colours, templates, recolouring and
// portion cuts, checked on the pixels of pills without imprint.
#include "catalogue/PillPicture.h"
#include "rules/WeekPattern.h"
#include "settings/ColourText.h"

#include <gtest/gtest.h>

namespace qorv {
namespace {

// Its three channels differ from each other, so it matches neither the greys below nor any body
// colour the tests use: a pixel equal to it shows no pill.
const QColor kFondo(0x10, 0x20, 0x30);
// Kept as QRgb, since QImage::pixel returns that type and the comparison includes the alpha byte,
// which is 0xFF here.
const QRgb kGris = QColor(0x80, 0x80, 0x80).rgb();
// Lighter than the outline grey, so a pixel check can tell the line left by a cut portion from an
// outline or a score.
const QRgb kCorte = QColor(0xC0, 0xC0, 0xC0).rgb();

// Sets just the fields that choose the template and its size; colours, score and text keep the
// record's defaults. Volumen 3 becomes size 2, so a test that leaves it out draws the largest
// template of its shape.
MedicationRecord pastilla(bool comprimido, bool capsula, int shape, int volumen = 3)
{
    MedicationRecord m;
    m.idMedicamento = 1;
    m.Comprimido = comprimido;
    m.Capsula = capsula;
    m.Shape = shape;
    m.Volumen = volumen;
    return m;
}

// The setting "1" turns the pictures on; with "0" the same record gives index -1, which the tests
// use for the plain background.
PillSettings conPastillas()
{
    return PillSettings{QStringLiteral("1")};
}

// The same shape number means another template for another kind: shape 3 is index 5 for a tablet
// and 7 for a capsule. A combination without a template gives -1.
TEST(PillPicture, ShapeIndexByKindAndShape)
{
    struct Case {
        bool comprimido, capsula;
        // Optional because a record may hold no shape at all, which must give -1 and not be taken
        // for shape 0, a valid tablet shape.
        std::optional<int> shape;
        int indice;
    };
    const Case cases[] = {
        {true, false, 0, 1},   {true, false, 1, 2},  {true, false, 2, 4},
        {true, false, 3, 5},   {true, false, 4, 3},  {true, false, 8, 8},
        {true, false, 9, 9},   {true, false, 5, -1}, {true, false, std::nullopt, -1},
        {false, true, 3, 7},   {false, true, 4, 3},  {false, true, 0, 3},
        {true, true, 3, 7}, // both: a capsule
        {false, false, 1, -1},
    };
    // An absent shape is printed as -99 in a failure, a number no row uses, so it cannot be
    // mistaken for a real shape.
    for (const Case& c : cases)
        EXPECT_EQ(IndiceForma(c.comprimido, c.capsula, c.shape), c.indice)
            << c.comprimido << c.capsula << c.shape.value_or(-99);
}

// The scale divides width, height and font by whole numbers and drops the remainder: index 6 at
// size 2 is 80 x 38 with font 10, and scale 3 makes it 26 x 12 with font 3. An unknown index or
// size falls back to 80 x 40 with font 8, which is then scaled too.
TEST(PillPicture, SizesByIndexSizeAndScale)
{
    struct Case {
        int indice, tamano, escala, w, h, font;
    };
    const Case cases[] = {
        {1, 0, 1, 40, 25, 7},  {7, 1, 1, 60, 30, 8},  {1, 2, 1, 73, 42, 9}, {3, 0, 1, 50, 25, 7},  {6, 1, 1, 65, 30, 8},
        {6, 2, 1, 80, 38, 10}, {2, 0, 1, 25, 25, 5},  {4, 1, 1, 35, 35, 7}, {9, 2, 1, 45, 45, 9},  {2, 2, 2, 22, 22, 4},
        {6, 2, 3, 26, 12, 3},  {-1, 1, 1, 80, 40, 8}, {2, 5, 1, 80, 40, 8}, {-1, 0, 2, 40, 20, 4},
    };
    for (const Case& c : cases) {
        const PillSize s = TamanoPastilla(c.indice, c.tamano, c.escala);
        EXPECT_EQ(s.width, c.w) << c.indice << ' ' << c.tamano << ' ' << c.escala;
        EXPECT_EQ(s.height, c.h) << c.indice << ' ' << c.tamano << ' ' << c.escala;
        EXPECT_EQ(s.fontSize, c.font) << c.indice << ' ' << c.tamano << ' ' << c.escala;
    }
}

TEST(PillPicture, EveryTemplateOfTheTableLoads)
{
    // Nine indexes, three scores and two layer states make 54 combinations, and each must load,
    // since a null image would leave that pill without a picture.
    for (int indice = 1; indice <= 9; ++indice)
        for (int ranura = 0; ranura <= 2; ++ranura)
            for (bool bicapa : {false, true}) {
                const QImage img = PlantillaPastilla(indice, ranura, bicapa, false);
                EXPECT_FALSE(img.isNull()) << qPrintable(NombrePlantilla(indice, ranura, bicapa, false));
            }
    EXPECT_EQ(NombrePlantilla(2, 2, true, false), QStringLiteral("PRDREDONDAD"));
    EXPECT_EQ(NombrePlantilla(6, 0, true, false), QStringLiteral("PRCAPSULARD"));
    EXPECT_EQ(NombrePlantilla(1, 2, false, false), QStringLiteral("PROVALADA"));
    // The blister flag replaces the name of the shape by one of its own, but index -1 stays
    // without a name even with the flag set.
    EXPECT_EQ(NombrePlantilla(5, 0, false, true), QStringLiteral("PRBLISTER"));
    EXPECT_TRUE(NombrePlantilla(-1, 0, false, true).isEmpty());
    EXPECT_FALSE(PlantillaPastilla(5, 0, false, true).isNull());
}

TEST(PillPicture, ColoursFromTheColourWordAndTheHalves)
{
    MedicationRecord m = pastilla(true, false, 1);
    // With only the colour word set, both halves take its colour.
    m.Color = QStringLiteral("AZUL");
    PillLook look = ColoresMedicamento(m, conPastillas());
    // ColorDeBgr expects blue in the high byte, so 0xFF0000 is blue; ColorAHex writes red first
    // and gives 0000FF for the same colour.
    EXPECT_EQ(look.segundo, ColorDeBgr(0xFF0000));
    EXPECT_EQ(look.primero, ColorDeBgr(0xFF0000));
    EXPECT_EQ(ColorAHex(look.segundo).toUpper(), QStringLiteral("0000FF"));
    EXPECT_EQ(look.colorTexto, QColor(Qt::white));

    // The colour word is still AZUL here, so these lines also check that the colours of the halves
    // win over it. ColorD goes to segundo and ColorI to primero.
    m.ColorD = QStringLiteral("clRed");
    // The hexadecimal form is read with red in the low byte: 00 blue, FF green and FF red make
    // yellow, 255, 255, 0.
    m.ColorI = QStringLiteral("$0000FFFF");
    m.ColorT = QStringLiteral("clBlack");
    m.Ranura = 3;
    m.Bicapa = true;
    m.TextPastilla = QStringLiteral("A1");
    look = ColoresMedicamento(m, conPastillas());
    EXPECT_EQ(look.segundo, QColor(255, 0, 0));
    EXPECT_EQ(look.primero, QColor(255, 255, 0));
    EXPECT_EQ(look.colorTexto, QColor(Qt::black));
    EXPECT_EQ(look.ranura, 0) << "only 1 and 2 are scores";
    EXPECT_TRUE(look.bicapa);
    EXPECT_EQ(look.indice, 2);
    // Volumen counts from 1 and the size index from 0, so 3 becomes 2.
    EXPECT_EQ(look.tamano, 2);
    EXPECT_EQ(look.texto, QStringLiteral("A1"));

    EXPECT_EQ(ColoresMedicamento(pastilla(true, false, 4), conPastillas()).indice, 6)
        << "the capsule-shaped tablet is drawn with its own data";
    // FormaMedicamento keeps the 3 that IndiceForma gives for this tablet, while the look carries
    // 6, so the two results cannot be exchanged for one another.
    EXPECT_EQ(FormaMedicamento(pastilla(true, false, 4), conPastillas()), 3);
    EXPECT_EQ(ColoresMedicamento(pastilla(true, false, 1), PillSettings{QStringLiteral("0")}).indice, -1);
    EXPECT_EQ(FormaMedicamento(pastilla(true, false, 1), PillSettings{QStringLiteral("0")}), -1);
    EXPECT_EQ(FormaMedicamento(std::nullopt, conPastillas()), -1);
    // Without a record the size is 1, not 0, and the index -1 leads to the fallback size of
    // TamanoPastilla.
    const PillLook none = ColoresMedicamento(std::nullopt, conPastillas());
    EXPECT_EQ(none.indice, -1);
    EXPECT_EQ(none.tamano, 1);
}

TEST(PillPicture, WhiteCircularTabletAtTwoScales)
{
    MedicationRecord m = pastilla(true, false, 1, 3);
    m.Color = QStringLiteral("BLANCA");
    const PillLook look = ColoresMedicamento(m, conPastillas());
    const QImage big = DibujarPastilla(look, kFondo, kPorcionEntera, 1, false);
    // An ASSERT, because the coordinates below are only valid on an image of this size.
    ASSERT_EQ(big.size(), QSize(45, 45));
    EXPECT_EQ(big.pixel(0, 0), kFondo.rgb()) << "the surround takes the background";
    EXPECT_EQ(big.pixel(12, 22), QColor(Qt::white).rgb()) << "the body";
    EXPECT_EQ(big.pixel(33, 12), QColor(Qt::white).rgb()) << "the second body, same colour";
    EXPECT_EQ(big.pixel(2, 22), kGris) << "the outline";
    EXPECT_EQ(big.pixel(22, 22), QColor(Qt::white).rgb()) << "no score: the line takes the second colour";
    // Half of 45 is 22.5 and the remainder is dropped, so the image is 22 wide; the font goes from
    // 9 to 4 in the same way.
    const QImage small = DibujarPastilla(look, kFondo, kPorcionEntera, 2, false);
    EXPECT_EQ(small.size(), QSize(22, 22));
    EXPECT_EQ(TamanoPastilla(look.indice, look.tamano, 2).fontSize, 4);
}

TEST(PillPicture, ScoreLineAndHalves)
{
    MedicationRecord m = pastilla(true, false, 1, 3);
    // ColorI fills the left half, probed at x = 12, and ColorD the right half, probed at x = 33;
    // the score runs down the centre column, (45 - 1) / 2 = 22.
    m.ColorI = QStringLiteral("clYellow");
    m.ColorD = QStringLiteral("clBlue");
    m.Ranura = 1;
    const QImage img = DibujarPastilla(ColoresMedicamento(m, conPastillas()), kFondo, kPorcionEntera, 1, false);
    EXPECT_EQ(img.pixel(12, 22), QColor(255, 255, 0).rgb());
    EXPECT_EQ(img.pixel(33, 22), QColor(0, 0, 255).rgb());
    EXPECT_EQ(img.pixel(22, 10), kGris) << "a score line is grey";
}

TEST(PillPicture, TwoLayerCapsuleShowsItsLayerLineInTheFirstColour)
{
    MedicationRecord m = pastilla(false, true, 4, 3);
    m.ColorI = QStringLiteral("clWhite");
    m.ColorD = QStringLiteral("clRed");
    // Without a score the centre line of a single-layer pill takes the second colour and vanishes
    // into that half. With two layers it takes the first colour, so white at x = 40 beside red at
    // x = 60 proves that the layer flag was used.
    m.Bicapa = true;
    m.Ranura = 0;
    const QImage img = DibujarPastilla(ColoresMedicamento(m, conPastillas()), kFondo, kPorcionEntera, 1, false);
    ASSERT_EQ(img.size(), QSize(80, 38));
    EXPECT_EQ(img.pixel(40, 19), QColor(Qt::white).rgb()) << "layer line";
    EXPECT_EQ(img.pixel(60, 19), QColor(Qt::red).rgb());
    EXPECT_EQ(img.pixel(20, 19), QColor(Qt::white).rgb());
}

TEST(PillPicture, NoPicturesGiveThePlainBackground)
{
    MedicationRecord m = pastilla(true, false, 0, 2);
    for (int escala : {1, 2, 3}) {
        // Index -1 gives the fallback size whatever the record's shape and volume: 80 x 40, then
        // 40 x 20, then 26 x 13.
        const QImage img = DibujarPastilla(ColoresMedicamento(m, PillSettings{QStringLiteral("0")}), kFondo,
                                           kPorcionEntera, escala, false);
        EXPECT_EQ(img.size(), QSize(80 / escala, 40 / escala));
        // ASSERT stops at the first wrong pixel; an EXPECT could report up to 3200 of them for the
        // largest image.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                ASSERT_EQ(img.pixel(x, y), kFondo.rgb()) << x << ',' << y;
    }
}

TEST(PillPicture, HalfOfAnOvalTabletKeepsItsRightHalf)
{
    MedicationRecord m = pastilla(true, false, 0, 3);
    m.Color = QStringLiteral("ROJA");
    const QImage img = DibujarPastilla(ColoresMedicamento(m, conPastillas()), kFondo, kPorcionMitad, 1, false);
    ASSERT_EQ(img.size(), QSize(73, 42));
    const int cx = (73 - 1) / 2;
    // All rows are checked, also those above and below the tablet, because the cut clears and
    // draws over the full height of the image. The centre column is 36.
    for (int y = 0; y < img.height(); ++y) {
        EXPECT_EQ(img.pixel(10, y), kFondo.rgb());
        EXPECT_EQ(img.pixel(cx, y), kCorte) << "cut line on column " << cx;
    }
    EXPECT_EQ(img.pixel(55, 21), QColor(255, 0, 0).rgb());
}

TEST(PillPicture, PortionCutsOfElongatedAndCompactShapes)
{
    // Elongated (capsule-shaped tablet, 80 x 38): columns removed up to a
    // share of the width, with a cut line for the third, quarter and eighth.
    struct Elongated {
        int porcion;
        int hasta;
        bool linea;
    };
    // The columns removed are the share that is not taken, rounded down: a third of the pill
    // removes 80 * 2 / 3 = 53, an eighth removes 80 * 7 / 8 = 70, and two thirds remove 80 / 3 =
    // 26.
    const Elongated alargadas[] = {
        {kPorcionTercio, 53, true},      {kPorcionCuarto, 60, true}, {kPorcionTresCuartos, 20, false},
        {kPorcionDosTercios, 26, false}, {kPorcionOctavo, 70, true},
    };
    MedicationRecord capsular = pastilla(true, false, 4, 3);
    for (const Elongated& c : alargadas) {
        const QImage img = DibujarPastilla(ColoresMedicamento(capsular, conPastillas()), kFondo, c.porcion, 1, false);
        // Three columns fix the border: the last one removed, the next one, which holds the cut
        // line or is still background, and one two further on, where the pill must go on.
        EXPECT_EQ(img.pixel(c.hasta - 1, 19), kFondo.rgb()) << c.porcion;
        EXPECT_EQ(img.pixel(c.hasta, 19), c.linea ? kCorte : kFondo.rgb()) << c.porcion;
        EXPECT_NE(img.pixel(c.hasta + 2, 19), kFondo.rgb()) << c.porcion;
    }

    // Compact (square tablet, 45 x 45, centre 22,22).
    MedicationRecord cuadrada = pastilla(true, false, 2, 3);
    const auto draw = [&](int porcion) {
        return DibujarPastilla(ColoresMedicamento(cuadrada, conPastillas()), kFondo, porcion, 1, false);
    };
    // The record has no colour word and no colours for its halves, and such a pill is drawn white.
    const QRgb body = QColor(Qt::white).rgb();
    const QImage cuarto = draw(kPorcionCuarto);
    EXPECT_EQ(cuarto.pixel(10, 10), kFondo.rgb());
    EXPECT_EQ(cuarto.pixel(34, 10), kFondo.rgb());
    EXPECT_EQ(cuarto.pixel(10, 34), kFondo.rgb());
    EXPECT_EQ(cuarto.pixel(34, 34), body);
    // The lower right quadrant is kept, and the cut is drawn on its two inner edges, row 22 and
    // column 22.
    EXPECT_EQ(cuarto.pixel(30, 22), kCorte);
    EXPECT_EQ(cuarto.pixel(22, 30), kCorte);

    const QImage tres = draw(kPorcionTresCuartos);
    EXPECT_EQ(tres.pixel(10, 10), kFondo.rgb());
    EXPECT_EQ(tres.pixel(34, 10), body);
    EXPECT_EQ(tres.pixel(10, 34), body);
    EXPECT_EQ(tres.pixel(22, 10), kCorte);
    EXPECT_EQ(tres.pixel(10, 22), kCorte);

    const QImage tercio = draw(kPorcionTercio);
    EXPECT_EQ(tercio.pixel(34, 10), kFondo.rgb()) << "the upper half goes";
    EXPECT_EQ(tercio.pixel(34, 34), body);
    // Seen from the centre, this point lies 17 to the left and 8 down, about 25 degrees below the
    // horizontal; the next one lies 10 to the left and 18 down, about 61 degrees. The edge of the
    // wedge falls between them.
    EXPECT_EQ(tercio.pixel(5, 30), kFondo.rgb()) << "the wedge next to the cut goes";
    EXPECT_EQ(tercio.pixel(12, 40), body) << "the rest of the lower half stays";

    // Here just the upper left quadrant goes, together with a wedge below it that is probed at the
    // same two points as for the third.
    const QImage dos = draw(kPorcionDosTercios);
    EXPECT_EQ(dos.pixel(10, 10), kFondo.rgb());
    EXPECT_EQ(dos.pixel(34, 10), body);
    EXPECT_EQ(dos.pixel(5, 30), kFondo.rgb());
    EXPECT_EQ(dos.pixel(12, 40), body);

    const QImage octavo = draw(kPorcionOctavo);
    // Both points are in the lower right quadrant and mirror each other: 16 right and 6 down
    // stays, 6 right and 16 down goes.
    EXPECT_EQ(octavo.pixel(38, 28), body) << "above the quadrant's diagonal";
    EXPECT_EQ(octavo.pixel(28, 38), kFondo.rgb()) << "below it";
    EXPECT_EQ(octavo.pixel(34, 10), kFondo.rgb());

    // Shapes without a group are cut only in half.
    MedicationRecord corazon = pastilla(true, false, 8, 3);
    const QImage entero = DibujarPastilla(ColoresMedicamento(corazon, conPastillas()), kFondo, kPorcionEntera, 1,
                                          false);
    // QImage compares the contents, so asking for a quarter of this shape must change no pixel at
    // all.
    EXPECT_EQ(DibujarPastilla(ColoresMedicamento(corazon, conPastillas()), kFondo, kPorcionCuarto, 1, false), entero);
}

TEST(PillPicture, BlisterCellTemplate)
{
    // Volumen 2 is size 1, which gives the 35 x 35 of a compact tablet; the last argument of
    // DibujarPastilla chooses the blister template.
    MedicationRecord m = pastilla(true, false, 1, 2);
    const QImage img = DibujarPastilla(ColoresMedicamento(m, conPastillas()), kFondo, kPorcionEntera, 1, true);
    EXPECT_EQ(img.size(), QSize(35, 35));
    EXPECT_EQ(img.pixel(0, 0), kFondo.rgb());
    EXPECT_EQ(img.pixel(8, 17), QColor(Qt::white).rgb());
}

} // namespace
} // namespace qorv
