// The front-and-back A5 sheets and the reminder-device sheet: their lists,
// switches and codes, and the tray's numbers in their compartments.
#include "LabelFixture.h"
#include "PdfTools.h"

#include "labels/LabelLayouts.h"
#include "labels/LabelOutput.h"
#include "labels/Render.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace qorv::labels::test {
namespace {

QStringList memoLines(const LayoutOutcome& o, const char* name)
{
    const Item* i = o.document.pages.front().find(QLatin1String(name));
    return i ? i->lines : QStringList{QStringLiteral("<none>")};
}

class FrontBack : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The same medication is loaded twice with 7 each, so that the sheets have to join the
        // rows into one line with a total of 14.
        h.blister(QStringLiteral("100"), QStringLiteral("100 ENALAPRIL 5MG"), 7, QStringLiteral("1-0-0-0"));
        h.blister(QStringLiteral("100"), QStringLiteral("100 ENALAPRIL 5MG"), 7, QStringLiteral("1-0-0-0"));
        // One row with two posology lines: the lists give it a line for each, which with the
        // joined line of medication 100 makes the three lines the tests expect.
        h.blister(QStringLiteral("200"), QStringLiteral("(1/2) 200 SINTROM 4MG"), 3.5,
                  QStringLiteral("1/2 LUNES\n1/2 JUEVES"));
        h.outside(QStringLiteral("300"), QStringLiteral("300 VENTOLIN"), QStringLiteral("SI PRECISA"));
        h.lot(QStringLiteral("100"), QStringLiteral("100 ENALAPRIL 5MG"), QStringLiteral("L1"),
              QStringLiteral("05/2028"));
    }
    // Tests set their rows and settings here first and take a context afterwards, once for each
    // layout they run.
    HandLoad h;
};

TEST_F(FrontBack, ListsOfTheTwoSheets)
{
    const struct {
        const char* name;
        LayoutOutcome (*layout)(LabelContext&);
        // Characters, not millimetres: a list line is the name padded to this width, one blank, 19
        // characters of description and two blanks, then the total and the posology. On -e.001 the
        // last part starts at 65 + 1 + 19 + 2 = 87, on -e.002 at 67.
        int nameWidth;
        double memoPt;
    } cases[] = {{"-e.001", &ImprimirEtiquetasDosarionm1, 65, 5}, {"-e.002", &ImprimirEtiquetasE002, 45, 7}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        LabelContext c = h.context();
        const LayoutOutcome o = k.layout(c);
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        EXPECT_EQ(o.document.pages.front().sizeMm, QSizeF(148, 210));
        const QStringList meds = memoLines(o, "LMedicamentos");
        // One line per medication and posology line, the total in front.
        ASSERT_EQ(meds.size(), 3);
        EXPECT_EQ(meds[0].left(k.nameWidth).trimmed(), QStringLiteral("100 ENALAPRIL 5MG"));
        EXPECT_EQ(meds[0].mid(k.nameWidth + 1 + 19 + 2).trimmed(), QStringLiteral("14 1-0-0-0"));
        // A total never reads as part of a posology that opens with a fraction.
        EXPECT_EQ(meds[2].mid(k.nameWidth + 1 + 19 + 2).trimmed(), QStringLiteral("(3,5) 1/2 JUEVES"));
        const QStringList otros = memoLines(o, "LOtros");
        ASSERT_EQ(otros.size(), 1);
        EXPECT_EQ(otros[0].left(k.nameWidth).trimmed(), QStringLiteral("300 VENTOLIN"));
        EXPECT_EQ(memoLines(o, "LCaducidad").size(), 1);
        // Lines too wide for their box are set smaller, never cut.
        const Item* lo = o.document.pages.front().find(QStringLiteral("LOtros"));
        // The type the list is designed in is an upper limit: fitting may lower it but must not
        // raise it.
        EXPECT_LE(lo->font.points, k.memoPt);
        EXPECT_LE(textWidthMm(otros[0].trimmed(), lo->font), lo->box.width() + 0.01);
    }
}

