// The A4 records of a load: the detailed summary (cell headers, cell lines,
// lists, signatures) and the delivery's medication list.
#include "LabelFixture.h"
#include "PdfTools.h"

#include "labels/DocumentExport.h"
#include "labels/LabelLayouts.h"
#include "labels/PrintHooks.h"
#include "labels/Render.h"

namespace qorv::labels::test {
namespace {

// A missing item gives an empty list, but a text item with empty text gives a list holding one
// empty string. A check for "prints nothing" that must hold for both kinds therefore joins the
// result before asking isEmpty(). The page has to exist.
QStringList linesOf(const LayoutOutcome& o, const char* name, size_t page = 0)
{
    const Item* it = o.document.pages.at(page).find(QLatin1String(name));
    if (!it)
        return {};
    return it->kind == ItemKind::Memo ? it->lines : QStringList{it->text};
}

// Installs a signature source for one test and removes it after.
struct SignaturesFor {
    // Explicit, so that a signature set is installed only by a named object whose scope limits how
    // long it stays in force.
    explicit SignaturesFor(LoadSignaturePrint p)
    {
        // The lambda holds its own copy of p, so changing the caller's struct later does not alter
        // what prints; a new instance is needed for that. The int argument is ignored: every
        // request gets the same signatures.
        setLoadSignatureSource([p](int) { return p; });
    }
    // Leaves no source at all instead of putting back an earlier one. With two instances in a
    // scope the later one is in force, and once it is destroyed the earlier one's signatures are
    // gone too.
    ~SignaturesFor() { setLoadSignatureSource({}); }
};

// Calls the header function directly, without a load. It returns one string for each of the 28
// cells, and the cell numbers in the table count from 1. A load that lays out as a plain week gets
// no headers at all, since the printed grid already says which day and take each cell is.
TEST(SummaryCells, HeadersOfLoadsThatStartLateOrHoldOneTake)
{
    // 1 March 2027 is a Monday, which the weekday names in the expected headers rely on.
    const QDate monday(2027, 3, 1);
    const struct {
        const char* name;
        int primera, toma;
        int fechaFinDias;
        std::vector<std::pair<int, QString>> want; // cell -> header
        int firstEmpty; // first cell without header, 0 none
    } cases[] = {
        {"weekly from breakfast", 0, 0, 6, {}, 1},
        {"from lunch",
         1,
         0,
         7,
         {{1, QStringLiteral("01/03/2027   LUNES   COMIDA")},
          {3, QStringLiteral("01/03/2027   LUNES   NOCHE")},
          {4, QStringLiteral("02/03/2027   MARTES   DESAYUNO")},
          {28, QStringLiteral("08/03/2027   LUNES   DESAYUNO")}},
         0},
        {"take 4 over 7 days",
         0,
         4,
         6,
         {{1, QStringLiteral("01/03/2027   LUNES   NOCHE")}, {7, QStringLiteral("07/03/2027   DOMINGO   NOCHE")}},
         8},
    };
    // With four takes a day, a start at lunch shifts each cell by one take. Cell 28 is 27 takes
    // after Monday's lunch, or 28 after Monday's breakfast, and 28 / 4 = 7 whole days, so it is
    // breakfast on 08/03. That is why this case ends seven days after its start and the plain week
    // only six. With a single take, a cell stands for a day: seven headers, then blanks from cell
    // 8.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList h = resumenCabecerasCeldas(monday, monday.addDays(c.fechaFinDias), c.primera, c.toma);
        // Must stop the test on failure, because the at() calls below read up to index 27.
        ASSERT_EQ(h.size(), 28);
        for (const auto& [cell, text] : c.want)
            EXPECT_EQ(h.at(cell - 1), text) << cell;
        // Zero means that the case makes no claim about blank headers, so the loop is skipped.
        if (c.firstEmpty > 0)
            for (int n = c.firstEmpty; n <= 28; ++n)
                EXPECT_TRUE(h.at(n - 1).isEmpty()) << n;
    }
}

// Fixture for the A4 summary: a hand-built load in h and the contents of the 28 cells in det.
// SetUp fills both, a test may then change h, and print() reads them as they are at that moment,
// so changes must come before the call.
class Summary : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One table per cell, with cell n at index n - 1. Each needs its fields created before
        // cell() can append a row to it.
        det.assign(28, MemTable());
        for (MemTable& t : det)
            CreateRecargacDSDet(t);
        h.blister(QStringLiteral("100"), QStringLiteral("100 ENALAPRIL 5MG"), 7, QStringLiteral("1-0-0-0"));
        // The same medication is entered twice on purpose, with identical posology. The summary
        // has to merge the two rows into one total, 3.5 + 3.5 = 7, and list each posology line
        // once rather than twice.
        h.blister(QStringLiteral("200"), QStringLiteral("(1/2) 200 SINTROM 4MG"), 3.5,
                  QStringLiteral("1/2 LUNES\n1/2 JUEVES"));
        h.blister(QStringLiteral("200"), QStringLiteral("(1/2) 200 SINTROM 4MG"), 3.5,
                  QStringLiteral("1/2 LUNES\n1/2 JUEVES"));
        h.outside(QStringLiteral("300"), QStringLiteral("300 VENTOLIN"), QStringLiteral("SI PRECISA"));
        // The lot code holds an "@" and the serial number has 30 characters, so the lot line tests
        // both the replacement of the sign and a long value that must not be shortened.
        h.lot(QStringLiteral("100"), QStringLiteral("100 ENALAPRIL 5MG"), QStringLiteral("L1@A"),
              QStringLiteral("05/2028"), QStringLiteral("SN1234567890123456789012345678"));
        // Cells 1 and 4 get contents and the others stay empty; Numref is the number that a cell
        // line shows in brackets to point at the lot list.
        cell(1, 100, QStringLiteral("ENALAPRIL 5MG"), 1, 1);
        cell(1, 200, QStringLiteral("SINTROM 4MG"), 0.5, 1);
        cell(4, 200, QStringLiteral("SINTROM 4MG"), 0.5, 1);
    }
    // Takes the printed cell number, 1 to 28, and converts it to the index in det. Repeated calls
    // for a cell add lines to it in call order.
    void cell(int n, int id, const QString& name, double cantidad, int numref)
    {
        det[size_t(n - 1)].append({{QStringLiteral("Idmedicamento"), id},
                                   {QStringLiteral("Medicamento"), name},
                                   {QStringLiteral("Cantidad"), cantidad},
                                   {QStringLiteral("Numref"), numref}});
    }
    // The context is built anew for each call, so a test can print, change settings, rows or
    // signatures and print again.
    LayoutOutcome print()
    {
        LabelInput in = h.input();
        // Only the address is handed over; det is a member of the fixture and so outlives the
        // context that reads it.
        in.EtiDet = &det;
        LabelContext c(nullptr, h.settings, in);
        c.setRows(h.load, h.patient, h.preparer);
        return ImprimirResumenCompleto(c, true);
    }
    HandLoad h;
    std::vector<MemTable> det;
};

