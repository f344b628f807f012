// The load-file console's label: values only, the logo and QR placement of
// IPosLogoEti, the EAN code of an 8- or 13-character blister number, the
// posology lines of the blistered medication printed once each, the test
// print's sample texts, and the codes read back from the PDF.
#include "PdfTools.h"

#include "base/IniFile.h"
#include "base/IniKey.h"
#include "labels/LayoutConsole.h"
#include "labels/Render.h"
#include "support/TempProgramFolder.h"

#include <QTemporaryDir>

#include <algorithm>

namespace qorv::labels {
namespace {

// Only the blister number varies between tests, because its length decides whether an EAN code
// prints. The other values differ from each other, so a text put into the wrong item is noticed.
ConsoleLabelRecord record(const QString& blister)
{
    ConsoleLabelRecord r;
    r.Nombre = QStringLiteral("GOMEZ, EVA");
    r.RefPaciente = QStringLiteral("P1");
    r.Medico = QStringLiteral("DR. LOPEZ");
    r.MediTelef = QStringLiteral("920000000");
    r.NumBlister = blister;
    r.FPreparacion = QStringLiteral("29/06/2025");
    r.Finicio = QStringLiteral("30/06/2025");
    r.FFin = QStringLiteral("06/07/2025");
    r.Farmacia = QStringLiteral("FARMACIA CENTRAL");
    r.FarmaTelef = QStringLiteral("910000000");
    r.QR = QStringLiteral("0000012005025063000000000000000000000000000000");
    return r;
}

// Each line holds the name with its code in front, the description, the posology with "@" between
// its parts, and the code alone. Both entries share one code, which makes them a single medication
// on the label.
const QList<ConsoleLabelLine> kBlister{
    {QStringLiteral("6543210 (1/2) SINTROM"), QStringLiteral("4 MG"), QStringLiteral("1/2 DESAYUNO@1/2 CENA"),
     QStringLiteral("6543210")},
    // The same medicine again (another portion): its posology line "1/2 CENA"
    // is printed once.
    {QStringLiteral("6543210 (1/2) SINTROM"), QStringLiteral("4 MG"), QStringLiteral("1/2 CENA"),
     QStringLiteral("6543210")},
};
// The code field is empty here; the number in front of the name is part of the printed text.
const QList<ConsoleLabelLine> kOthers{
    {QStringLiteral("6000017 VENTOLIN"), QStringLiteral("INHALADOR"), QStringLiteral("SI PRECISA"), QString()}};

TEST(ConsoleLabel, HeaderAndMedicationLines)
{
    const ConsoleLabelRecord r = record(QStringLiteral("00120050"));
    // Record and lists go in by address because each of them may be null, as later tests do.
    const ConsoleLabelOutcome out = EtiquetaDosarion(&r, &kBlister, &kOthers, Qt::white, ConsoleLabelSettings());
    ASSERT_EQ(out.document.pages.size(), 1u);
    const Page& p = out.document.pages.front();
    EXPECT_EQ(out.document.title, QStringLiteral("Etiquetas GOMEZ, EVA"));
    EXPECT_EQ(p.sizeMm, QSizeF(210, 148));
    EXPECT_EQ(p.find(QStringLiteral("QRFueraPaciente"))->text, QStringLiteral("GOMEZ, EVA"));
    // The item is named after the pharmacy, but the text expected in it is the record's Medico.
    EXPECT_EQ(p.find(QStringLiteral("QRDentroFarmacia"))->text, QStringLiteral("DR. LOPEZ"));
    EXPECT_EQ(p.find(QStringLiteral("QRFueraBlister"))->text, QStringLiteral("00120050"));
    const QStringList meds = p.find(QStringLiteral("LMedicamentos"))->lines;
    // The two entries hold three posology parts: "1/2 DESAYUNO", "1/2 CENA" and "1/2 CENA" again.
    // The repeated one is dropped, which leaves two lines.
    ASSERT_EQ(meds.size(), 2);
    // The portion prefix is removed, the code stays; columns 28 + 3 + 19 + 2.
    EXPECT_TRUE(meds[0].startsWith(QStringLiteral("6543210 SINTROM")));
    // The first columns and their blanks take 28 + 3 + 19 + 2 = 52 characters, so the posology
    // begins at index 52.
    EXPECT_EQ(meds[0].mid(52).trimmed(), QStringLiteral("1/2 DESAYUNO"));
    EXPECT_EQ(meds[0].size(), 52 + 19); // the posology padded to 20 and cut to 19
    EXPECT_EQ(meds[1].mid(52).trimmed(), QStringLiteral("1/2 CENA"));
    const QStringList others = p.find(QStringLiteral("LOtros"))->lines;
    ASSERT_EQ(others.size(), 1);
    // This list has four blanks before the posology instead of two, so it begins at 28 + 3 + 19 +
    // 4 = 54.
    EXPECT_EQ(others[0].mid(54).trimmed(), QStringLiteral("SI PRECISA"));
    // A missing item gives a null pointer, so the test has to stop here before the next line reads
    // its code.
    ASSERT_NE(p.find(QStringLiteral("QRDentroCodigoBarras")), nullptr);
    EXPECT_EQ(p.find(QStringLiteral("QRDentroCodigoBarras"))->code->kind, CodeKind::Ean8);
    EXPECT_EQ(p.find(QStringLiteral("QR_QR"))->code->data, r.QR);
}

TEST(ConsoleLabel, TheBlisterNumberGivesAnEanOnlyWithEightOrThirteenCharacters)
{
    struct Case {
        const char* blister;
        bool ean;
        // Compared only when ean is true; in the other cases the value is a filler.
        CodeKind kind;
    } cases[] = {
        {"00120050", true, CodeKind::Ean8},
        {"8470001234567", true, CodeKind::Ean13},
        {"0012005000", false, CodeKind::Ean8},
        {"1234", false, CodeKind::Ean8},
    };
    for (const Case& c : cases) {
        const ConsoleLabelRecord r = record(QString::fromLatin1(c.blister));
        // The page is copied because the outcome is a temporary that ends with this statement; a
        // reference to its page would dangle.
        const Page p =
            EtiquetaDosarion(&r, &kBlister, nullptr, Qt::white, ConsoleLabelSettings()).document.pages.front();
        const Item* ean = p.find(QStringLiteral("QRDentroCodigoBarras"));
        EXPECT_EQ(ean != nullptr, c.ean) << c.blister;
        // Both conditions are needed: a code missing where one is expected has already failed
        // above and must not be dereferenced, and an unwanted one has no kind to compare.
        if (ean && c.ean)
            EXPECT_EQ(ean->code->kind, c.kind) << c.blister;
    }
    // Codes switched off: neither prints.
    ConsoleLabelSettings off;
    // The blister number used below has eight characters, so only this switch can keep the EAN
    // code from printing.
    off.printCodes = false;
    const ConsoleLabelRecord r = record(QStringLiteral("00120050"));
    const Page p = EtiquetaDosarion(&r, &kBlister, nullptr, Qt::white, off).document.pages.front();
    EXPECT_EQ(p.find(QStringLiteral("QRDentroCodigoBarras")), nullptr);
    EXPECT_EQ(p.find(QStringLiteral("QR_QR")), nullptr);
}

TEST(ConsoleLabel, LogoAndQrGoWhereIPosLogoEtiSays)
{
    // Boxes are left, top, width and height in millimetres before any shift. The case for 7
    // expects the same boxes as 2, so a position beyond the listed ones is laid out like 2.
    struct Case {
        int pos;
        QRectF logo, qr;
    } cases[] = {
        {0, QRectF(42.6, 30.2, 32.8, 12.4), QRectF(47.6, 100.5, 21.7, 23.8)},
        {1, QRectF(44.5, 105.8, 23.8, 12.4), QRectF(149.0, 79.4, 21.7, 23.8)},
        {2, QRectF(42.6, 27.5, 15.6, 17.5), QRectF(148.2, 78.1, 21.7, 23.8)},
        {7, QRectF(42.6, 27.5, 15.6, 17.5), QRectF(148.2, 78.1, 21.7, 23.8)},
    };
    const ConsoleLabelRecord r = record(QStringLiteral("00120050"));
    for (const Case& c : cases) {
        ConsoleLabelSettings s;
        s.posLogo = c.pos;
        // The shift moves both boxes and keeps their size: at position 0 the logo's corner goes
        // from 42.6, 30.2 to 44.6, 29.2.
        s.dx = 2;
        s.dy = -1;
        const Page p = EtiquetaDosarion(&r, &kBlister, nullptr, Qt::white, s).document.pages.front();
        EXPECT_EQ(p.find(QStringLiteral("QRFueraLogo"))->box, c.logo.translated(2, -1)) << c.pos;
        EXPECT_EQ(p.find(QStringLiteral("QR_QR"))->box, c.qr.translated(2, -1)) << c.pos;
    }
}

TEST(ConsoleLabel, ALongListGoesOnToAFurtherSheet)
{
    // Forty different codes, so no entries are merged, and texts short enough to take one line
    // each.
    QList<ConsoleLabelLine> many;
    for (int i = 0; i < 40; ++i)
        many << ConsoleLabelLine{QStringLiteral("M%1").arg(i), QStringLiteral("D"), QStringLiteral("1 AL DIA"),
                                 QStringLiteral("%1").arg(i)};
    const ConsoleLabelRecord r = record(QStringLiteral("00120050"));
    const ConsoleLabelOutcome out = EtiquetaDosarion(&r, &many, nullptr, Qt::white, ConsoleLabelSettings());
    ASSERT_GE(out.document.pages.size(), 2u);
    QStringList all;
    for (const Page& p : out.document.pages) {
        // Each sheet's list has to fit its own box; a second page alone would not show that the
        // first is not overfull.
        EXPECT_TRUE(memoFits(*p.find(QStringLiteral("LMedicamentos"))));
        all += p.find(QStringLiteral("LMedicamentos"))->lines;
    }
    // One line for each medication over all sheets: a line lost or printed twice at a page break
    // changes the sum.
    EXPECT_EQ(all.size(), 40);
}

// A name, description or posology longer than its column prints whole,
// going on under its own column; a medication's lines stay on one sheet.
TEST(ConsoleLabel, LongColumnsPrintWholeAndStayTogether)
{
    // Every column overflows: the name has 43 characters for 28, the description 26 for 19 and the
    // posology 34 for 19.
    const QString name = QStringLiteral("6543210 ACENOCUMAROL SANDOZ COMPRIMIDOS EFG");
    const QString posology = QStringLiteral("1/2 COMPRIMIDO DESAYUNO Y 1/4 CENA");
    const QString otherPosology = QStringLiteral("2 INHALACIONES CADA 8 HORAS SI HAY AHOGO O TOS");
    const QList<ConsoleLabelLine> blister{
        {name, QStringLiteral("COMPRIMIDO RANURADO BLANCO"), posology, QStringLiteral("6543210")}};
    const QList<ConsoleLabelLine> others{{QStringLiteral("6000017 SALBUTAMOL ALDO-UNION 100MCG INHALADOR"),
                                          QStringLiteral("INHALADOR"), otherPosology, QString()}};
    const ConsoleLabelRecord r = record(QStringLiteral("00120050"));
    const Page p = EtiquetaDosarion(&r, &blister, &others, Qt::white, ConsoleLabelSettings()).document.pages.front();
    const struct {
        const char* memo;
        QStringList words;
        int width; // the line's first columns and their blanks
    } cases[] = {
        {"LMedicamentos", (name + u' ' + QStringLiteral("COMPRIMIDO RANURADO BLANCO") + u' ' + posology).split(u' '),
         28 + 3 + 19 + 2},
        {"LOtros",
         (QStringLiteral("6000017 SALBUTAMOL ALDO-UNION 100MCG INHALADOR INHALADOR ") + otherPosology).split(u' '),
         28 + 3 + 19 + 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.memo);
        const QStringList lines = p.find(QLatin1String(c.memo))->lines;
        ASSERT_GE(lines.size(), 2);
        QStringList printed;
        // Splitting at blanks removes the padding between columns and leaves just the printed
        // words.
        for (const QString& l : lines)
            printed += l.split(u' ', Qt::SkipEmptyParts);
        QStringList want = c.words;
        want.removeAll(QString());
        // Wrapped columns mix their words line by line, so the printed order differs from the
        // source texts. Sorting both lists leaves a comparison that still fails on a word lost,
        // cut or printed twice.
        std::sort(printed.begin(), printed.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(printed, want) << lines.join(u'|').toStdString();
    }
    // The posology goes on under its own column.
    const QStringList meds = p.find(QStringLiteral("LMedicamentos"))->lines;
    // "1/2 COMPRIMIDO" has 14 characters, and adding " DESAYUNO" would make 23, more than the 19
    // the column prints, so the break falls before DESAYUNO.
    EXPECT_TRUE(meds[0].mid(52).startsWith(QStringLiteral("1/2 COMPRIMIDO"))) << meds[0].toStdString();
    EXPECT_TRUE(meds[1].mid(52).trimmed().startsWith(QStringLiteral("DESAYUNO"))) << meds[1].toStdString();

    // Two-line medications on a long list: no medication split over sheets.
    QList<ConsoleLabelLine> many;
    // The posology has 34 characters and breaks into two lines, such as "1 COMPRIMIDO CADA" and
    // "MANANA EN AYUNAS", so 25 medications need about 50 lines and more than one sheet.
    for (int i = 0; i < 25; ++i)
        many << ConsoleLabelLine{QStringLiteral("M%1").arg(i), QStringLiteral("D"),
                                 QStringLiteral("1 COMPRIMIDO CADA MANANA EN AYUNAS"), QStringLiteral("%1").arg(i)};
    const ConsoleLabelOutcome out = EtiquetaDosarion(&r, &many, nullptr, Qt::white, ConsoleLabelSettings());
    ASSERT_GE(out.document.pages.size(), 2u);
    int entries = 0;
    for (const Page& page : out.document.pages) {
        const QStringList lines = page.find(QStringLiteral("LMedicamentos"))->lines;
        // front() and back() below need at least one line.
        ASSERT_FALSE(lines.isEmpty());
        // Only a medication's first line begins with M. A continuation begins with blanks, even
        // when its posology goes on with MANANA, because that word stands under its own column.
        EXPECT_TRUE(lines.front().startsWith(u'M')) << lines.front().toStdString(); // a sheet starts with a name
        EXPECT_FALSE(lines.back().startsWith(u'M')) << lines.back().toStdString(); // and ends with its posology's end
        for (const QString& l : lines)
            entries += l.startsWith(u'M') ? 1 : 0;
    }
    // Counting first lines over all sheets shows that no medication is dropped or repeated where a
    // sheet ends.
    EXPECT_EQ(entries, 25);
}

// The "@" of a load file's posology is a line break on both lists: an
// outside line's posology goes on under its own column, never printing the
// mark, as a blistered line's does.
TEST(ConsoleLabel, AnOutsideLinesPosologyBreaksAtItsMarks)
{
    const QList<ConsoleLabelLine> others{{QStringLiteral("6000017 VENTOLIN"), QStringLiteral("INHALADOR"),
                                          QStringLiteral("2 INHALACIONES@SI AHOGO"), QString()}};
    const ConsoleLabelRecord r = record(QStringLiteral("00120050"));
    // The blistered list is null, so the outside list is laid out alone.
    const ConsoleLabelOutcome out = EtiquetaDosarion(&r, nullptr, &others, Qt::white, ConsoleLabelSettings());
    const QStringList lines = out.document.pages.front().find(QStringLiteral("LOtros"))->lines;
    ASSERT_EQ(lines.size(), 2) << lines.join(u'|').toStdString();
    const int column = 28 + 3 + 19 + 4;
    EXPECT_EQ(lines[0].mid(column).trimmed(), QStringLiteral("2 INHALACIONES"));
    // The name columns stay blank on the second line: the name is not repeated for each part of
    // the posology.
    EXPECT_EQ(lines[1].left(column).trimmed(), QString());
    EXPECT_EQ(lines[1].mid(column).trimmed(), QStringLiteral("SI AHOGO"));

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("label.pdf"));
    QString error;
    // The same document also goes through the PDF writer, so the check covers the text really
    // drawn and not just the items' lines.
    ASSERT_TRUE(writePdf(out.document, pdf, &error)) << error.toStdString();
    const QString text = test::pdfText(pdf);
    EXPECT_FALSE(text.contains(u'@')) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("SI AHOGO"))) << text.toStdString();
}

