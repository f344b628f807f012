// Layouts drawn to PDF and read back: text positions with pdftotext -bbox,
// codes decoded with zbarimg and dmtxread.
#include "LabelFixture.h"
#include "PdfTools.h"

#include "labels/LabelLayouts.h"
#include "labels/Render.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

namespace qorv::labels::test {
namespace {

// Holds a load with one blister entry and one outside entry, and a folder for the PDFs. The test
// framework builds a new object for each test, so settings changed in one do not reach another,
// and the folder goes with the object.
class PdfRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        h.settings.etiquetas_dx = 3;
        h.settings.etiquetas_dy = 2;
        h.blister(QStringLiteral("100"), QStringLiteral("100 ENALAPRIL"), 7, QStringLiteral("1-0-0"));
        h.outside(QStringLiteral("300"), QStringLiteral("300 VENTOLIN"), QStringLiteral("SI PRECISA"));
    }
    // Reports a failure with EXPECT, since a function that returns a value cannot use ASSERT, and
    // the test goes on. The file name is fixed, so a second call in a test replaces the first PDF.
    QString write(const LayoutOutcome& o)
    {
        EXPECT_TRUE(o.ok) << o.error.toStdString();
        const QString f = dir.filePath(QStringLiteral("label.pdf"));
        QString error;
        EXPECT_TRUE(writePdf(o.document, f, &error)) << error.toStdString();
        return f;
    }
    // Every text item of the page lies in its box on paper.
    void checkTexts(const LayoutOutcome& o, const QString& pdf, std::initializer_list<const char*> names)
    {
        // An ASSERT in this helper ends the helper only; the calling test continues with its next
        // step. Only the first page of the document is looked at.
        const auto words = pdfWords(pdf);
        ASSERT_FALSE(words.empty());
        for (const char* n : names) {
            const Item* it = o.document.pages[0].find(QLatin1String(n));
            ASSERT_NE(it, nullptr) << n;
            // An empty text has no word to look for on paper, so a caption that printed nothing is
            // failed here by its name.
            ASSERT_FALSE(it->text.isEmpty()) << n;
            EXPECT_TRUE(textInBox(words, it->text, it->box)) << n;
        }
    }
    HandLoad h;
    QTemporaryDir dir;
};

TEST_F(PdfRender, ReferenceLabelTextsInTheirBoxesAndCodesDecode)
{
    LabelContext c = h.context();
    const LayoutOutcome o = ImprimirEtiquetas(c);
    const QString pdf = write(o);
    checkTexts(o, pdf,
               {"QRFueraPaciente", "QRFueraCodigo", "QRFueraBlister", "QRFueraPreparado", "QRFueraInicio", "QRFueraFin",
                "QRFueraFarmacia", "QRFueraTelefono", "QRDentroFarmacia", "QRDentroTelefono", "QRFueraPaciente2",
                "QRFueraBlister2"});
    // A memo line: its first word lies at the memo's top-left.
    const auto words = pdfWords(pdf);
    // A memo keeps its content in lines and not in text, so checkTexts cannot take it. The search
    // area is cut to the top 2.5 mm of the box, which shows that the first line starts at the top.
    const Item* meds = o.document.pages[0].find(QStringLiteral("Lmedicamentos"));
    EXPECT_TRUE(
        textInBox(words, QStringLiteral("ENALAPRIL"), QRectF(meds->box.topLeft(), QSizeF(meds->box.width(), 2.5))));
    // The page is A5 landscape.
    const QString info = runTool(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpression size(QStringLiteral("Page size:\\s+(\\d+\\.?\\d*) x (\\d+\\.?\\d*) pts"));
    const auto m = size.match(info);
    ASSERT_TRUE(m.hasMatch()) << info.toStdString();
    // The tool gives the size in points, 72 to the inch of 25.4 mm: 210 mm is about 595.3 points
    // and 148 mm about 419.5. Half a point is allowed for rounding.
    EXPECT_NEAR(m.captured(1).toDouble(), 210 / 25.4 * 72, 0.5) << info.toStdString();
    EXPECT_NEAR(m.captured(2).toDouble(), 148 / 25.4 * 72, 0.5) << info.toStdString();

    const QStringList codes = zbarCodes(pdfPagePng(pdf, dir));
    EXPECT_TRUE(codes.contains(QStringLiteral("QR-Code:000012000032403040"))) << codes.join(u',').toStdString();
    EXPECT_TRUE(codes.contains(QStringLiteral("EAN-8:00120036"))) << codes.join(u',').toStdString();
}

TEST_F(PdfRender, DefaultCardTextsInTheirBoxesAndQrDecodes)
{
    // Both settings have to be in place before the context is made and the card laid out. QRCadu
    // is among the names checked below.
    h.settings.iprintCaduBlister = 1;
    h.settings.iPrintBlisterlote = 1;
    LabelContext c = h.context();
    const LayoutOutcome o = ImprimirEtiquetas004(c);
    const QString pdf = write(o);
    checkTexts(o, pdf,
               {"QRFueraPaciente", "QRFueraCodigo", "QRFueraBlister", "QRFueraPreparado", "QRFueraInicio", "QRFueraFin",
                "QRFueraFarmacia", "QRFueraTelefono", "QRCadu", "QRDentroFarmacia", "QRDentroTelefono",
                "QRFueraPaciente2", "QRFueraBlister2"});
    const QStringList codes = zbarCodes(pdfPagePng(pdf, dir));
    EXPECT_TRUE(codes.contains(QStringLiteral("QR-Code:000012000032403040"))) << codes.join(u',').toStdString();
    EXPECT_TRUE(codes.contains(QStringLiteral("EAN-8:00120036")));
}

// A care home's labels print one pharmacy logo on every card: the PDF holds
// that picture once, not a copy per card.
TEST_F(PdfRender, TheLogoOfManyCardsIsEmbeddedOnce)
{
    QImage logo(120, 80, QImage::Format_RGB32);
    for (int y = 0; y < logo.height(); ++y)
        for (int x = 0; x < logo.width(); ++x)
            logo.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x + 3 * y) % 256));
    // The PNG is written through the buffer straight into the LOGO setting, so the contexts made
    // afterwards carry it.
    QBuffer buf(&h.settings.LOGO);
    buf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(logo.save(&buf, "PNG"));
    // Lays out the given number of cards, joins their pages into one document and counts the image
    // objects by their marker in the raw PDF bytes.
    auto imagesIn = [&](int cards) {
        Document all;
        for (int i = 0; i < cards; ++i) {
            LabelContext c = h.context(); // one context a label, as a run makes them
            const LayoutOutcome o = ImprimirEtiquetas(c);
            EXPECT_TRUE(o.ok) << o.error.toStdString();
            all.pages.insert(all.pages.end(), o.document.pages.begin(), o.document.pages.end());
        }
        const QString f = dir.filePath(QStringLiteral("cards%1.pdf").arg(cards));
        QString error;
        EXPECT_TRUE(writePdf(all, f, &error)) << error.toStdString();
        QFile pdf(f);
        EXPECT_TRUE(pdf.open(QIODevice::ReadOnly));
        return pdf.readAll().count("/Subtype /Image");
    };
    const qsizetype one = imagesIn(1);
    // If the marker were not found at all, both counts would be zero and the comparison below
    // would pass without a logo on the card.
    ASSERT_GT(one, 0) << "the card prints the logo";
    // One picture can take more than one image object, for example with a mask. The count for a
    // single card is therefore the measure, and six cards must not exceed it.
    EXPECT_EQ(imagesIn(6), one);
}