// Checks the whole sheet in its ordinary state, first the outcome and page, then each list against
// the rows from SetUp, and last the geometry of everything on the page.
TEST_F(Summary, ListsCellsAndLotsFollowTheirRules)
{
    const LayoutOutcome o = print();
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    EXPECT_TRUE(o.preview);
    EXPECT_TRUE(o.document.tableExports);
    EXPECT_EQ(o.document.title, QStringLiteral("Label Completo"));
    ASSERT_EQ(o.document.pages.size(), 1u);
    // A4 lying on its side, width first.
    EXPECT_EQ(o.document.pages[0].sizeMm, QSizeF(297, 210));

    // One line per medication and posology line, each with the medication's total.
    const QStringList meds = linesOf(o, "LMedicamentos");
    // One line for ENALAPRIL and two for SINTROM. Without merging the duplicate rows there would
    // be five.
    ASSERT_EQ(meds.size(), 3);
    EXPECT_TRUE(meds[0].startsWith(QStringLiteral("7     100 ENALAPRIL 5MG"))) << meds[0].toStdString();
    // The total is the merged 7, not 3.5, and the "(1/2)" that stands before the code in the
    // load's row is not printed.
    EXPECT_TRUE(meds[1].startsWith(QStringLiteral("7     200 SINTROM 4MG"))) << meds[1].toStdString();
    EXPECT_TRUE(meds[1].endsWith(QStringLiteral("1/2 LUNES")));
    EXPECT_TRUE(meds[2].endsWith(QStringLiteral("1/2 JUEVES")));
    // Lots: numbered, "@" as "-", the serial number kept whole.
    const QStringList lots = linesOf(o, "LCaducidad");
    ASSERT_EQ(lots.size(), 1);
    EXPECT_TRUE(lots[0].startsWith(QStringLiteral("(1) 100 ENALAPRIL 5MG")));
    EXPECT_TRUE(lots[0].contains(QStringLiteral("L1-A (SN1234567890123456789012345678)"))) << lots[0].toStdString();
    // Cells: quantity with a comma, the lot's number, code and name.
    EXPECT_EQ(linesOf(o, "A1"),
              (QStringList{QStringLiteral("1 (1) 100 ENALAPRIL 5MG"), QStringLiteral("0,5 (1) 200 SINTROM 4MG")}));
    // Cell 4 holds half a tablet of a single medication, so 0.5 appears with a decimal comma and
    // its reference (1).
    EXPECT_EQ(linesOf(o, "A4"), QStringList{QStringLiteral("0,5 (1) 200 SINTROM 4MG")});
    EXPECT_TRUE(linesOf(o, "A2").isEmpty());
    // The dates of the week on their weekday's rows.
    EXPECT_EQ(linesOf(o, "d1"), QStringList{QStringLiteral("04/03/2024")});
    EXPECT_EQ(linesOf(o, "d7"), QStringList{QStringLiteral("10/03/2024")});
    // Every line fits its box: nothing was lost and nothing spills.
    for (const Item& it : o.document.pages[0].items)
        if (it.kind == ItemKind::Memo && printsInk(it))
            for (const QString& l : it.lines)
                EXPECT_LE(textWidthMm(l.trimmed(), it.font), it.box.width() + 0.05) << it.name.toStdString();
    // Nothing leaves the page.
    const QSizeF sheet = o.document.pages[0].sizeMm;
    // Looks at every item, including those that print nothing, since a box beyond the sheet is a
    // layout error whatever it holds.
    for (const Item& it : o.document.pages[0].items)
        EXPECT_TRUE(it.box.left() >= 0 && it.box.top() >= 0 && it.box.right() <= sheet.width()
                    && it.box.bottom() <= sheet.height())
            << it.name.toStdString();
}