// In the lists' own type the rule between names and descriptions stands in
// the blank between the two columns: clear of the last letter of a name
// that fills its column and of the first letter of the description, on
// paper, in both lists of both sheets.
TEST(FrontBackColumns, TheFirstRuleStandsClearOfNamesAndDescriptions)
{
    const struct {
        const char* name;
        LayoutOutcome (*layout)(LabelContext&);
        int nameWidth;
    } cases[] = {{"-e.001", &ImprimirEtiquetasDosarionm1, 65}, {"-e.002", &ImprimirEtiquetasE002, 45}};
    QTemporaryDir dir;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // A base of 41 characters and a blank are filled up with Z to the column's exact width: 23
        // of them for the 65 characters of -e.001, 3 for the 45 of -e.002. The run of Z is a word
        // of its own that can be found again on paper.
        const QString base = QStringLiteral("100 ENALAPRIL NORMON 5 MG COMPRIMIDOS EFG");
        const QString last(k.nameWidth - base.size() - 1, u'Z');
        const QString full = base + u' ' + last;
        ASSERT_EQ(full.size(), k.nameWidth);
        HandLoad h;
        h.blister(QStringLiteral("100"), full, 7, QStringLiteral("1-0-0-0"), QStringLiteral("COMPRIMIDO"));
        h.outside(QStringLiteral("300"), full, QStringLiteral("SI PRECISA"));
        LabelContext c = h.context();
        const LayoutOutcome o = k.layout(c);
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        const Page& p = o.document.pages.front();
        const QString pdf = dir.filePath(QLatin1String(k.name) + QStringLiteral(".pdf"));
        ASSERT_TRUE(writePdf(o.document, pdf, nullptr));
        const std::vector<PdfWord> words = pdfWords(pdf);
        // Each list is paired with the rule after its names and the first word of its
        // descriptions. The word for LOtros is expected although this test passes no description
        // for that medication.
        for (const auto& [list, rule, desc] :
             {std::tuple{"LMedicamentos", "QRRule2a", "COMPRIMIDO"}, std::tuple{"LOtros", "QRRule1a", "INHALADOR"}}) {
            SCOPED_TRACE(list);
            const Item* m = p.find(QLatin1String(list));
            ASSERT_NE(m, nullptr);
            const double x = p.find(QLatin1String(rule))->box.left();
            int seen = 0;
            for (const PdfWord& w : words) {
                // A word belongs to the list when its centre lies in the list's box, grown by half
                // a millimetre above and below. The names appear in both lists, so this keeps the
                // two apart.
                if (!m->box.adjusted(0, -0.5, 0, 0.5).contains(w.mm.center()))
                    continue;
                if (w.text == last) {
                    ++seen;
                    EXPECT_LE(w.mm.right(), x - 0.3) << "the rule grazes the name's last letter";
                } else if (w.text == QLatin1String(desc)) {
                    ++seen;
                    EXPECT_GE(w.mm.left(), x + 0.3) << "the rule grazes the description's first letter";
                }
            }
            // Exactly one name ending and one description word per list. Without this count the
            // checks in the loop would also pass when no word was recognised.
            EXPECT_EQ(seen, 2);
        }
    }
}

// A long blister list, set smaller to fit its box, keeps each column under
// its heading and between its rules on paper: the names left of the first
// rule, the descriptions between the two, the posologies after the second;
// so does the list outside the blister, set smaller for its wide lines.
TEST(FrontBackColumns, AListSetSmallerKeepsEachColumnUnderItsHeading)
{
    HandLoad h;
    // Eleven medications with codes 700100 to 700110, so that none are joined and the list gets
    // too long for its own type. The Z in front of a name marks it as a name for the sorting of
    // words below.
    for (int i = 0; i < 11; ++i)
        h.blister(QString::number(700100 + i),
                  QStringLiteral("%1 ZNOMBRE%2 LARGO NORMON 875 MG/125 MG COMPRIMIDOS RECUBIERTOS CON PELICULA EFG")
                      .arg(700100 + i)
                      .arg(i),
                  14, QStringLiteral("1-0-1-0"), QStringLiteral("COMPRIMIDO BLANCO REDONDO RANURADO"));
    h.outside(QStringLiteral("300"), QStringLiteral("300 ZVENTOLIN"), QStringLiteral("SI PRECISA"));
    // Matched as whole words, so COMPRIMIDO in a description is not confused with the COMPRIMIDOS
    // of the names.
    const QStringList descriptions = {QStringLiteral("COMPRIMIDO"), QStringLiteral("BLANCO"), QStringLiteral("REDONDO"),
                                      QStringLiteral("RANURADO"), QStringLiteral("INHALADOR")};
    const struct {
        const char* name;
        LayoutOutcome (*layout)(LabelContext&);
    } cases[] = {{"-e.001", &ImprimirEtiquetasDosarionm1}, {"-e.002", &ImprimirEtiquetasE002}};
    QTemporaryDir dir;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        LabelContext c = h.context();
        const LayoutOutcome o = k.layout(c);
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        const Page& p = o.document.pages.front();
        const QString pdf = dir.filePath(QLatin1String(k.name) + QStringLiteral(".pdf"));
        ASSERT_TRUE(writePdf(o.document, pdf, nullptr));
        const std::vector<PdfWord> words = pdfWords(pdf);
        for (const auto& [list, ruleA, ruleB, headDesc, headPoso] :
             {std::tuple{"LMedicamentos", "QRRule2a", "QRRule2b", "LColDesc2", "LColPoso2"},
              std::tuple{"LOtros", "QRRule1a", "QRRule1b", "LColDesc1", "LColPoso1"}}) {
            SCOPED_TRACE(list);
            const Item* m = p.find(QLatin1String(list));
            ASSERT_NE(m, nullptr);
            // 7 and 5 points are the lists' own sizes. The type must really be smaller here,
            // otherwise the rules would be checked only at the size they were drawn for.
            if (QLatin1String(list) == QLatin1String("LMedicamentos"))
                EXPECT_LT(m->font.points, k.layout == &ImprimirEtiquetasE002 ? 7 : 5) << "the long list is set smaller";
            // A rule may touch a letter's box by its side bearing (as the
            // sheet is designed, at 74.1 mm), never cross into its ink.
            const double bearing = 0.2;
            // The left edges of the two rules divide the list into three columns: names before a,
            // descriptions from a to b, posologies after b.
            const double a = p.find(QLatin1String(ruleA))->box.left();
            const double b = p.find(QLatin1String(ruleB))->box.left();
            int seen = 0;
            // The posology column: two blanks and 19 characters after its rule.
            const double posologyEnd = b + textWidthMm(QString(21, u'0'), m->font);
            for (const PdfWord& w : words) {
                if (!m->box.adjusted(0, -0.5, 0, 0.5).contains(w.mm.center()))
                    continue;
                ++seen;
                // Words are sorted by their text, not their place, so that a word in the wrong
                // column is caught and not taken for one that belongs there. Pieces such as codes,
                // totals and the rest of a name fall through unchecked.
                if (descriptions.contains(w.text)) {
                    EXPECT_GE(w.mm.left(), a - bearing) << w.text.toStdString() << " crosses the first rule";
                    EXPECT_LE(w.mm.right(), b + bearing) << w.text.toStdString() << " crosses the second rule";
                } else if (w.text.contains(u'-') && w.text.size() > 4) {
                    EXPECT_GE(w.mm.left(), b - bearing) << w.text.toStdString() << " left of the posology's rule";
                    EXPECT_LE(w.mm.right(), posologyEnd) << w.text.toStdString();
                } else if (w.text.startsWith(u'Z')) {
                    EXPECT_LE(w.mm.right(), a + bearing) << w.text.toStdString() << " crosses the first rule";
                }
            }
            EXPECT_GT(seen, 0);
            // The headings stand over their columns.
            for (const PdfWord& w : words) {
                // A strip 6 mm high that ends where the list begins: the box is moved up by 6 and
                // all but 6 mm of its height is taken off the bottom.
                const QRectF head = m->box.translated(0, -6).adjusted(0, 0, 0, -m->box.height() + 6);
                if (!head.contains(w.mm.center()))
                    continue;
                if (w.text == QStringLiteral("DESCRIPCIÓN")) {
                    EXPECT_GE(w.mm.left(), a);
                    EXPECT_LE(w.mm.right(), b);
                } else if (w.text == QStringLiteral("POSOLOGÍA")) {
                    EXPECT_GE(w.mm.left(), b);
                    EXPECT_LT(w.mm.left(), posologyEnd) << "over the posologies, not right of them";
                }
            }
            // The loop above is silent when no heading word is read, so the headings are also
            // asked for by name.
            EXPECT_NE(p.find(QLatin1String(headDesc)), nullptr);
            EXPECT_NE(p.find(QLatin1String(headPoso)), nullptr);
        }
    }
}