TEST_F(PdfRender, DataMatrixAndCode39Decode)
{
    LabelContext c = h.context();
    Document d;
    d.title = QStringLiteral("codes");
    Page p;
    p.sizeMm = QSizeF(72, 36);
    auto dm = c.dataMatrix(false);
    // The symbol is tested before it is placed, as an encoder that fails gives none.
    ASSERT_TRUE(dm);
    p.add(codeItem(QStringLiteral("DM"), QRectF(4, 4, 24, 24), dm));
    const CodeResult c39 = encodeCode39(QStringLiteral("L12345"));
    ASSERT_TRUE(c39.symbol) << c39.error.toStdString();
    // The bars start at 32 mm and the matrix ends at 28, which leaves 4 mm of white between them.
    // Both readers work on the same image, and each has to find its own symbol.
    p.add(codeItem(QStringLiteral("C39"), QRectF(32, 4, 38, 16), c39.symbol));
    d.pages.push_back(p);
    const QString pdf = dir.filePath(QStringLiteral("codes.pdf"));
    ASSERT_TRUE(writePdf(d, pdf, nullptr));
    const QString png = pdfPagePng(pdf, dir, 300);
    // The same digits as in the QR codes of the two label tests above, here read back from the
    // other kind of symbol.
    EXPECT_EQ(dmtxText(png), QStringLiteral("000012000032403040"));
    EXPECT_TRUE(zbarCodes(png).contains(QStringLiteral("CODE-39:L12345")));
}

TEST_F(PdfRender, AFailedWriteLeavesNoFile)
{
    Document empty;
    const QString f = dir.filePath(QStringLiteral("none.pdf"));
    QString error;
    // A document without pages is refused: the call returns false, gives an error text and must
    // not leave an empty file behind.
    EXPECT_FALSE(writePdf(empty, f, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(f));
    // An older file of that name is left as it was.
    QFile old(f);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    // Closing the file puts its bytes on disk before the next attempt, so the later comparison
    // reads what was really there.
    old.close();
    // The target may not be opened for writing and emptied before the document is known to be
    // printable; otherwise a refusal would still destroy the older file.
    EXPECT_FALSE(writePdf(empty, f, &error));
    QFile back(f);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), QByteArray("old"));
    EXPECT_FALSE(writePdf(empty, dir.filePath(QStringLiteral("no/such/folder/x.pdf")), &error));
}

TEST(Codes, EncodingErrorsComeBackAsText)
{
    // A refusal is an empty symbol and not an exception, so callers have to test the symbol before
    // using it. The cases are an empty QR text, an EAN with letters and one with only three
    // digits.
    EXPECT_FALSE(encodeQr(QString()).symbol);
    EXPECT_FALSE(encodeEan(QStringLiteral("12AB567")).symbol);
    EXPECT_FALSE(encodeEan(QStringLiteral("123")).symbol);
    // 5000 letters are more than the largest Data Matrix symbol can hold, so the refusal comes
    // from the encoding library and its text starts with "zint".
    const CodeResult tooLong = encodeDataMatrix(QString(5000, u'A'));
    EXPECT_FALSE(tooLong.symbol);
    EXPECT_TRUE(tooLong.error.startsWith(QStringLiteral("zint")));
    // Seven digits go in and the eighth is worked out: 1 x 3 + 2 x 1 + 3 x 3 = 14, and 6 brings it
    // to the next multiple of ten. The full number is in humanReadable.
    const CodeResult ean = encodeEan(QStringLiteral("0012003"));
    ASSERT_TRUE(ean.symbol);
    EXPECT_EQ(ean.symbol->humanReadable, QStringLiteral("00120036"));
}

} // namespace
} // namespace qorv::labels::test