// The bracketed numbers in the cells refer to the lot list, so when the setting turns that list
// off they must vanish too, or they would point at nothing. The lot row from SetUp is still in the
// load; only the setting differs from the other tests.
TEST_F(Summary, WithoutStockListTheCellsShowNoLotNumbers)
{
    h.settings.iDatMedOb = 0;
    const LayoutOutcome o = print();
    ASSERT_TRUE(o.ok);
    EXPECT_TRUE(linesOf(o, "LCaducidad").isEmpty());
    // Joined first, because an item that exists with empty text would otherwise count as one line.
    EXPECT_TRUE(linesOf(o, "LloteCaducidad").join(QString()).isEmpty());
    // The same cell prints "0,5 (1) 200 SINTROM 4MG" when the list is on.
    EXPECT_EQ(linesOf(o, "A4"), QStringList{QStringLiteral("0,5 200 SINTROM 4MG")});
}

// Prints three times: with no signature source, with preparation and validation signed, and with
// the delivery signed as well. The first print sits in its own block and runs before any source is
// installed, which is the state it is about.
TEST_F(Summary, SignaturesPrintCheckedOrManipulatedNeverSamples)
{
    {
        const LayoutOutcome o = print();
        // The items must be absent from the page, not just blank, so that no sample picture can
        // show where a signature belongs.
        for (const char* n : {"QRImage1", "QRImage2", "QRImage3"})
            EXPECT_EQ(o.document.pages[0].find(QLatin1String(n)), nullptr) << n;
        EXPECT_TRUE(linesOf(o, "llValidadopor").join(QString()).isEmpty());
        // The delivery box keeps its printed instruction to sign and date.
        EXPECT_EQ(linesOf(o, "QRFFent"), QStringList{QStringLiteral("Firma y Fecha de entrega Blister")});
    }
    LoadSignaturePrint p;
    // A new QImage has undefined pixels, so it is filled before use. Solid black is enough, as
    // only the kind of the resulting item is checked.
    QImage strokes(200, 100, QImage::Format_RGB32);
    strokes.fill(Qt::black);
    // Two of the three signatures are given. Preparation has strokes to draw; validation has its
    // second flag set and no image, and must come out as a word in place of a picture. The
    // delivery keeps its default and so counts as unsigned.
    p.preparacion = {true, false, strokes, QStringLiteral("Ana Perez")};
    p.validacion = {true, true, QImage(), QStringLiteral("Otro Firmante")};
    SignaturesFor installed(p);
    const LayoutOutcome o = print();
    ASSERT_TRUE(o.ok);
    const Item* prep = o.document.pages[0].find(QStringLiteral("QRImage3"));
    ASSERT_NE(prep, nullptr);
    EXPECT_EQ(prep->kind, ItemKind::Picture);
    const Item* val = o.document.pages[0].find(QStringLiteral("QRImage2"));
    ASSERT_NE(val, nullptr);
    // The picture item has become a text item under the same name, which lets the layout keep one
    // place for either result.
    EXPECT_EQ(val->kind, ItemKind::Text);
    EXPECT_EQ(val->text, QStringLiteral("MANIPULADA"));
    EXPECT_EQ(o.document.pages[0].find(QStringLiteral("QRImage1")), nullptr);
    EXPECT_EQ(linesOf(o, "QRFFent"), QStringList{QStringLiteral("Firma y Fecha de entrega Blister")})
        << "no delivery signature yet";

    // Signed at pickup: the signer takes the instruction's place.
    p.entrega = {true, false, strokes, QStringLiteral("Rosa Gil")};
    // The first source holds the copy of p made before the delivery was signed, so a second
    // instance has to replace it. Both are removed at the end of the test, the later one first.
    SignaturesFor signedAtPickup(p);
    const LayoutOutcome d = print();
    ASSERT_TRUE(d.ok);
    ASSERT_FALSE(linesOf(d, "QRFFent").isEmpty());
    // Only the first line is fixed to be the signer; the box may hold more lines after it, but not
    // the instruction.
    EXPECT_EQ(linesOf(d, "QRFFent").first(), QStringLiteral("Rosa Gil"));
    EXPECT_FALSE(linesOf(d, "QRFFent").contains(QStringLiteral("Firma y Fecha de entrega Blister")));
}