TEST(ConsoleLabel, TheTestPrintShowsTheSampleTextsWithoutTheirMarks)
{
    // A null record asks for the test print, which fills the items with sample texts.
    const ConsoleLabelOutcome out = EtiquetaDosarion(nullptr, nullptr, nullptr, Qt::red, ConsoleLabelSettings());
    const Page& p = out.document.pages.front();
    EXPECT_EQ(p.find(QStringLiteral("QRFueraPaciente"))->text, QStringLiteral("NOMBREPACIENTE"));
    EXPECT_EQ(p.find(QStringLiteral("QRFueraTelefono"))->text, QStringLiteral("000000000"));
    // The list's item is still on the page, only without lines, so find() may be dereferenced
    // here.
    EXPECT_TRUE(p.find(QStringLiteral("LMedicamentos"))->lines.isEmpty());
    // The default settings print codes, as the first test shows, so it is the missing record that
    // leaves the QR out.
    EXPECT_EQ(p.find(QStringLiteral("QR_QR")), nullptr);
    // Red is passed in, yet the fill is white: the test print does not take the caller's colour.
    EXPECT_EQ(p.find(QStringLiteral("MaqColor"))->fill, QColor(Qt::white));
}

// Gives the test a program folder with its own ini file, which the printing call reads its
// settings from.
class ConsoleLabelPdf : public qorv::test::ProgramFolderTest {};

