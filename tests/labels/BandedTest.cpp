/*
 * Checks printed lists at three depths: the raw band layout, the report form built on it, and the
 * files written from the result. Each test fills a report or a list of rows, turns it into a
 * Document of pages, and looks up placed items by name to compare text and millimetre positions.
 * Where an item's box does not tell where the words end up, the document is written as a PDF and
 * its words are read back with their rectangles. The spreadsheet and RTF are read back too, to see
 * that columns stay aligned. The expected page counts follow from paper, margins and band heights,
 * so changing one of these sizes means working out the numbers again.
 */
#include "PdfTools.h"
#include "labels/Banded.h"
#include "labels/Render.h"
#include "labels/ReportForm.h"

#include "labels/DocumentExport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <functional>
#include <map>

namespace qorv::labels {
namespace {

// Items of a page by name prefix, in page order.
std::vector<const Item*> named(const Page& p, const QString& prefix)
{
    // The pointers lead into p.items, so they hold only while that page lives and its items are
    // not changed. The prefix match is case-sensitive, and a prefix shared by two item names would
    // gather both.
    std::vector<const Item*> out;
    for (const Item& i : p.items)
        if (i.name.startsWith(prefix))
            out.push_back(&i);
    return out;
}

// Group G0 takes 8 + 10 x 10 = 108 mm of the 120, leaving 12 mm. The next header with one row
// needs 18 mm, so G1 opens the second page, and G2 the third for the same reason: three pages of
// ten rows.
TEST(Banded, GroupsOverThreePagesWithPageOfPagesOnEveryPage)
{
    // 3 groups of 10 rows; 10 mm rows on a page with 120 mm for bands: a
    // group header (8 mm) and at most 11 rows fit a page.
    BandedReport r;
    // 160 mm less two margins of 10, the page header of 10 and the page footer of 10 gives the 120
    // mm for bands, which run from 20 mm to 140 mm down the page.
    r.paperMm = QSizeF(100, 160);
    r.marginTop = r.marginBottom = 10;
    r.rowCount = 30;
    // A band is its height and a callback that draws from the band's own corner at 0,0. The layout
    // moves the items to their place on the page, so the checks below compare page coordinates.
    r.pageHeader = {10, [](BandItems& out, const BandInfo& i) {
                        out.push_back(
                            textItem(QStringLiteral("head"), QRectF(0, 0, i.widthMm, 5), QStringLiteral("H")));
                    }};
    r.groupKey = [](int row) { return QStringLiteral("G%1").arg(row / 10); };
    // The callback holds r by reference to reach its groupKey, so r must still exist when
    // layoutBanded runs. i.row has to be a row of the group being opened, or the header would show
    // the wrong key.
    r.groupHeader = {8, [&r](BandItems& out, const BandInfo& i) {
                         out.push_back(
                             textItem(QStringLiteral("group"), QRectF(0, 0, i.widthMm, 8), r.groupKey(i.row)));
                     }};
    r.detail = {10, [](BandItems& out, const BandInfo& i) {
                    out.push_back(textItem(QStringLiteral("row"), QRectF(0, 0, i.widthMm, 10), QString::number(i.row)));
                }};
    // The total is needed on the first page already, where the text must read "1 / 3", so it has
    // to be known for a footer whose page comes long before the last row is placed.
    r.pageFooter = {10, [](BandItems& out, const BandInfo& i) {
                        out.push_back(textItem(QStringLiteral("count"), QRectF(0, 0, i.widthMm, 5),
                                               pageOfPages(i.page, i.pageCount), {}, Qt::AlignRight));
                    }};
    QStringList overflow;
    const Document d = layoutBanded(r, &overflow);
    EXPECT_TRUE(overflow.isEmpty());
    // Stops the test here on a wrong count, since the loop below indexes exactly three pages.
    ASSERT_EQ(d.pages.size(), 3u);
    // Runs on across the pages, so a row lost, repeated or out of order at a page break shows up
    // as a wrong number.
    int rows = 0;
    for (size_t p = 0; p < 3; ++p) {
        const Page& page = d.pages[p];
        const auto count = named(page, QStringLiteral("count"));
        ASSERT_EQ(count.size(), 1u);
        EXPECT_EQ(count[0]->text, QStringLiteral("%1 / 3").arg(p + 1));
        EXPECT_DOUBLE_EQ(count[0]->box.top(), 140.0); // the footer sits at the bottom of every page
        EXPECT_EQ(named(page, QStringLiteral("head")).size(), 1u);
        // Starts again on each page because box positions are measured from the top of their own
        // page. The 1e-9 in the comparisons allows for rounding where one row ends exactly where
        // the next begins.
        double lastBottom = 0;
        for (const Item* i : named(page, QStringLiteral("row"))) {
            EXPECT_LE(i->box.bottom(), 140.0 + 1e-9);
            EXPECT_GE(i->box.top(), lastBottom - 1e-9); // rows never overlap
            lastBottom = i->box.bottom();
            EXPECT_EQ(i->text.toInt(), rows++);
        }
    }
    EXPECT_EQ(rows, 30);
    // A group header before the first row and at each change of key, never
    // alone at the bottom of a page.
    QStringList groups;
    for (const Page& page : d.pages)
        for (const Item* g : named(page, QStringLiteral("group"))) {
            groups << g->text;
            // The 10 added is the height of one row: the header must leave room for at least the
            // first row of its group above the footer.
            EXPECT_LE(g->box.bottom() + 10, 140.0 + 1e-9);
        }
    EXPECT_EQ(groups, (QStringList{QStringLiteral("G0"), QStringLiteral("G1"), QStringLiteral("G2")}));
}

TEST(Banded, ColumnsFillDownThenAcrossOnCustomPaper)
{
    // A 72 x 36 mm label roll: 2 columns of 3 rows of 10 mm per sheet.
    BandedReport r;
    // 36 mm less two margins of 3 leaves 30 mm, exactly three rows. Eight rows therefore fill one
    // sheet of six and put two on a second.
    r.paperMm = QSizeF(72, 36);
    r.marginLeft = r.marginRight = 2;
    r.marginTop = r.marginBottom = 3;
    r.columns = 2;
    r.columnGapMm = 4;
    r.rowCount = 8;
    r.detail = {10, [](BandItems& out, const BandInfo& i) {
                    out.push_back(textItem(QStringLiteral("row"), QRectF(0, 0, i.widthMm, 10), QString::number(i.row)));
                }};
    const Document d = layoutBanded(r);
    ASSERT_EQ(d.pages.size(), 2u);
    EXPECT_EQ(d.pages[0].sizeMm, QSizeF(72, 36));
    const auto first = named(d.pages[0], QStringLiteral("row"));
    ASSERT_EQ(first.size(), 6u);
    // The two side margins and the gap are taken off first: (72 - 4 - 4) / 2 = 32 mm a column, so
    // the second column starts at 2 + 32 + 4 = 38 mm.
    const double colW = (72 - 4 - 4) / 2.0;
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(first[size_t(i)]->text.toInt(), i);
        EXPECT_DOUBLE_EQ(first[size_t(i)]->box.left(), i < 3 ? 2.0 : 2.0 + colW + 4);
        // Row 4, for example, is the second one of the second column: left 38 mm, top 3 + (4 % 3)
        // x 10 = 13 mm.
        EXPECT_DOUBLE_EQ(first[size_t(i)]->box.top(), 3.0 + (i % 3) * 10);
        EXPECT_DOUBLE_EQ(first[size_t(i)]->box.width(), colW);
    }
    EXPECT_EQ(named(d.pages[1], QStringLiteral("row")).size(), 2u);
}

TEST(Banded, VariableRowsSummaryAndEmptyList)
{
    BandedReport r;
    r.paperMm = QSizeF(100, 100);
    r.rowCount = 4;
    // The height given here for a row takes the place of the detail band's own 10 mm, so row 2
    // pushes the next one down by 50.
    r.detailHeight = [](int row) { return row == 2 ? 50.0 : 10.0; };
    r.detail = {10, [](BandItems& out, const BandInfo& i) {
                    out.push_back(textItem(QStringLiteral("row"), QRectF(0, 0, 10, 5), QString::number(i.row)));
                }};
    r.summary = {20, [](BandItems& out, const BandInfo&) {
                     out.push_back(textItem(QStringLiteral("sum"), QRectF(0, 0, 10, 5), QStringLiteral("END")));
                 }};
    const Document d = layoutBanded(r);
    // 10 + 10 + 50 fit in 80 mm; the fourth row (10) fits; the summary (20) does not.
    ASSERT_EQ(d.pages.size(), 2u);
    EXPECT_EQ(named(d.pages[0], QStringLiteral("row")).size(), 4u);
    // The default margin of 10 plus rows of 10, 10 and 50 puts the last row at 80 mm. It ends at
    // 90, right on the bottom margin, so a band that fits exactly must stay on the page.
    EXPECT_DOUBLE_EQ(named(d.pages[0], QStringLiteral("row"))[3]->box.top(), 80.0);
    ASSERT_EQ(named(d.pages[1], QStringLiteral("sum")).size(), 1u);
    EXPECT_DOUBLE_EQ(named(d.pages[1], QStringLiteral("sum"))[0]->box.top(), 10.0);

    // The same report is laid out again with its summary still set; only the rows are gone.
    r.rowCount = 0;
    EXPECT_EQ(layoutBanded(r).pages.size(), 1u); // a list prints even when empty
}

TEST(ReportForm, PatientListCountsPagesAndFillsTheFrame)
{
    std::vector<QVariantMap> rows;
    for (int i = 0; i < 100; ++i)
        rows.push_back({{QStringLiteral("RefPaciente"), QStringLiteral("R%1").arg(i)},
                        {QStringLiteral("nombre"), QStringLiteral("Paciente %1").arg(i)},
                        {QStringLiteral("DNI"), QString()},
                        {QStringLiteral("Telefono"), QStringLiteral("600%1").arg(i)},
                        {QStringLiteral("ActivoText"), QStringLiteral("SI")},
                        {QStringLiteral("CategoriaText"), QStringLiteral("RESIDENCIA")}});
    LabelSettings s;
    s.ofNombre = QStringLiteral("FARMACIA DE PRUEBA");
    s.ofDireccion = QStringLiteral("C/ Mayor 1");
    s.ofTelefono = QStringLiteral("900000000");
    const Document d = PrintPacientes(QStringLiteral("LISTADO DE PACIENTES"), rowsOf(rows), 1,
                                      QStringLiteral("RESIDENCIA"), s, QDate(2025, 5, 6));
    // A4 landscape: 190 mm less 38.9 + 24.6 leaves 126.5 mm, 34 rows of 3.7 mm.
    ASSERT_EQ(d.pages.size(), 3u);
    EXPECT_TRUE(d.tableExports) << "the base report form saves as Excel and RTF";
    // Adds up the name items over all pages: 34 + 34 + 32 rows must come to 100, so none is
    // dropped or printed twice at a break.
    int printed = 0;
    for (size_t p = 0; p < d.pages.size(); ++p) {
        const Page& page = d.pages[p];
        EXPECT_EQ(page.sizeMm, QSizeF(297, 210));
        // A name that is not on the page gives a null pointer, so this is asserted before the text
        // is read.
        ASSERT_NE(page.find(QStringLiteral("PageCount")), nullptr);
        // The form puts two blanks before the slash, unlike pageOfPages in the band test, and the
        // comparison is exact.
        EXPECT_EQ(page.find(QStringLiteral("PageCount"))->text, QStringLiteral("%1  / 3").arg(p + 1));
        EXPECT_EQ(page.find(QStringLiteral("Titulo"))->text, QStringLiteral("LISTADO DE PACIENTES"));
        EXPECT_EQ(page.find(QStringLiteral("LIPACIENTE"))->text, QStringLiteral("PACIENTES  ACTIVOS"));
        EXPECT_EQ(page.find(QStringLiteral("QRNomFarma"))->text, QStringLiteral("FARMACIA DE PRUEBA"));
        EXPECT_EQ(page.find(QStringLiteral("QRLabelFarmacia"))->text, QStringLiteral("C/ Mayor 1 - 900000000"));
        EXPECT_EQ(page.find(QStringLiteral("QRSysData2"))->text, QStringLiteral("06/05/2025"));
        EXPECT_EQ(page.find(QStringLiteral("QRImage1"))->role, PictureRole::ProductLogo);
        printed += int(named(page, QStringLiteral("nombre")).size());
    }
    EXPECT_EQ(printed, 100);
    EXPECT_EQ(d.pages[0].find(QStringLiteral("nombre"))->text, QStringLiteral("Paciente 0"));
    // Kind 1 above gives "PACIENTES  ACTIVOS" with two blanks, while a kind outside 0 to 2, here
    // 7, falls back to the same words with one blank. The two texts are distinct, so tidying the
    // blanks breaks a check.
    for (auto [kind, text] :
         {std::pair{0, "PACIENTES NO ACTIVOS"}, std::pair{2, "TODOS LOS PACIENTES"}, std::pair{7, "PACIENTES ACTIVOS"}})
        EXPECT_EQ(PrintPacientes(QStringLiteral("T"), rowsOf(rows), kind, QString(), s)
                      .pages[0]
                      .find(QStringLiteral("LIPACIENTE"))
                      ->text,
                  QLatin1String(text));
}

// A value longer than its column is set smaller or wrapped on paper, never
// cut mid-word or run into the next column.
TEST(ReportForm, LongValuesStayWholeInTheirColumns)
{
    const QString name = QStringLiteral("MARIA DEL CARMEN FERNANDEZ DE LA TORRE GARCIA-VALDERRAMA SANTISTEBAN");
    const QString category = QStringLiteral("RESIDENCIA SAN JUAN DE DIOS HERMANAS HOSPITALARIAS");
    const std::vector<QVariantMap> rows{{{QStringLiteral("RefPaciente"), QStringLiteral("R1")},
                                         {QStringLiteral("nombre"), name},
                                         {QStringLiteral("DNI"), QStringLiteral("12345678Z")},
                                         {QStringLiteral("Telefono"), QStringLiteral("600000000")},
                                         {QStringLiteral("ActivoText"), QStringLiteral("SI")},
                                         {QStringLiteral("CategoriaText"), category}}};
    const Document d = PrintPacientes(QStringLiteral("LISTADO DE PACIENTES"), rowsOf(rows), 1, QString(),
                                      LabelSettings{});
    // The item still holds the whole text however it is drawn, so the check reads the words from
    // the written PDF. The folder goes away with dir, at the end of the test.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("p.pdf"));
    ASSERT_TRUE(writePdf(d, pdf, nullptr));
    const auto words = test::pdfWords(pdf);
    const Page& p = d.pages.front();
    const struct {
        const char* field;
        QString text;
    } cases[] = {{"nombre", name}, {"DNI", QStringLiteral("12345678Z")}, {"CategoriaText", category}};
    for (const auto& c : cases) {
        const Item* it = p.find(QLatin1String(c.field));
        ASSERT_TRUE(it) << c.field;
        // The box is let out by 0.2 mm above and below only; to the sides, the words get no more
        // than the tolerance passed to textInBox.
        EXPECT_TRUE(test::textInBox(words, c.text, it->box.adjusted(0, -0.2, 0, 0.2), 0.2)) << c.field;
    }
}

// The cells of the first sheet of an xlsx by their reference ("E5"),
// shared strings resolved.
std::map<QString, QString> xlsxCells(const QString& file)
{
    const QString strings = test::runTool(QStringLiteral("unzip"),
                                          {QStringLiteral("-p"), file, QStringLiteral("xl/sharedStrings.xml")});
    // Text cells in the sheet hold only an index into this list, so the strings must be kept in
    // file order. An entry may be split into several runs, each with its own t element, and these
    // are joined into one text.
    QStringList shared;
    static const QRegularExpression si(QStringLiteral("<si>(.*?)</si>"));
    static const QRegularExpression t(QStringLiteral("<t[^>]*>([^<]*)</t>"));
    for (auto it = si.globalMatch(strings); it.hasNext();) {
        QString text;
        const QString inner = it.next().captured(1);
        for (auto jt = t.globalMatch(inner); jt.hasNext();)
            text += jt.next().captured(1);
        shared << text;
    }
    const QString sheet = test::runTool(QStringLiteral("unzip"),
                                        {QStringLiteral("-p"), file, QStringLiteral("xl/worksheets/sheet1.xml")});
    // Needs r to be the first attribute of the cell and the value to follow the opening tag
    // directly. A cell without a value still matches and is stored as an empty text. Entities such
    // as &amp; are left as they are written.
    static const QRegularExpression c(QStringLiteral("<c r=\"([A-Z]+\\d+)\"([^>]*)>(?:<v>([^<]*)</v>)?"));
    std::map<QString, QString> out;
    for (auto it = c.globalMatch(sheet); it.hasNext();) {
        const auto m = it.next();
        // A cell marked t="s" with the value 3 gets the fourth shared string; other cells keep
        // their value as written. An index beyond the list gives an empty text, not a failure.
        out[m.captured(1)] = m.captured(2).contains(QStringLiteral("t=\"s\"")) ? shared.value(m.captured(3).toInt())
                                                                               : m.captured(3);
    }
    return out;
}

// A patient without a category keeps the category's cell empty: the phone
// stays under TELEFONO in the rows, the spreadsheet and the RTF.
TEST(ReportForm, EmptyFieldsKeepTheirCellsInTheExports)
{
    // R1 lacks the category, a gap in the middle of the row, and R2 lacks the DNI and also the
    // phone, which is the last column.
    const std::vector<QVariantMap> rows{
        {{QStringLiteral("RefPaciente"), QStringLiteral("R1")},
         {QStringLiteral("nombre"), QStringLiteral("ANA RUIZ")},
         {QStringLiteral("DNI"), QStringLiteral("12345678Z")},
         {QStringLiteral("Telefono"), QStringLiteral("600100001")},
         {QStringLiteral("ActivoText"), QStringLiteral("SI")},
         {QStringLiteral("CategoriaText"), QString()}},
        {{QStringLiteral("RefPaciente"), QStringLiteral("R2")},
         {QStringLiteral("nombre"), QStringLiteral("LUIS GIL")},
         {QStringLiteral("DNI"), QString()},
         {QStringLiteral("Telefono"), QString()},
         {QStringLiteral("ActivoText"), QStringLiteral("SI")},
         {QStringLiteral("CategoriaText"), QStringLiteral("RESIDENCIA")}},
    };
    const Document d = PrintPacientes(QStringLiteral("LISTADO DE PACIENTES"), rowsOf(rows), 1, QString(),
                                      LabelSettings{}, QDate(2025, 5, 6));
    const std::vector<QStringList> table = documentRows(d);
    const QStringList headings{QStringLiteral("IDENTIFICADOR"), QStringLiteral("NOMBRE"),
                               QStringLiteral("DNI"),           QStringLiteral("ACTIVO"),
                               QStringLiteral("CATEGORIA"),     QStringLiteral("TELEFONO")};
    // Finds a row by its first cell; when there is none, the empty list returned makes the
    // comparison fail.
    const auto row = [&](const QString& first) {
        for (const QStringList& r : table)
            if (!r.isEmpty() && r.front() == first)
                return r;
        return QStringList();
    };
    EXPECT_EQ(row(QStringLiteral("IDENTIFICADOR")), headings);
    EXPECT_EQ(row(QStringLiteral("R1")),
              (QStringList{QStringLiteral("R1"), QStringLiteral("ANA RUIZ"), QStringLiteral("12345678Z"),
                           QStringLiteral("SI"), QString(), QStringLiteral("600100001")}));
    // The empty DNI keeps its place, but the missing phone at the end leaves no cell: five entries
    // instead of six.
    EXPECT_EQ(row(QStringLiteral("R2")),
              (QStringList{QStringLiteral("R2"), QStringLiteral("LUIS GIL"), QString(), QStringLiteral("SI"),
                           QStringLiteral("RESIDENCIA")}));

    QTemporaryDir dir;
    QString error;
    const QString xlsx = dir.filePath(QStringLiteral("p.xlsx"));
    ASSERT_TRUE(exportXlsx(d, xlsx, &error)) << error.toStdString();
    const std::map<QString, QString> cells = xlsxCells(xlsx);
    // A value's column letter in the row that starts with `first`.
    const auto columnOf = [&](const QString& value, const QString& first) {
        QString rowNumber;
        for (const auto& [ref, v] : cells)
            if (v == first && ref.startsWith(u'A'))
                rowNumber = ref.mid(1);
        // The length check keeps row 5 from matching F15, which also ends in 5, and limits the
        // search to columns of one letter. An empty result means the row or the value was not
        // found.
        for (const auto& [ref, v] : cells)
            if (v == value && !rowNumber.isEmpty() && ref.endsWith(rowNumber) && ref.size() == rowNumber.size() + 1)
                return ref.left(1);
        return QString();
    };
    const QString headingRow = QStringLiteral("IDENTIFICADOR");
    EXPECT_EQ(columnOf(QStringLiteral("600100001"), QStringLiteral("R1")),
              columnOf(QStringLiteral("TELEFONO"), headingRow));
    EXPECT_EQ(columnOf(QStringLiteral("RESIDENCIA"), QStringLiteral("R2")),
              columnOf(QStringLiteral("CATEGORIA"), headingRow));
    EXPECT_EQ(columnOf(QStringLiteral("SI"), QStringLiteral("R2")), columnOf(QStringLiteral("ACTIVO"), headingRow));
    // Six headings from A end at F. Fixing the letter also keeps the phone comparison above from
    // passing with both sides empty.
    EXPECT_EQ(columnOf(QStringLiteral("TELEFONO"), headingRow), QStringLiteral("F"));

    // In the RTF, fields are tab-separated: the R1 line has all six.
    const QString rtf = dir.filePath(QStringLiteral("p.rtf"));
    ASSERT_TRUE(exportRtf(d, rtf, &error)) << error.toStdString();
    QFile f(rtf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Relies on the export writing each table row on a line of its own. Latin-1 maps every byte to
    // one character, so no byte is lost in reading.
    const QStringList lines = QString::fromLatin1(f.readAll()).split(u'\n');
    const auto line = [&](const QString& first) {
        for (const QString& l : lines)
            if (l.startsWith(first))
                return l;
        return QString();
    };
    // Five separators make six fields, so the empty category still has its tab. The message
    // searches for R1 without the tab, to show the line even when the tab is what is missing.
    EXPECT_EQ(line(QStringLiteral("R1\\tab")).count(QStringLiteral("\\tab ")), 5)
        << line(QStringLiteral("R1")).toStdString();
    EXPECT_EQ(line(QStringLiteral("IDENTIFICADOR")).count(QStringLiteral("\\tab ")), 5);
}

// The footer's separator stands between an address and a phone, never alone
// across the pharmacy's name; the address has a line of its own under the
// name and the print date's line comes below it, on the patient list and on
// a base-form report with the shortest footer of the program's reports.
TEST(ReportForm, FooterAddressLineWithoutEmptyPartsOnItsOwnLine)
{
    // All four combinations of address and phone: the dash appears only when both are there, and
    // with neither the text is empty.
    const struct {
        QString address, phone, line;
    } cases[] = {
        {QStringLiteral("C/ Mayor 1"), QStringLiteral("900000000"), QStringLiteral("C/ Mayor 1 - 900000000")},
        {QString(), QStringLiteral("900000000"), QStringLiteral("900000000")},
        {QStringLiteral("C/ Mayor 1"), QString(), QStringLiteral("C/ Mayor 1")},
        {QString(), QString(), QString()},
    };
    const struct {
        const char* frame;
        std::function<Document(const LabelSettings&)> print;
    } frames[] = {
        {"patient list",
         [](const LabelSettings& s) {
             // Printed without any rows, which still gives a page, so the footer can be examined
             // alone.
             return PrintPacientes(QStringLiteral("LISTADO DE PACIENTES"), rowsOf(std::vector<QVariantMap>{}), 1,
                                   QString(), s, QDate(2025, 5, 6));
         }},
        {"base form, 24 mm footer",
         [](const LabelSettings& s) {
             QorvReport r;
             r.title = QStringLiteral("TOMAS RETORNADAS");
             r.footerMm = 24;
             r.settings = s;
             r.printDate = QDate(2025, 5, 6);
             return layoutBanded(makeQorvReport(r));
         }},
    };
    for (const auto& f : frames) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(f.frame) + ": " + c.line.toStdString());
            LabelSettings s;
            s.ofNombre = QStringLiteral("FARMACIA DE PRUEBA");
            s.ofDireccion = c.address;
            s.ofTelefono = c.phone;
            const Document d = f.print(s);
            // With both parts empty the item must still be on the page, only with an empty text.
            EXPECT_EQ(d.pages.front().find(QStringLiteral("QRLabelFarmacia"))->text, c.line);
            QTemporaryDir dir;
            const QString pdf = dir.filePath(QStringLiteral("f.pdf"));
            ASSERT_TRUE(writePdf(d, pdf, nullptr));
            const auto words = test::pdfWords(pdf);
            // Start as null rectangles; uniting a null one with a word's gives just that word, so
            // name grows to span from FARMACIA to PRUEBA.
            QRectF name, date;
            const QStringList nameWords{QStringLiteral("FARMACIA"), QStringLiteral("DE"), QStringLiteral("PRUEBA")};
            for (const test::PdfWord& w : words) {
                // DE is left out because the title LISTADO DE PACIENTES has it too, and taking
                // that one in would stretch the rectangle from the footer up to the title.
                if (w.text == QStringLiteral("FARMACIA") || w.text == QStringLiteral("PRUEBA"))
                    name |= w.mm;
                if (w.text == QStringLiteral("06/05/2025"))
                    date = w.mm;
            }
            // A rectangle still null means the word was not found in the PDF. Nothing intersects a
            // null rectangle, so without this the overlap check below would pass without testing
            // anything.
            ASSERT_FALSE(name.isNull());
            ASSERT_FALSE(date.isNull());
            const QRectF page(QPointF(0, 0), d.pages.front().sizeMm);
            for (const test::PdfWord& w : words) {
                EXPECT_TRUE(page.contains(w.mm)) << w.text.toStdString();
                // The words of the name lie inside its own rectangle and would fail the overlap
                // check.
                if (nameWords.contains(w.text))
                    continue;
                // Covers every remaining word on the page, a dash standing alone included.
                EXPECT_FALSE(w.mm.intersects(name)) << w.text.toStdString();
                // Only words that belong to the address or phone are held to the order name,
                // address, date. The house number 1 is not listed, as the page count of the
                // patient list prints a 1 as well.
                if (QStringList{QStringLiteral("C/"), QStringLiteral("Mayor"), QStringLiteral("900000000")}.contains(
                        w.text)) {
                    // The 0.1 mm lets neighbouring lines touch without counting as a wrong order.
                    EXPECT_GE(w.mm.top(), name.bottom() - 0.1) << w.text.toStdString() << " under the name";
                    EXPECT_LE(w.mm.bottom(), date.top() + 0.1) << w.text.toStdString() << " above the date";
                }
            }
        }
    }
}

} // namespace
} // namespace qorv::labels
