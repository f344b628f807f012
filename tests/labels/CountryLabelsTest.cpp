// The U.S. label and card list, and the UK labels of the program and of the
// load-file console.
#include "LabelFixture.h"
#include "PdfTools.h"

#include "base/IniFile.h"
#include "base/IniKey.h"
#include "labels/LabelLayouts.h"
#include "labels/LayoutConsole.h"
#include "labels/Render.h"
#include "support/TempProgramFolder.h"

namespace qorv::labels::test {
namespace {

// Checks the labels and the card list of the U.S. and the UK label, which is laid out both by the
// program and by the console that works from a load record. The tests fill a HandLoad or a
// ConsoleLabelRecord by hand, call a layout routine and look its items up by name in the document
// that comes back. The console tests also read words or QR codes back from a PDF. The U.S.
// posology text carries directions, prescription and doctor in one string, parted by the cedilla
// defined here.
const QChar kC(0x00E7);

TEST(UsPosology, SplitAtCedilla)
{
    // Parts that are absent come back empty: a text without a cedilla is all directions, and a
    // closing cedilla leaves the doctor empty. A line break does not part anything, it stays
    // inside the directions.
    const struct {
        QString in;
        const char *ind, *rx, *med;
    } cases[] = {
        {QStringLiteral("1 TAB DAILY") + kC + QStringLiteral("Rx 123") + kC + QStringLiteral("DR. SMITH"),
         "1 TAB DAILY", "Rx 123", "DR. SMITH"},
        {QStringLiteral("1 TAB DAILY"), "1 TAB DAILY", "", ""},
        {QStringLiteral("1 TAB\n2 TAB") + kC + QStringLiteral("Rx 9") + kC, "1 TAB\n2 TAB", "Rx 9", ""},
    };
    for (const auto& c : cases) {
        const PosologiaUSA p = partesPosologiaUSA(c.in);
        EXPECT_EQ(p.indicaciones, QString::fromUtf8(c.ind));
        EXPECT_EQ(p.receta, QString::fromUtf8(c.rx));
        EXPECT_EQ(p.medico, QString::fromUtf8(c.med));
    }
}

class UsLabels : public ::testing::Test {
protected:
    void SetUp() override
    {
        h.settings.Pais = QStringLiteral("9");
        // Although iPrintQR is 0 here, the tests below expect a QR_QR item on the label and on the
        // second card: the U.S. prints carry the code whatever this setting says.
        h.settings.iPrintQR = 0;
        h.settings.iprintCNlabel = 1;
        // The beyond-use date expected below, 16/03/2024, lies 15 days after 01/03/2024, so it is
        // not counted from the load's first day, 04/03/2024.
        h.settings.nDiascaduBlister = 15;
        h.patient.insert(QStringLiteral("Direccion"), QStringLiteral("12 MAIN ST"));
        h.blister(QStringLiteral("100"), QStringLiteral("100 LISINOPRIL 10MG"), 7,
                  QStringLiteral("0,5 TAB AM\n1 TAB PM") + kC + QStringLiteral("Rx 2024-000123-REFILL") + kC
                      + QStringLiteral("DR. SMITH"));
    }
    HandLoad h;
};

TEST_F(UsLabels, LabelPairsPerLineWholeRxRealBeyondDateAndCodesAlways)
{
    LabelContext ctx = h.context();
    const LayoutOutcome o = ImprimirEtiquetasUSA(ctx);
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    const Page& p = o.document.pages[0];
    const QStringList meds = p.find(QStringLiteral("LMedicamentos"))->lines;
    ASSERT_EQ(meds.size(), 4);
    EXPECT_TRUE(meds[0].startsWith(QStringLiteral("LISINOPRIL 10MG")));
    // The label puts its own "Rx#" before the prescription text, which begins with "Rx" itself, so
    // both stand in the line.
    EXPECT_TRUE(meds[0].endsWith(QStringLiteral(" Rx# Rx 2024-000123-REFILL"))) << meds[0].toStdString();
    EXPECT_TRUE(meds[1].contains(QStringLiteral("½ TAB AM")));
    EXPECT_TRUE(meds[3].contains(QStringLiteral("1 TAB PM")));
    EXPECT_EQ(p.find(QStringLiteral("QRBeyond"))->text, QStringLiteral("16/03/2024"));
    EXPECT_NE(p.find(QStringLiteral("QR_QR")), nullptr);
    EXPECT_NE(p.find(QStringLiteral("QRDentroCodigoBarras")), nullptr);
    // The code switch was cleared for this print only.
    EXPECT_EQ(h.settings.iprintCNlabel, 1);
    // The context holds settings of its own: its switch reads 0 while the fixture's still reads 1,
    // so a later print starts from the user's choice.
    EXPECT_EQ(ctx.settings().iprintCNlabel, 0);
}

// A name longer than its column and directions longer than theirs print
// whole on the label, each going on under its own column.
TEST_F(UsLabels, LongNamesAndDirectionsPrintWholeOnTheLabel)
{
    // Takes out the medication that SetUp added, so that the four lines counted below belong to
    // this one alone.
    h.rec.emptyDataSet();
    h.blister(QStringLiteral("300"), QStringLiteral("300 HYDROCODONE BITARTRATE AND ACETAMINOPHEN 5MG/325MG"), 7,
              QStringLiteral("1 TAB EVERY 6 HOURS AS NEEDED FOR PAIN") + kC + QStringLiteral("Rx 77") + kC
                  + QStringLiteral("DR. JONES"));
    LabelContext ctx = h.context();
    const LayoutOutcome o = ImprimirEtiquetasUSA(ctx);
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    const QStringList meds = o.document.pages[0].find(QStringLiteral("LMedicamentos"))->lines;
    ASSERT_EQ(meds.size(), 4) << meds.join(u'|').toStdString();
    // The name's rest under the name, the directions' rest under the
    // directions.
    EXPECT_EQ(meds[0], QStringLiteral("HYDROCODONE BITARTRATE AND").leftJustified(35) + QStringLiteral(" Rx# Rx 77"));
    EXPECT_EQ(meds[1].trimmed(), QStringLiteral("ACETAMINOPHEN 5MG/325MG"));
    // The column is measured on the first directions line, and the next line must be indented by
    // just as much. The check that follows also stops the test when the directions are not found
    // and the index is -1.
    const qsizetype column = meds[2].indexOf(QStringLiteral("1 TAB EVERY 6 HOURS"));
    ASSERT_GT(column, 0) << meds[2].toStdString();
    EXPECT_EQ(meds[3], QString(column, u' ') + QStringLiteral("AS NEEDED FOR PAIN"));
}

TEST_F(UsLabels, CardListCountsItsCardsAndKeepsTheRxWhole)
{
    // With the medication from SetUp this makes 25, more than one card holds.
    for (int i = 0; i < 24; ++i)
        h.blister(QString::number(200 + i),
                  QString::number(200 + i) + QStringLiteral(" MED ") + QString::number(200 + i), 7,
                  QStringLiteral("1 TAB") + kC + QStringLiteral("Rx ") + QString::number(i));
    LabelContext ctx = h.context();
    const LayoutOutcome o = ImprimirListadoUSA(ctx, true);
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    EXPECT_TRUE(o.preview);
    EXPECT_EQ(o.document.title, QStringLiteral("Label"));
    ASSERT_EQ(o.document.pages.size(), 2u);
    EXPECT_EQ(o.document.pages[0].find(QStringLiteral("cPaginasC"))->text, QStringLiteral("Card 1 of 2"));
    EXPECT_EQ(o.document.pages[1].find(QStringLiteral("cPaginasC"))->text, QStringLiteral("Card 2 of 2"));
    EXPECT_NE(o.document.pages[1].find(QStringLiteral("QR_QR")), nullptr);
    // The warning's sentences read apart: a blank after each full stop.
    for (const Page& p : o.document.pages) {
        const Item* notice = p.find(QStringLiteral("QRAvisoUSA"));
        ASSERT_NE(notice, nullptr);
        // The notice is broken into lines to fit its box, so they are joined before a sentence is
        // searched that may run over a break.
        const QString text = notice->lines.join(u' ');
        EXPECT_TRUE(text.contains(
            QStringLiteral("about side effects. You may report side effects to the FDA at 1-800-FDA-1088")))
            << text.toStdString();
        // Finds a full stop or colon with a capital directly after it, and also two blanks in a
        // row, which joining the sentences carelessly would give.
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[.:][A-Z]|  ")))) << text.toStdString();
    }
    // The prescription has to be the whole text of one item. Both cards are searched, so the test
    // does not depend on the order of the medications.
    bool whole = false;
    for (const Page& p : o.document.pages)
        for (const Item& it : p.items)
            whole = whole || it.text == QStringLiteral("Rx#: Rx 2024-000123-REFILL");
    EXPECT_TRUE(whole);
}

TEST(UkLabel, NameQrAndDaysOfTheLoad)
{
    HandLoad h;
    h.settings.iPrintQR = 0;
    LabelContext ctx = h.context();
    const LayoutOutcome o = ImprimirEtiquetasUK(ctx);
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    const Page& p = o.document.pages[0];
    EXPECT_EQ(p.sizeMm, QSizeF(70, 35));
    EXPECT_EQ(p.find(QStringLiteral("QRFueraPaciente"))->text, QStringLiteral("Lucia Martin Vega"));
    EXPECT_EQ(p.find(QStringLiteral("QRFueraInicio"))->text, QStringLiteral("04/03/2024"));
    EXPECT_EQ(p.find(QStringLiteral("QRFueraFin"))->text, QStringLiteral("10/03/2024"));
    EXPECT_NE(p.find(QStringLiteral("QR_QR")), nullptr);
}

class ConsoleUk : public qorv::test::ProgramFolderTest {};

// A short patient name is set in full size: the QR code starts below its
// line on both UK labels and covers no part of it; the code still decodes.
TEST_F(ConsoleUk, TheNameStandsWholeAboveTheQrCode)
{
    HandLoad h;
    h.patient.insert(QStringLiteral("NOMBRE"), QStringLiteral("LUIS MARTIN RUIZ"));
    LabelContext ctx = h.context();
    const LayoutOutcome o = ImprimirEtiquetasUK(ctx);
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    ConsoleLabelRecord r;
    r.Nombre = QStringLiteral("LUIS MARTIN RUIZ");
    r.Finicio = QStringLiteral("30/06/2025");
    r.FFin = QStringLiteral("06/07/2025");
    r.QR = QStringLiteral("0000012005025063000000000000000000000000000000");
    const Document console = EtiquetaUKPharmacyDosarion(&r, true, ConsoleLabelSettings{}, nullptr);
    const struct {
        const char* which;
        const Document* doc;
    } cases[] = {{"the program's label", &o.document}, {"the console's label", &console}};
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.which);
        const Page& p = c.doc->pages.front();
        const Item* name = p.find(QStringLiteral("QRFueraPaciente"));
        const Item* qr = p.find(QStringLiteral("QR_QR"));
        ASSERT_TRUE(name && qr);
        EXPECT_EQ(name->font.points, 9.0);
        // Compares the boxes of the layout. The words read from the PDF further down show where
        // the text is really drawn, which a box alone cannot tell.
        EXPECT_GE(qr->box.top(), name->box.bottom()) << "the code covers the name's box";
        const QString pdf = dir.filePath(QString::fromUtf8(c.which) + QStringLiteral(".pdf"));
        ASSERT_TRUE(writePdf(*c.doc, pdf, nullptr));
        QStringList words;
        for (const PdfWord& w : pdfWords(pdf)) {
            if (!QStringLiteral("LUIS MARTIN RUIZ").split(u' ').contains(w.text))
                continue;
            words << w.text;
            EXPECT_LE(w.mm.bottom(), qr->box.top() + 0.05) << w.text.toStdString() << " runs under the code";
        }
        // The loop above passes when no word of the name is found, so this line is what demands
        // the whole name, in order and without repeats.
        EXPECT_EQ(words.join(u' '), QStringLiteral("LUIS MARTIN RUIZ"));
        EXPECT_TRUE(qr->box.bottom() <= p.sizeMm.height()) << "the code runs off the label";
        // The text of the code is known here just for the console's label, whose record was filled
        // above, so that is the one decoded and compared.
        if (c.doc == &console) {
            const QStringList codes = zbarCodes(pdfPagePng(pdf, dir, 600));
            EXPECT_TRUE(codes.contains(QStringLiteral("QR-Code:") + r.QR)) << codes.join(u',').toStdString();
        }
    }
}