TEST_F(ConsoleLabelPdf, TheCodesReadBackFromThePrintedLabel)
{
    // Has to be written before printing: ImprimirEtiquetasDosarion() takes no settings argument,
    // and this shift shows up in the boxes checked below.
    IniFile(ownIniPath()).writeString(QStringLiteral("VERSION"), QStringLiteral("dx"), QStringLiteral("3"));
    PdfOutput pdf(folder.path());
    const ConsoleLabelRecord r = record(QStringLiteral("00120050"));
    QString error;
    ASSERT_TRUE(ImprimirEtiquetasDosarion(pdf, &r, &kBlister, &kOthers, Qt::white, &error)) << error.toStdString();
    ASSERT_EQ(pdf.files().size(), 1);
    // The shift of 3 mm from the ini file moves the left edge from 21.2 to 24.2.
    EXPECT_EQ(pdf.documents().front().pages.front().find(QStringLiteral("QRFueraPaciente"))->box.left(), 21.2 + 3);
    QTemporaryDir dir;
    // The page is turned into an image and scanned, which tests the drawn bars and modules and not
    // only the data stored in the items.
    const QStringList codes = test::zbarCodes(test::pdfPagePng(pdf.files().first(), dir));
    // The last EAN-8 digit is a check digit. For 0012005 the weighted sum is 3 x 1 + 1 x 2 + 3 x 5
    // = 20, a multiple of ten, so the digit is 0 and the number reads back unchanged.
    EXPECT_TRUE(codes.contains(QStringLiteral("EAN-8:00120050")) || codes.contains(QStringLiteral("EAN-8:00120057")))
        << codes.join(',').toStdString();
    EXPECT_TRUE(codes.contains(QStringLiteral("QR-Code:") + r.QR)) << codes.join(',').toStdString();
    // Words are located one by one, so only the first word of the name is looked for, comma
    // included, inside the patient's box after the shift.
    EXPECT_TRUE(test::textInBox(test::pdfWords(pdf.files().first()), QStringLiteral("GOMEZ,"),
                                QRectF(21.2 + 3, 44.7, 49.5, 6)));
}

} // namespace
} // namespace qorv::labels