// Without a patient row the sheet could not say whose medication it lists, so the layout must fail
// and not print a blank name. The message has to contain 41, the number of the fixture's load, so
// the user can find it.
TEST_F(Summary, APatientNotFoundIsRefusedNamingTheLoad)
{
    h.patient.clear();
    const LayoutOutcome o = print();
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.error.contains(QStringLiteral("41"))) << o.error.toStdString();
}

// The other tests read the document model; this one reads the files made from it, where a wrong
// turn or offset of a rotated text would show.
TEST_F(Summary, PdfShowsRotatedDaysInTheirBoxesAndExportsReadBack)
{
    const LayoutOutcome o = print();
    ASSERT_TRUE(o.ok);
    // The directory and the files in it are deleted when this goes out of scope, so everything
    // must be read back before the test ends.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("s.pdf"));
    QString error;
    ASSERT_TRUE(writePdf(o.document, pdf, &error)) << error.toStdString();
    const auto words = pdfWords(pdf);
    // For each item, its text as laid out must be found among the PDF's words at the place of its
    // box, which ties the model to the paper.
    for (const char* n : {"QRPLabel1", "d1", "QRFueraPaciente", "QRFueraBlister"}) {
        const Item* it = o.document.pages[0].find(QLatin1String(n));
        ASSERT_NE(it, nullptr);
        EXPECT_TRUE(textInBox(words, it->text, it->box)) << n;
    }
    // QORV_SCREENSHOT_DIR=docs saves the README's picture of the summary.
    if (const QString shots = qEnvironmentVariable("QORV_SCREENSHOT_DIR"); !shots.isEmpty())
        renderImage(o.document.pages[0], 110).save(shots + QStringLiteral("/label-summary.png"));
    const QString rtf = dir.filePath(QStringLiteral("s.rtf"));
    ASSERT_TRUE(exportRtf(o.document, rtf, &error));
    const QString text = unrtfText(rtf);
    // One value from the header and one cell line, decimal comma and brackets included, show that
    // the export carries both rows and contents.
    EXPECT_TRUE(text.contains(QStringLiteral("Lucia Martin Vega")));
    EXPECT_TRUE(text.contains(QStringLiteral("0,5 (1) 200 SINTROM 4MG")));
}