TEST_F(FrontBack, E000AndE001AreOneSheetAndTheTestPrintShowsSamples)
{
    // Both sheets come from the same function, so what is compared is two runs over one load, each
    // with its own context. The first run must leave nothing behind that changes the second.
    LabelContext a = h.context(), b = h.context();
    const LayoutOutcome e0 = ImprimirEtiquetasDosarionm1(a), e1 = ImprimirEtiquetasDosarionm1(b);
    ASSERT_TRUE(e0.ok && e1.ok);
    // Flattens the first page to name, text and lines of each item, in page order. Positions and
    // fonts are not part of the comparison.
    const auto texts = [](const LayoutOutcome& o) {
        QStringList t;
        for (const Item& i : o.document.pages.front().items)
            t << i.name + u'=' + i.text + u'|' + i.lines.join(u'/');
        return t;
    };
    EXPECT_EQ(texts(e0), texts(e1));
    LabelContext s = h.context(true);
    const LayoutOutcome sample = ImprimirEtiquetasDosarionm1(s);
    ASSERT_TRUE(sample.ok) << sample.error.toStdString();
    const Page& p = sample.document.pages.front();
    // A test print carries both warnings, the barcode and the product's own logo, but no QR_QR.
    EXPECT_TRUE(p.find(QStringLiteral("LAviso")) && p.find(QStringLiteral("Laviso2")));
    EXPECT_TRUE(p.find(QStringLiteral("QRDentroCodigoBarras")));
    EXPECT_EQ(p.find(QStringLiteral("QRFueraLogo"))->role, PictureRole::ProductLogo);
    EXPECT_FALSE(p.find(QStringLiteral("QR_QR")));
}