TEST_F(ConsoleUk, PrintsFromTheRecordAndTheIniAndItsTestPrint)
{
    IniFile ini(ownIniPath());
    ini.writeString(QStringLiteral("VERSION"), QStringLiteral("dx"), QStringLiteral("2"));
    ini.writeString(QStringLiteral("VERSION"), QStringLiteral("dy"), QStringLiteral("1"));
    ini.writeString(QStringLiteral("VERSION"), QStringLiteral("PRINTER"), QStringLiteral("uk-labels"));
    ConsoleLabelRecord r;
    r.Nombre = QStringLiteral("SMITH, ANN");
    r.NumBlister = QStringLiteral("B-77");
    r.Finicio = QStringLiteral("30/06/2025");
    r.FFin = QStringLiteral("06/07/2025");
    r.QR = QStringLiteral("0000012005025063000000000000000000000000000000");
    const QList<ConsoleLabelLine> blister{
        {QStringLiteral("1 A"), QStringLiteral("B"), QStringLiteral("1"), QStringLiteral("1")}};

    // Notes the printer name and then hands the print on to PdfOutput, so the documents and files
    // are still there for the checks below.
    struct Recorder : PdfOutput {
        using PdfOutput::PdfOutput;
        bool print(const Document& d, const QString& printer, bool preview, QString* e) override
        {
            printers << printer;
            return PdfOutput::print(d, printer, preview, e);
        }
        QStringList printers;
    } out(folder.path());
    QString error;
    ASSERT_TRUE(ImprimirEtiquetasUKPharmacyDosarion(out, &r, &blister, nullptr, &error)) << error.toStdString();
    // With neither record nor lines the routine makes its test print, from sample texts of its
    // own.
    ASSERT_TRUE(ImprimirEtiquetasUKPharmacyDosarion(out, nullptr, nullptr, nullptr, &error)) << error.toStdString();
    EXPECT_EQ(out.printers, (QStringList{QStringLiteral("uk-labels"), QStringLiteral("uk-labels")}));
    const Page& real = out.documents()[0].pages[0];
    EXPECT_EQ(real.find(QStringLiteral("QRFueraPaciente"))->text, QStringLiteral("SMITH, ANN"));
    EXPECT_EQ(real.find(QStringLiteral("QRFueraBlister"))->text, QStringLiteral("B-77"));
    // The offsets dx = 2 and dy = 1 from the ini file are added to the item's place on the label:
    // 4.2 + 2 = 6.2 from the left and 2.4 + 0.3 + 1 = 3.7 from the top.
    EXPECT_DOUBLE_EQ(real.find(QStringLiteral("QRFueraPaciente"))->box.left(), 4.2 + 2);
    EXPECT_DOUBLE_EQ(real.find(QStringLiteral("QRFueraPaciente"))->box.top(), 2.4 + 0.3 + 1);
    QTemporaryDir dir;
    const QStringList codes = zbarCodes(pdfPagePng(out.files().first(), dir, 600));
    EXPECT_TRUE(codes.contains(QStringLiteral("QR-Code:") + r.QR)) << codes.join(u',').toStdString();
    const Page& sample = out.documents()[1].pages[0];
    // The sample texts are printed as they stand, the date without separators, and no QR code is
    // set.
    EXPECT_EQ(sample.find(QStringLiteral("QRFueraPaciente"))->text, QStringLiteral("NOMBREPACIENTE"));
    EXPECT_EQ(sample.find(QStringLiteral("QRFueraInicio"))->text, QStringLiteral("01012000"));
    EXPECT_EQ(sample.find(QStringLiteral("QR_QR")), nullptr);
}

} // namespace
} // namespace qorv::labels::test