// Whatever a load holds, its summary sheet shows it: notes, cells and lists
// are set smaller and, past the smallest type, go on on a sheet of their
// own, never cut, dropped or refused. Read back from the PDF.
TEST(SummaryWhole, EveryNoteCellAndListLineIsPrinted)
{
    // Each case crowds a different part of the sheet, and the last one crowds all three. The flag
    // says whether the smallest type still fits on one sheet, and it is checked both ways: a
    // needless second sheet fails the first three cases.
    const struct {
        const char* name;
        int noteLines, cellLines, meds;
        bool continued;
    } cases[] = {
        {"a four-line note", 4, 2, 2, false},
        {"thirteen medications in one cell", 1, 13, 2, false},
        {"twelve medications of two posology lines", 1, 2, 12, false},
        {"a long note, a crowded cell and thirty medications", 20, 40, 30, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandLoad h;
        QStringList want;
        QStringList note;
        for (int i = 1; i <= c.noteLines; ++i) {
            // Numbers are padded to two digits because the check looks for substrings: without the
            // zero, "NOTA1" would be found inside "NOTA12" and a lost line would go unnoticed.
            // Only the key goes into the wanted list, since the rest of the line may wrap.
            const QString key = QStringLiteral("NOTA%1").arg(i, 2, 10, QLatin1Char('0'));
            note << key + QStringLiteral(" revisar la dosis con el medico");
            want << key;
        }
        h.load.insert(QStringLiteral("ComentP"), note.join(QChar(10)));
        for (int i = 1; i <= c.meds; ++i) {
            const QString n = QString::number(i).rightJustified(2, u'0');
            // Each medication has two posology lines with marks of their own, such as TOMA07A and
            // TOMA07B, so that losing just the second line is noticed. The single arg() call fills
            // both places.
            h.blister(QString::number(500 + i), QString::number(500 + i) + QStringLiteral(" FARMACO") + n, 7,
                      QStringLiteral("1-0-0-0 TOMA%1A\n0-0-1-0 TOMA%1B").arg(n));
            want << QStringLiteral("FARMACO") + n << QStringLiteral("TOMA%1A").arg(n)
                 << QStringLiteral("TOMA%1B").arg(n);
        }
        std::vector<MemTable> det(28);
        for (MemTable& t : det)
            CreateRecargacDSDet(t);
        for (int i = 1; i <= c.cellLines; ++i) {
            const QString name = QStringLiteral("CELDA%1").arg(i, 2, 10, QLatin1Char('0'));
            // Index 4 is cell 5; all its lines go into this one cell while the other 27 stay
            // empty.
            det[4].append({{QStringLiteral("Idmedicamento"), 600 + i},
                           {QStringLiteral("Medicamento"), name},
                           {QStringLiteral("Cantidad"), 1},
                           {QStringLiteral("Numref"), 1}});
            want << name;
        }
        LabelInput in = h.input();
        in.EtiDet = &det;
        LabelContext ctx(nullptr, h.settings, in);
        ctx.setRows(h.load, h.patient, h.preparer);
        const LayoutOutcome o = ImprimirResumenCompleto(ctx, true);
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        EXPECT_EQ(o.document.pages.size() > 1, c.continued);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("s.pdf"));
        ASSERT_TRUE(writePdf(o.document, pdf, nullptr));
        const QString text = pdfText(pdf);
        for (const QString& w : want)
            EXPECT_TRUE(text.contains(w)) << w.toStdString();
        // The text holds a form feed, character 12, between pages, so splitting there gives one
        // string per sheet, with the first sheet at index 0.
        if (c.continued) {
            // The first sheet says where its lists go on; the next one
            // names the patient and counts the pages.
            const QStringList sheets = text.split(QChar(12));
            // The page count is taken from the document and not fixed, so the check still holds if
            // the lists need more sheets; for three pages it looks for "2/3", with or without
            // blanks around the slash.
            const QString n = QString::number(o.document.pages.size());
            EXPECT_TRUE(sheets.at(0).contains(QStringLiteral("SIGUE EN LA HOJA 2"))) << sheets.at(0).toStdString();
            EXPECT_TRUE(sheets.at(1).contains(QStringLiteral("Lucia Martin Vega")));
            EXPECT_TRUE(sheets.at(1).contains(QRegularExpression(QStringLiteral("2 ?/ ?") + n)))
                << sheets.at(1).left(300).toStdString();
        }
    }
}

// Turns on the humidity print and gives the load a validator, the two neighbours in the header
// that could collide, then measures the three signature frames at the foot.
TEST_F(Summary, HumidityClearOfTheValidatorAndSignatureBoxesFullHeight)
{
    h.settings.iPrintTyH = 1;
    h.load.insert(QStringLiteral("Humedad"), QStringLiteral("65,25"));
    // Built by hand instead of with print(), because the validator's name has to be passed to
    // setRows().
    LabelInput in = h.input();
    in.EtiDet = &det;
    LabelContext c(nullptr, h.settings, in);
    c.setRows(h.load, h.patient, h.preparer, QStringLiteral("Eva Ruiz"));
    const LayoutOutcome o = ImprimirResumenCompleto(c, true);
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("s.pdf"));
    ASSERT_TRUE(writePdf(o.document, pdf, nullptr));
    const auto words = pdfWords(pdf);
    // The start values give way to the first match: the humidity keeps its right edge and the
    // validator's caption its leftmost one. Zero stands for a humidity that was not found, which
    // the assertion below catches.
    double humidityRight = 0, validatorLeft = 1e9;
    for (const PdfWord& w : words) {
        if (w.text == QStringLiteral("65,25"))
            humidityRight = w.mm.right();
        if (w.text == QStringLiteral("VALIDADO"))
            validatorLeft = std::min(validatorLeft, w.mm.left());
    }
    ASSERT_GT(humidityRight, 0);
    EXPECT_LT(humidityRight, validatorLeft);
    int frames = 0;
    // The three frames share one name, so the items are walked; find() returns a single item. A
    // frame must have its full 16.7 mm and still end on the 210 mm high sheet.
    for (const Item& it : o.document.pages[0].items)
        if (it.name == QStringLiteral("QRMarcoFirma")) {
            ++frames;
            EXPECT_NEAR(it.box.height(), 16.7, 0.05);
            EXPECT_LE(it.box.bottom(), 210.0);
        }
    EXPECT_EQ(frames, 3);
}