TEST_F(FrontBack, SwitchesOfTheSheet)
{
    // A switch works in two ways. Without codes the items are missing from the page; without lots
    // or back name the items stay and are empty or print no ink, so the checks below ask for
    // content and not for presence.
    const struct {
        const char* name;
        int qr, lotecadu, netra;
        bool codes, lots, backName;
    } cases[] = {
        {"all on", 1, 1, 1, true, true, true},
        {"no codes", 0, 1, 1, false, true, true},
        {"no stock list", 1, 0, 0, true, false, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // All three switches are set on each pass, so no case inherits a value from the one
        // before.
        h.settings.iPrintQR = k.qr;
        h.settings.iprintLotecadu = k.lotecadu;
        h.settings.IPrintNetra = k.netra;
        LabelContext c = h.context();
        const LayoutOutcome o = ImprimirEtiquetasDosarionm1(c);
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        const Page& p = o.document.pages.front();
        EXPECT_EQ(bool(p.find(QStringLiteral("QR_QR"))), k.codes);
        EXPECT_EQ(bool(p.find(QStringLiteral("QRDentroCodigoBarras"))), k.codes);
        EXPECT_EQ(!p.find(QStringLiteral("LCaducidad"))->lines.isEmpty(), k.lots);
        EXPECT_EQ(!p.find(QStringLiteral("LloteCaducidad"))->text.isEmpty(), k.lots);
        // The column heading keeps its text in each case, even where the lots and their title are
        // empty.
        EXPECT_FALSE(p.find(QStringLiteral("LColLote"))->text.isEmpty());
        EXPECT_EQ(printsInk(*p.find(QStringLiteral("QRPacienteAtras"))), k.backName);
        EXPECT_EQ(printsInk(*p.find(QStringLiteral("LPaciatras"))), k.backName);
    }
}

TEST_F(FrontBack, AProvince19PatientWithoutGroupLogoGetsTheLoadsEan8)
{
    h.settings.provincia19Marcada = true;
    LabelContext c = h.context();
    const LayoutOutcome o = ImprimirEtiquetasDosarionm1(c);
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    const Item* ean = o.document.pages.front().find(QStringLiteral("QRDentroCodigoBarras"));
    ASSERT_TRUE(ean);
    ASSERT_EQ(ean->kind, ItemKind::Code);
    EXPECT_EQ(ean->code->kind, CodeKind::Ean8);
    // The seven data digits are compared; the eighth digit of an EAN-8 is a check digit worked out
    // from them.
    EXPECT_TRUE(ean->code->data.startsWith(QStringLiteral("0012003")));
}

// The sheet -e.001, printed and as a test print: the slanted warning is
// whole and clear of "ID :", the code lies outside the list of the
// medication outside the blister, and a logo keeps its proportions.
TEST_F(FrontBack, WarningCodeAndLogoStayClearOfTheFields)
{
    h.load[QStringLiteral("IAvisoMP")] = 1;
    // Four times as wide as high, a shape that would be visibly distorted if the picture were
    // stretched to its box.
    QImage wide(400, 100, QImage::Format_RGB32);
    wide.fill(Qt::darkBlue);
    // The buffer writes into this byte array, which then holds a whole PNG file, as the logo
    // setting is given.
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    wide.save(&buf, "PNG");
    h.settings.LOGO = png;
    for (const bool sample : {false, true}) {
        SCOPED_TRACE(sample ? "test print" : "print");
        LabelContext c = h.context(sample);
        const LayoutOutcome o = ImprimirEtiquetasDosarionm1(c);
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        const Page& p = o.document.pages.front();
        // The document's title must not carry the patient's first name.
        EXPECT_FALSE(o.document.title.contains(QStringLiteral("Lucia"))) << o.document.title.toStdString();
        // The slanted warning, as long as its text, lies on the sheet, in
        // a frame that holds it whole, and crosses no part of "ID :".
        const QRectF id = p.find(QStringLiteral("LId"))->box.united(p.find(QStringLiteral("QRFueraCodigo"))->box);
        for (const char* n : {"LAviso", "Laviso2"}) {
            const Item* a = p.find(QLatin1String(n));
            ASSERT_TRUE(a) << n;
            const double w = textWidthMm(a->text, a->font);
            EXPECT_LE(w, textFrameMm(*a).width() + 0.05) << n;
            const double rad = a->angle * M_PI / 180;
            // Walks along the middle line of the slanted text in steps of half a millimetre, from
            // one end through the box centre to the other. The sine is negated because y grows
            // downwards on the page: at 30 degrees, 10 mm along the text is 8.7 to the right and 5
            // up.
            for (double t = -w / 2; t <= w / 2; t += 0.5) {
                const QPointF at = a->box.center() + QPointF(t * std::cos(rad), -t * std::sin(rad));
                EXPECT_TRUE(QRectF(0, 0, 148, 210).contains(at)) << n;
                EXPECT_FALSE(id.contains(at)) << n << " at " << at.x() << "," << at.y();
            }
        }
        const Item* code = p.find(QStringLiteral("QRDentroCodigoBarras"));
        ASSERT_TRUE(code);
        EXPECT_FALSE(code->box.intersects(p.find(QStringLiteral("LOtros"))->box));
        // The test print shows the product's logo in this place, so the customer's picture and its
        // proportions are checked on the real print alone.
        if (!sample) {
            EXPECT_EQ(p.find(QStringLiteral("QRFueraLogo"))->role, PictureRole::Logo);
            EXPECT_FALSE(p.find(QStringLiteral("QRFueraLogo"))->stretch);
        }
        // On paper the code reads back and no word but its own digits lies
        // under it.
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("e001.pdf"));
        ASSERT_TRUE(writePdf(o.document, pdf, nullptr));
        // The code's digits are printed with it and may lie in its box. They are known by their
        // first seven digits; each other word on the page has to stay off it.
        for (const PdfWord& w : pdfWords(pdf))
            if (!w.text.startsWith(code->code->data.left(7)))
                EXPECT_FALSE(code->box.intersects(w.mm)) << w.text.toStdString();
        // The page is turned into a picture and given to a barcode reader, which must find one
        // EAN-8 and no second.
        EXPECT_EQ(zbarCodes(pdfPagePng(pdf, dir)).filter(QStringLiteral("EAN-8:")).size(), 1);
    }
}