// The preparer's and validator's names print whole in the header, read
// back from the PDF's ink, short and long alike.
TEST_F(Summary, PreparerAndValidatorNamesPrintWhole)
{
    const struct {
        QString preparer, validator;
    } cases[] = {
        {QStringLiteral("FARMACEUTICA PRUEBA"), QStringLiteral("FARMACEUTICA PRUEBA")},
        {QStringLiteral("MARIA DEL CARMEN FERNANDEZ GUTIERREZ"), QStringLiteral("JOSE ANTONIO RODRIGUEZ DE LA FUENTE")},
        {QStringLiteral("Ana"), QStringLiteral("Eva")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preparer.toStdString());
        // The names differ from case to case, so each case builds its own context and leaves
        // print(), with its fixed preparer, aside.
        LabelInput in = h.input();
        in.EtiDet = &det;
        LabelContext ctx(nullptr, h.settings, in);
        ctx.setRows(h.load, h.patient, c.preparer, c.validator);
        const LayoutOutcome o = ImprimirResumenCompleto(ctx, true);
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("s.pdf"));
        ASSERT_TRUE(writePdf(o.document, pdf, nullptr));
        const auto words = pdfWords(pdf);
        for (const auto& [name, text] :
             {std::pair{"lPreparadoPor", c.preparer}, std::pair{"LValidadoPor", c.validator}}) {
            const Item* it = o.document.pages[0].find(QLatin1String(name));
            ASSERT_NE(it, nullptr) << name;
            // A long name may be broken over several lines. Joining them with blanks and
            // simplifying the spaces must give back the exact name, so a lost word or letter
            // shows.
            const QStringList printed = it->kind == ItemKind::Memo ? it->lines : QStringList{it->text};
            EXPECT_EQ(printed.join(u' ').simplified(), text) << name;
            EXPECT_TRUE(textInBox(words, text, it->box, 0.1)) << name;
            // Its ink is the same as in a box with room to spare: nothing
            // is clipped at the box's edge.
            const auto rightmostInk = [&](const Item& item) {
                // Draws the one item alone on a page of the same size, so no neighbour's ink can
                // be taken for its own.
                const QImage img = renderImage(Page{o.document.pages[0].sizeMm, {item}}, 300);
                int right = -1;
                // Walks each row from the right and stops at the best column so far, so a row is
                // only searched where it could improve the result. It stays at -1 if there is no
                // dark pixel.
                for (int y = 0; y < img.height(); ++y)
                    for (int x = img.width() - 1; x > right; --x)
                        if (qGray(img.pixel(x, y)) < 128) {
                            right = x;
                            break;
                        }
                return right;
            };
            Item roomy = *it;
            // setWidth() moves the right edge and keeps the left one, so text that starts at the
            // left prints in the same place with 60 mm more room.
            roomy.box.setWidth(roomy.box.width() + 60);
            const int rightmost = rightmostInk(*it);
            ASSERT_GE(rightmost, 0) << name;
            // One pixel at 300 dpi is about 0.08 mm. If the narrow box cut a letter, its ink would
            // end further left than in the roomy one.
            EXPECT_NEAR(rightmost, rightmostInk(roomy), 1) << name << ": cut at the box's edge";
        }
    }
}

// Reads the list as rows of text and compares positions, so it fixes the order of groups,
// medications and posology lines as well as their contents.
TEST(MedicationList, OneRowPerPosologyLineGroupsAndEmptySignatureAreas)
{
    HandLoad h;
    // Entered before ENALAPRIL, so the order by name asserted below cannot come from the order of
    // entry.
    h.blister(QStringLiteral("200"), QStringLiteral("(1/2) 200 SINTROM 4MG"), 14,
              QStringLiteral("1/2 LUNES\n1/2 JUEVES"));
    h.blister(QStringLiteral("100"), QStringLiteral("100 ENALAPRIL 5MG"), 7, QStringLiteral("1-0-0-0"));
    h.outside(QStringLiteral("300"), QStringLiteral("300 VENTOLIN"), QStringLiteral("SI PRECISA"));
    LabelContext c = h.context();
    const LayoutOutcome o = ImprimirListadoEtiquetas(c, false);
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    EXPECT_EQ(o.document.title, QStringLiteral("Label"));
    const std::vector<QStringList> rows = documentRows(o.document);
    QStringList flat;
    for (const QStringList& r : rows)
        flat << r.join(u'|');
    // Gives the position of the row that equals the text as a whole, or -1. Cells are joined with
    // a bar, so a match also proves how the text is split into columns.
    const auto at = [&](const QString& s) { return int(flat.indexOf(s)); };
    const int noEmb = at(QStringLiteral("MEDICACION NO EMBLISTADA"));
    const int emb = at(QStringLiteral("MEDICACION EMBLISTADA"));
    ASSERT_GE(noEmb, 0) << flat.join(u'\n').toStdString();
    // The medication kept outside the blister comes first, under its own heading.
    ASSERT_GT(emb, noEmb);
    EXPECT_GT(at(QStringLiteral("300 VENTOLIN|INHALADOR|SI PRECISA")), noEmb);
    // Inside: by name, each posology line a row of its own with the total in two places.
    const int enal = at(QStringLiteral("100 ENALAPRIL 5MG|COM BLANCA|7 1-0-0-0"));
    // The total of 14 is in brackets here and the "(1/2)" before the code is gone, while
    // ENALAPRIL, which has no such mark, prints its 7 bare.
    const int lun = at(QStringLiteral("200 SINTROM 4MG|COM BLANCA|(14) 1/2 LUNES"));
    const int jue = at(QStringLiteral("200 SINTROM 4MG|COM BLANCA|(14) 1/2 JUEVES"));
    EXPECT_GT(enal, emb) << flat.join(u'\n').toStdString();
    EXPECT_GT(lun, enal);
    // Directly below, with no other row between the two posology lines of a medication.
    EXPECT_EQ(jue, lun + 1);
    // No signatures: preparation and validation leave their areas blank,
    // captions included; the delivery's caption waits for its signature.
    EXPECT_GE(at(QStringLiteral("Firma Recogida Blister")), 0) << flat.join(u'\n').toStdString();
    EXPECT_LT(at(QStringLiteral("Firma Preparador Blister|Firma Validador  Blister|Firma Recogida Blister")), 0);
    EXPECT_TRUE(linesOf(o, "QRFirmaPrep").join(QString()).isEmpty());
    EXPECT_TRUE(linesOf(o, "QRFirmaVal").join(QString()).isEmpty());
}

} // namespace
} // namespace qorv::labels::test

namespace qorv::labels::test {
namespace {

// The pharmacist's notes of the delivery list keep their 8 pt type, wrap at
// blanks to the page's width and go on to the next pages under the list,
// above the signatures; every word is on paper.
// The pharmacist's notes print once, at the foot of the last page just over
// the signatures, well below a short list; a wrapped line starts at the
// margin, not with a blank.
TEST(MedicationList, NotesSitAtTheFootOfTheLastPage)
{
    // Each word takes 11 characters with its blank, so the loop stops after 28 words, at 308
    // characters, enough to need more than one line.
    QString note;
    for (int i = 1; note.size() < 300; ++i)
        note += QStringLiteral("palabra%1 ").arg(i, 3, 10, QLatin1Char('0'));
    // With 3 medications the foot is far below the list; with 60 the notes have to move to the
    // second page along with the signatures.
    const struct {
        const char* name;
        int meds;
    } cases[] = {{"a short list", 3}, {"a list of two pages", 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandLoad h;
        for (int i = 1; i <= c.meds; ++i)
            h.blister(QString::number(700 + i), QStringLiteral("FARMACO%1").arg(i, 2, 10, QLatin1Char('0')), 7,
                      QStringLiteral("1-0-0-0"));
        h.load.insert(QStringLiteral("ComentP"), note.trimmed());
        LabelContext ctx = h.context();
        const LayoutOutcome o = ImprimirListadoEtiquetas(ctx, false);
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        const Page& last = o.document.pages.back();
        // Start values outside any page: the tops shrink to the first real value, the bottoms grow
        // to it.
        double footerTop = 1e9, notesBottom = -1, notesTop = 1e9, listBottom = -1;
        int lines = 0;
        for (const Item& it : last.items) {
            if (it.name == QStringLiteral("QRLabelFirmaEnt"))
                footerTop = std::min(footerTop, it.box.top());
            if (it.name == QStringLiteral("Medicamento"))
                listBottom = std::max(listBottom, it.box.bottom());
            // The caption and the note lines are measured as one block. Empty note items still
            // count for its extent but not as lines.
            if (it.name == QStringLiteral("ComentP") || it.name == QStringLiteral("QRLabelNotas")) {
                notesTop = std::min(notesTop, it.box.top());
                notesBottom = std::max(notesBottom, it.box.bottom());
            }
            if (it.name == QStringLiteral("ComentP") && !it.text.isEmpty()) {
                ++lines;
                EXPECT_FALSE(it.text.startsWith(u' ')) << it.text.toStdString();
            }
        }
        // Written as p + 1 < size so that a one-page document skips the loop.
        for (size_t p = 0; p + 1 < o.document.pages.size(); ++p)
            EXPECT_EQ(o.document.pages[p].find(QStringLiteral("QRLabelNotas")), nullptr)
                << "notes only on the last page";
        EXPECT_GT(lines, 1) << "wrapped";
        ASSERT_GT(notesBottom, 0);
        // Within 1 mm of the signatures, and the next check asks for over 20 mm between list and
        // notes, so notes placed straight after the list fail both for a short one.
        EXPECT_NEAR(notesBottom, footerTop, 1.0) << "at the foot, over the signatures";
        EXPECT_GT(notesTop, listBottom + 20) << "not straight after the list";
    }
}

TEST(MedicationList, NotesWrapInTheirTypeAndGoOnAcrossPages)
{
    // Cuts at an exact length, mostly inside a word: 266 characters are 24 words of 11 and then
    // "pa". The cut piece is expected on paper like the others.
    const auto paragraph = [](int chars) {
        QString p;
        for (int i = 1; p.size() < chars; ++i)
            p += QStringLiteral("palabra%1 ").arg(i, 3, 10, QLatin1Char('0'));
        return p.left(chars).trimmed();
    };
    QStringList eighty;
    for (int i = 1; i <= 80; ++i)
        eighty << QStringLiteral("linea%1 de la nota").arg(i, 2, 10, QLatin1Char('0'));
    // The cases differ in what makes the text long: wrapping, line breaks, or both after a list
    // that already fills much of a page.
    const struct {
        const char* name;
        QString note;
        int meds;
        bool morePages;
    } cases[] = {
        {"a 266-character paragraph", paragraph(266), 3, false},
        {"a 566-character paragraph", paragraph(566), 3, false},
        {"an 80-line note", eighty.join(QChar(10)), 3, true},
        {"a long list and a long note", paragraph(566) + QChar(10) + eighty.mid(0, 30).join(QChar(10)), 40, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandLoad h;
        for (int i = 1; i <= c.meds; ++i)
            h.blister(QString::number(700 + i), QStringLiteral("FARMACO%1").arg(i, 2, 10, QLatin1Char('0')), 7,
                      QStringLiteral("1-0-0-0"));
        h.load.insert(QStringLiteral("ComentP"), c.note);
        LabelContext ctx = h.context();
        const LayoutOutcome o = ImprimirListadoEtiquetas(ctx, false);
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        EXPECT_EQ(o.document.pages.size() > 1, c.morePages);
        // The highest signature top on any page serves as the limit for all of them.
        double footerTop = 1e9;
        int noteItems = 0;
        for (const Page& p : o.document.pages)
            for (const Item& it : p.items) {
                if (it.name == QStringLiteral("QRLabelFirmaEnt"))
                    footerTop = std::min(footerTop, it.box.top());
                if (it.name != QStringLiteral("ComentP"))
                    continue;
                ++noteItems;
                // Unlike the summary, which sets long texts smaller, this list must keep its type
                // and take more pages. Each printed line is a text item of its own.
                EXPECT_DOUBLE_EQ(it.font.points, 8) << it.text.toStdString();
                EXPECT_EQ(it.kind, ItemKind::Text);
            }
        EXPECT_GT(noteItems, 1) << "wrapped, not one line";
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("l.pdf"));
        ASSERT_TRUE(writePdf(o.document, pdf, nullptr));
        QString all;
        // Pages count from 1 here. Words are collected with a blank after each, so it does not
        // matter at which word a line or page was broken.
        for (int page = 1; page <= int(o.document.pages.size()); ++page)
            for (const PdfWord& w : pdfWords(pdf, page)) {
                all += w.text + u' ';
                if (w.text.startsWith(QStringLiteral("palabra")) || w.text.startsWith(QStringLiteral("linea"))) {
                    EXPECT_LT(w.mm.bottom(), footerTop) << w.text.toStdString() << " runs into the signatures";
                    EXPECT_LE(w.mm.right(), 210.0) << w.text.toStdString();
                }
            }
        // Splits at blanks and line breaks alike, so the wrapped paragraph and the separate lines
        // are checked the same way.
        for (const QString& word : c.note.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            EXPECT_TRUE(all.contains(word)) << word.toStdString();
        // The last medication stands for the end of the list: a long note must not push it out.
        EXPECT_TRUE(all.contains(QStringLiteral("FARMACO%1").arg(c.meds, 2, 10, QLatin1Char('0'))));
    }

    // A word wider than the page is broken where it must, never cut.
    HandLoad h;
    h.blister(QStringLiteral("701"), QStringLiteral("FARMACO01"), 7, QStringLiteral("1-0-0-0"));
    // There is no blank to wrap at, so only a break inside the word can keep it on the page.
    // Counting the letters over all pages shows that none was lost or printed twice at a break.
    h.load.insert(QStringLiteral("ComentP"), QString(600, u'X'));
    LabelContext ctx = h.context();
    const LayoutOutcome o = ImprimirListadoEtiquetas(ctx, false);
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    int xs = 0;
    for (const Page& p : o.document.pages)
        for (const Item& it : p.items)
            if (it.name == QStringLiteral("ComentP"))
                xs += int(it.text.count(u'X'));
    EXPECT_EQ(xs, 600);
}

} // namespace
} // namespace qorv::labels::test