TEST_F(FrontBack, DeviceSheetListsMedicationOncePerPosologyLine)
{
    // The blanks pad fixed columns: 17 characters of name and 14 blanks make 31, 10 of description
    // and 11 blanks make 21, so the posology part starts at 52. In country 3 the 14 takes the
    // place of the code, and 16 characters with 15 blanks keep the same start. With v16 set, the
    // total in front of the posology goes away.
    const struct {
        const char* name;
        const char* pais;
        int v16;
        QString enalapril; // the list's first line, trimmed
    } cases[] = {
        {"plain", "0", 0,
         QStringLiteral("100 ENALAPRIL 5MG") + QString(14, u' ') + QStringLiteral("COM BLANCA") + QString(11, u' ')
             + QStringLiteral("14 1-0-0-0")},
        {"country 3", "3", 0,
         QStringLiteral("14 ENALAPRIL 5MG") + QString(15, u' ') + QStringLiteral("COM BLANCA") + QString(11, u' ')
             + QStringLiteral("14 1-0-0-0")},
        {"no quantity", "0", 1,
         QStringLiteral("100 ENALAPRIL 5MG") + QString(14, u' ') + QStringLiteral("COM BLANCA") + QString(11, u' ')
             + QStringLiteral("1-0-0-0")},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        h.settings.Pais = QLatin1String(k.pais);
        h.settings.iprintv16 = k.v16;
        LabelContext c = h.context();
        const LayoutOutcome o = ImprimirEtiquetaDispositivo(c);
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        // The sheet names no printer of its own and asks for one to be picked; askPrinterFor,
        // tested further down, makes that choice.
        EXPECT_TRUE(o.document.askPrinter);
        const QStringList meds = memoLines(o, "LMedicamentos");
        // One line for the joined medication 100 and two for the posology lines of 200.
        ASSERT_EQ(meds.size(), 3);
        EXPECT_EQ(meds[0].trimmed().toStdString(), k.enalapril.toStdString());
        // The numbers are separate items, A1 to A28, each showing its own number.
        for (int n = 1; n <= 28; ++n)
            EXPECT_EQ(o.document.pages.front().find(QStringLiteral("A") + QString::number(n))->text,
                      QString::number(n));
    }
}

TEST_F(FrontBack, DeviceSheetRefusesWithoutTheLoadsTables)
{
    // The context of a test print is refused by this sheet, unlike by -e.001. The refusal must
    // come with a message for the user.
    LabelContext c = h.context(true);
    const LayoutOutcome o = ImprimirEtiquetaDispositivo(c);
    EXPECT_FALSE(o.ok);
    EXPECT_FALSE(o.error.isEmpty());
}

TEST_F(FrontBack, DeviceNumbersSitInTheirCompartmentsOnPaper)
{
    LabelContext c = h.context();
    const LayoutOutcome o = ImprimirEtiquetaDispositivo(c);
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("device.pdf"));
    ASSERT_TRUE(writePdf(o.document, pdf, nullptr));
    const std::vector<PdfWord> words = pdfWords(pdf);
    // The tray: centre and ring as drawn; a number's centre lies in the
    // ring, and the numbers run clockwise from the gap at the bottom.
    const Item* tray = o.document.pages.front().find(QStringLiteral("QRImage1"));
    ASSERT_TRUE(tray);
    const QPointF centre = tray->box.center();
    // The ring's outer radius is half the width of the tray's picture, and each distance below is
    // measured against it.
    const double outer = tray->box.width() / 2;
    // Starts below zero so that a first number at exactly 0 degrees would still count as an
    // advance.
    double last = -1;
    for (int n = 1; n <= 28; ++n) {
        SCOPED_TRACE(n);
        const Item* box = o.document.pages.front().find(QStringLiteral("A") + QString::number(n));
        const PdfWord* found = nullptr;
        // The same digits can appear elsewhere, such as the 14 of a total in the list, so a word
        // counts only when its centre lies within 1 mm of the number's own box.
        for (const PdfWord& w : words)
            if (w.text == QString::number(n) && box->box.adjusted(-1, -1, 1, 1).contains(w.mm.center()))
                found = &w;
        ASSERT_TRUE(found);
        const QPointF p = found->mm.center();
        const double r = std::hypot(p.x() - centre.x(), p.y() - centre.y());
        EXPECT_GT(r, outer * 0.8);
        EXPECT_LT(r, outer);
        // Angle from the bottom of the tray, growing clockwise, with y running down the page:
        // bottom 0, left 90, top 180, right 270. Adding 360 before the remainder brings the
        // negative results of atan2 into 0 to 360, so the order of the numbers is a plain
        // comparison.
        const double clockwise = std::fmod(std::atan2(-(p.x() - centre.x()), p.y() - centre.y()) * 180 / M_PI + 360,
                                           360);
        EXPECT_GT(clockwise, last);
        last = clockwise;
    }
    // Nothing leaves the page.
    for (const Item& i : o.document.pages.front().items)
        EXPECT_TRUE(QRectF(0, 0, 210, 297).contains(i.box)) << i.name.toStdString();
}

} // namespace
} // namespace qorv::labels::test

namespace qorv::labels::test {
namespace {

class Prototype : public ::testing::Test {
protected:
    // Adds n medications with codes of their own, from 100 upwards, so that each fills a cell. The
    // number in the name is padded to two digits: the ninth is 108 MEDICAMENTO NUMERO 08.
    void addBlistered(int n)
    {
        for (int i = 0; i < n; ++i)
            h.blister(QString::number(100 + i),
                      QStringLiteral("%1 MEDICAMENTO NUMERO %2").arg(100 + i).arg(i, 2, 10, QLatin1Char('0')), 7,
                      QStringLiteral("1-0-0"));
    }
    HandLoad h;
};

TEST_F(Prototype, SheetsHoldEightOrTenCellsEachMarked)
{
    // A normal sheet holds 8 cells and a small one 10. Nine medications therefore leave 1 on a
    // second sheet, twenty small ones fill two sheets with 10 each, and none at all still gives
    // one sheet without cells.
    const struct {
        const char* name;
        bool small;
        int rows, pages, lastCells;
    } cases[] = {
        {"eight", false, 8, 1, 8},
        {"nine", false, 9, 2, 1},
        {"twenty small", true, 20, 2, 10},
        {"none", false, 0, 1, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The load starts afresh for each case, or the rows of earlier cases would add up. This
        // resets the settings as well, so they are set again after it.
        h = HandLoad();
        h.settings.IPrintNetra = 1;
        h.outside(QStringLiteral("300"), QStringLiteral("300 VENTOLIN"), QStringLiteral("SI PRECISA"));
        addBlistered(k.rows);
        LabelContext c = h.context();
        const LayoutOutcome o = k.small ? ImprimirEtiquetaPrototipoPequena(c) : ImprimirEtiquetaPrototipo(c);
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        ASSERT_EQ(int(o.document.pages.size()), k.pages);
        for (int p = 0; p < k.pages; ++p) {
            const Page& page = o.document.pages[size_t(p)];
            // The page mark counts from 1 and shows the total, such as 2/2 on the second of two
            // sheets.
            EXPECT_EQ(page.find(QStringLiteral("PAG"))->text, QStringLiteral("%1/%2").arg(p + 1).arg(k.pages));
            // Later sheets keep only the outside's identification.
            EXPECT_EQ(bool(page.find(QStringLiteral("LOtros"))), p == 0);
            EXPECT_EQ(bool(page.find(QStringLiteral("QR_QR"))), p == 0);
            EXPECT_TRUE(page.find(QStringLiteral("QRFueraBlister")));
            EXPECT_TRUE(page.find(QStringLiteral("QRFueraPreparado")));
            // The patient's name on the back goes on every sheet.
            const Item* atras = page.find(QStringLiteral("QRPacienteAtras"));
            ASSERT_TRUE(atras);
            EXPECT_EQ(atras->text, QStringLiteral("Lucia Martin Vega"));
        }
        int cells = 0;
        // Each filled cell has one item whose name starts with MED1_, so counting these on the
        // last page gives the cells left over for it.
        for (const Item& i : o.document.pages.back().items)
            cells += i.name.startsWith(QStringLiteral("MED1_")) ? 1 : 0;
        EXPECT_EQ(cells, k.lastCells);
    }
}

TEST_F(Prototype, CellsShowDescriptionLeftPosologyRightAndLotQuantities)
{
    // Rows are written out field by field because the test needs a lot and a quantity of its own
    // in each. The two share medication and posology and differ in lot, so they must stay two
    // cells with 7 and 5 and not become one with 12.
    h.rec.append({{QStringLiteral("SPD"), QStringLiteral("SI")},
                  {QStringLiteral("idmedicamento"), QStringLiteral("100")},
                  {QStringLiteral("medicamento"), QStringLiteral("100 ENALAPRIL 5MG")},
                  {QStringLiteral("descripcion"), QStringLiteral("COM")},
                  {QStringLiteral("posologia"), QStringLiteral("1-0-0")},
                  {QStringLiteral("lote"), QStringLiteral("L1")},
                  {QStringLiteral("Cantidad"), 7}});
    h.rec.append({{QStringLiteral("SPD"), QStringLiteral("SI")},
                  {QStringLiteral("idmedicamento"), QStringLiteral("100")},
                  {QStringLiteral("medicamento"), QStringLiteral("100 ENALAPRIL 5MG")},
                  {QStringLiteral("descripcion"), QStringLiteral("COM")},
                  {QStringLiteral("posologia"), QStringLiteral("1-0-0")},
                  {QStringLiteral("lote"), QStringLiteral("L2")},
                  {QStringLiteral("Cantidad"), 5}});
    h.outside(QStringLiteral("300"), QStringLiteral("300 VENTOLIN"), QStringLiteral("SI PRECISA"));
    // The switch for the code is off, which must show in the names of the outside list and leave
    // the cell's name with its code.
    h.settings.iprintCNlabel = 0;
    LabelContext c = h.context();
    const LayoutOutcome o = ImprimirEtiquetaPrototipo(c);
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    const Page& p = o.document.pages.front();
    EXPECT_EQ(p.find(QStringLiteral("LOTE_1"))->text, QStringLiteral("LOTE :L1"));
    EXPECT_EQ(p.find(QStringLiteral("CANT_1"))->text, QStringLiteral("CANT.: 7"));
    EXPECT_EQ(p.find(QStringLiteral("CANT_2"))->text, QStringLiteral("CANT.: 5"));
    // The item names are crossed: POSO_1 holds the description on the left and DESC_1 the posology
    // on the right. The variables are named after what is shown.
    const Item* desc = p.find(QStringLiteral("POSO_1"));
    const Item* poso = p.find(QStringLiteral("DESC_1"));
    EXPECT_EQ(desc->text, QStringLiteral("COM"));
    EXPECT_EQ(poso->text, QStringLiteral("1-0-0"));
    // The two fields may share an edge but not overlap; the hundredth of a millimetre allows for
    // rounding.
    EXPECT_LT(desc->box.right(), poso->box.left() + 0.01);
    EXPECT_TRUE(poso->align & Qt::AlignRight);
    // The code leaves the other-medication names, not the cells.
    EXPECT_FALSE(p.find(QStringLiteral("LOtros"))->lines.front().contains(QStringLiteral("300")));
    EXPECT_EQ(p.find(QStringLiteral("MED1_1"))->text, QStringLiteral("100 ENALAPRIL 5MG"));
    h.settings.iPrintQR = 0;
    // A new context is taken after the switch was changed, and the sheet is laid out again from
    // the same rows.
    LabelContext c2 = h.context();
    const LayoutOutcome none = ImprimirEtiquetaPrototipo(c2);
    EXPECT_FALSE(none.document.pages.front().find(QStringLiteral("QR_QR")));
    EXPECT_FALSE(none.document.pages.front().find(QStringLiteral("QRDentroCodigoBarras")));
}

TEST_F(Prototype, PreparerOnTheSmallSheetOnly)
{
    addBlistered(1);
    h.settings.iPrintPreparado = 1;
    LabelContext a = h.context(), b = h.context();
    // The same setting is on for both sheets, but the field shows a date on the normal one and the
    // preparer's name on the small one. The outcome is a temporary that owns the item found, so
    // its text is read within the same statement.
    EXPECT_EQ(ImprimirEtiquetaPrototipo(a).document.pages.front().find(QStringLiteral("QRFueraPreparado"))->text,
              QStringLiteral("01/03/2024"));
    EXPECT_EQ(ImprimirEtiquetaPrototipoPequena(b).document.pages.front().find(QStringLiteral("QRFueraPreparado"))->text,
              QStringLiteral("Ana Perez"));
}

} // namespace
} // namespace qorv::labels::test

namespace qorv::labels::test {
namespace {

// The reminder-device sheet names no printer: the user is always asked,
// the system's default first; with none installed the preview opens.
TEST(DevicePrinter, TheUserPicksAPrinterTheDefaultFirst)
{
    QStringList offered;
    // Stands for what the user picks. The callback below reads it by reference, so changing it
    // between calls changes the next answer.
    std::optional<QString> answer = QStringLiteral("Office");
    const auto ask = [&](const QString& reason, const QStringList& choices) {
        EXPECT_FALSE(reason.isEmpty());
        offered = choices;
        return answer;
    };
    const QStringList installed{QStringLiteral("Labels"), QStringLiteral("Office"), QStringLiteral("Zebra")};
    // The default moves from second place to the front, the others keep their order, and the
    // preview is offered last.
    PrinterChoice c = askPrinterFor(installed, QStringLiteral("Office"), ask);
    EXPECT_EQ(
        offered,
        (QStringList{QStringLiteral("Office"), QStringLiteral("Labels"), QStringLiteral("Zebra"), previewChoice()}));
    EXPECT_EQ(c.printer, std::optional<QString>(QStringLiteral("Office")));
    // An empty answer means the user cancelled: neither a printer nor the preview may be chosen
    // for them.
    answer.reset();
    c = askPrinterFor(installed, QStringLiteral("Office"), ask);
    EXPECT_FALSE(c.printer);
    EXPECT_FALSE(c.preview);
    // The answer is still empty here, so the preview must follow from there being no printer and
    // not from a pick.
    c = askPrinterFor({}, QString(), ask);
    EXPECT_TRUE(c.preview);
}

} // namespace
} // namespace qorv::labels::test

namespace qorv::labels::test {
namespace {

// Ordinary long catalogue names on both prototype sheets: the small one
// prints them too, every word on paper, and the seven advice lines print
// to their last letter.
// An ordinary load: a catalogue name of 47 characters followed, as the
// load names it, by its description. Both sheets print it, the cell's name
// in a type read at arm's length (5 pt at least), its description on the
// cell's second line.
TEST(PrototypeWhole, AnOrdinaryCatalogueNamePrintsOnBothSheetsAtFivePointsOrMore)
{
    HandLoad h;
    const QString name = QStringLiteral("AMOXICILINA/ACIDO CLAVULANICO NORMON 875/125 MG");
    const QString desc = QStringLiteral("30 COMPRIMIDOS RECUBIERTOS CON PELICULA EFG");
    // Guards the length this case is about, should the sample name be edited.
    ASSERT_EQ(name.size(), 47);
    // Three codes with the same name and description make three cells. The description is given
    // twice, at the end of the name and in its own field, as a load does it.
    for (int i = 0; i < 3; ++i)
        h.blister(QString::number(600100 + i), QString::number(600100 + i) + u' ' + name + u' ' + desc, 14,
                  QStringLiteral("1-0-1-0"), desc);
    QTemporaryDir dir;
    for (bool small : {false, true}) {
        SCOPED_TRACE(small ? "small" : "normal");
        LabelContext c = h.context();
        const LayoutOutcome o = small ? ImprimirEtiquetaPrototipoPequena(c) : ImprimirEtiquetaPrototipo(c);
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        // MED1_ items hold the names and POSO_ items the descriptions, so both lines of a cell are
        // held to the 5 points.
        for (const Item& i : o.document.pages.front().items)
            if (i.name.startsWith(QStringLiteral("MED1_")) || i.name.startsWith(QStringLiteral("POSO_")))
                EXPECT_GE(i.font.points, 5.0) << i.name.toStdString();
        const QString pdf = dir.filePath(small ? QStringLiteral("s.pdf") : QStringLiteral("n.pdf"));
        ASSERT_TRUE(writePdf(o.document, pdf, nullptr));
        QStringList words;
        for (const PdfWord& w : pdfWords(pdf))
            words << w.text;
        for (const QString& part : {name, desc})
            for (const QString& word : part.split(u' '))
                EXPECT_EQ(words.count(word), 3) << word.toStdString() << " on every cell";
    }
}

TEST(PrototypeWhole, LongCatalogueNamesPrintAndTheAdviceLinesKeepTheirLastLetter)
{
    HandLoad h;
    // Each name begins with its code, and the check on paper splits the whole name at blanks, so
    // the code has to be printed too.
    const struct {
        const char* id;
        const char* name;
        const char* desc;
        const char* poso;
    } meds[] = {
        {"712345", "712345 METFORMINA/SITAGLIPTINA STADA 50 MG/1000 MG COMPRIMIDOS RECUBIERTOS CON PELICULA EFG",
         "56 COMPRIMIDOS RECUBIERTOS CON PELICULA", "1-0-1-0"},
        {"654321", "654321 OMEPRAZOL CINFA 20 MG CAPSULAS DURAS GASTRORRESISTENTES EFG",
         "28 CAPSULAS DURAS GASTRORRESISTENTES", "1-0-0-0"},
        {"700100", "700100 ACENOCUMAROL SINTROM 4 MG COMPRIMIDOS", "20 COMPRIMIDOS",
         "1/2-0-0-0 LUN MIE VIE; 1/4-0-0-0 MAR JUE SAB DOM"},
        {"600100", "600100 AMOXICILINA/ACIDO CLAVULANICO NORMON 875 MG/125 MG COMPRIMIDOS RECUBIERTOS CON PELICULA EFG",
         "30 COMPRIMIDOS RECUBIERTOS CON PELICULA EFG", "1-0-1-0"},
    };
    for (const auto& m : meds)
        h.blister(QLatin1String(m.id), QString::fromUtf8(m.name), 14, QString::fromUtf8(m.poso),
                  QString::fromUtf8(m.desc));
    // The last word of each of the seven advice lines. A line cut at its end would lose or shorten
    // it, and it would no longer match as a whole word.
    const QStringList advice = {
        QStringLiteral("niños"),        QStringLiteral("indicado"),  QStringLiteral("seco"),      QStringLiteral("luz"),
        QStringLiteral("farmacéutico"), QStringLiteral("cualquier"), QStringLiteral("medicación")};
    QTemporaryDir dir;
    for (bool small : {false, true}) {
        SCOPED_TRACE(small ? "small" : "normal");
        LabelContext c = h.context();
        const LayoutOutcome o = small ? ImprimirEtiquetaPrototipoPequena(c) : ImprimirEtiquetaPrototipo(c);
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        const QString pdf = dir.filePath(small ? QStringLiteral("s.pdf") : QStringLiteral("n.pdf"));
        ASSERT_TRUE(writePdf(o.document, pdf, nullptr));
        QStringList words;
        for (const PdfWord& w : pdfWords(pdf))
            words << w.text;
        const QString all = words.join(u' ');
        // Here a word has to be present but is not counted, because a long name may spread over
        // several cells.
        for (const auto& m : meds)
            for (const QString& part : {QString::fromUtf8(m.name), QString::fromUtf8(m.desc)})
                for (const QString& word : part.split(u' '))
                    EXPECT_TRUE(words.contains(word))
                        << word.toStdString() << " of " << part.toStdString() << " missing: " << all.toStdString();
        for (const QString& last : advice)
            EXPECT_TRUE(words.contains(last)) << last.toStdString() << " lost its end: " << all.toStdString();
        // A name longer than a cell goes on in the next cell rather than
        // shrink below a type read at arm's length.
        for (const Page& page : o.document.pages)
            for (const Item& i : page.items)
                if (i.name.startsWith(QStringLiteral("MED1_")))
                    EXPECT_GE(i.font.points, 5.0) << i.name.toStdString() << ": " << i.text.toStdString();
        // Checks the type on paper as well as in the item, by the height of some words of the long
        // names. 5 points are 1.76 mm, so the limit of 1.65 leaves a little room for the measured
        // boxes.
        for (const PdfWord& w : pdfWords(pdf))
            if (w.text == QLatin1String("METFORMINA/SITAGLIPTINA") || w.text == QLatin1String("STADA")
                || w.text == QLatin1String("GASTRORRESISTENTES"))
                EXPECT_GE(w.mm.height(), 1.65) << w.text.toStdString() << " set smaller than 5 pt";
        // Each advice line ends before the QR code beside it, whose white
        // ground would cover its last letter.
        const Item* qr = o.document.pages.front().find(QStringLiteral("QR_QR"));
        ASSERT_NE(qr, nullptr);
        for (const Item& i : o.document.pages.front().items) {
            // QRLabel1 has 8 letters, so a length of 9 takes the names with one more character,
            // such as QRLabel12, and leaves out QRLabel1 itself.
            if (i.name.startsWith(QStringLiteral("QRLabel1")) && i.name.size() == 9) {
                EXPECT_LE(i.box.right(), qr->box.left()) << i.name.toStdString() << " runs under the QR code";
            }
        }
        // The item's box ending in time is not enough, as the drawn text is what the code's ground
        // would cover, so the words on paper are measured too.
        for (const PdfWord& w : pdfWords(pdf)) {
            if (advice.contains(w.text)) {
                EXPECT_LE(w.mm.right(), qr->box.left()) << w.text.toStdString() << " ends under the QR code";
            }
        }
    }
}

} // namespace
} // namespace qorv::labels::test
