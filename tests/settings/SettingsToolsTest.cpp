// The widget-free pieces of the settings screens: the address checks of the
// machine network, the translation editor's table (file lines, filters,
// search, replace, copy and paste), the grid sizing, the spreadsheet
// export, the cloud login's answer and the backup restore.
#include "base/DateText.h"
#include "base/Log.h"
#include "base/db/Database.h"
#include "settings/CloudLogin.h"
#include "settings/DatabaseBackup.h"
#include "settings/DatabaseRestore.h"
#include "settings/GridExport.h"
#include "settings/MachineNetwork.h"
#include "settings/TranslationTable.h"

#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <utility>

namespace qorv {
namespace {

// --- Address checks ---------------------------------------------------------

struct IpCase {
    const char* text;
    // Picks the check to run: true sends the text to ValidarMascaraIP, false to
    // ValidarDireccionIP. The two differ in the first part, so the same text can pass as one and
    // fail as the other.
    bool mask;
    IpCheck expected;
};

TEST(MachineNetworkChecks, AddressesAndMasksAsTheMachineTakesThem)
{
    const IpCase cases[] = {
        {"0.0.0.0", true, IpCheck::Ok},
        {"255.255.255.0", true, IpCheck::Ok},
        {"255.255.256.0", true, IpCheck::OtherPart},
        {"10.0.0.1", false, IpCheck::Ok},
        {" 192 . 168 . 1 . 1 ", false, IpCheck::Ok},
        {"223.255.255.255", false, IpCheck::Ok},
        {"0.1.2.3", false, IpCheck::FirstPart},
        {"224.0.0.1", false, IpCheck::FirstPart},
        {"10.0.0.256", false, IpCheck::OtherPart},
        {"300.1.1.1", false, IpCheck::FirstPart},
        {"10.0.0", false, IpCheck::NotANumber},
        {"10.0.0.1.5", false, IpCheck::NotANumber},
        {"10.0.a.1", false, IpCheck::NotANumber},
        {"10.0.-1.1", false, IpCheck::NotANumber},
        {"10..0.1", false, IpCheck::NotANumber},
        {"", true, IpCheck::NotANumber},
    };
    for (const IpCase& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        const IpCheck got = c.mask ? ValidarMascaraIP(text) : ValidarDireccionIP(text);
        // Compared as int so that a failure prints plain numbers; the streamed text then tells
        // which case and which of the two checks it was.
        EXPECT_EQ(int(got), int(c.expected)) << c.text << (c.mask ? " (mask)" : " (address)");
    }
    // The message names the field.
    EXPECT_TRUE(MensajeDireccionIP(IpCheck::FirstPart, QStringLiteral("DNS :")).startsWith(QStringLiteral("DNS :")));
    // The message states the range that was broken, and the range depends on the result: 1..223
    // for FirstPart, 0..255 for OtherPart.
    EXPECT_TRUE(MensajeDireccionIP(IpCheck::FirstPart, QStringLiteral("DNS :")).contains(QStringLiteral("1..223")));
    EXPECT_TRUE(MensajeDireccionIP(IpCheck::OtherPart, QStringLiteral("MASK :")).contains(QStringLiteral("0..255")));
    // Ok has no message at all, not even the field name, so an empty text can stand for "nothing
    // to report".
    EXPECT_TRUE(MensajeDireccionIP(IpCheck::Ok, QStringLiteral("MASK :")).isEmpty());
}

// --- Translation table ------------------------------------------------------

const QStringList kEntries{
    QStringLiteral("ERR_X=Error|Erro|Erreur|Error en||||||Fehler|"),
    QStringLiteral("FormA.Label1.Caption=Nombre|Nome|Nom|Name|Nome|||||"),
    QStringLiteral("FormA.Label2.Caption=dirección  POSTAL |||Address|"),
    QStringLiteral("FormB.Boton.Caption=Aceptar|Aceitar|Accepter|Accept|Accettare|x|y|Aceptar|Aceptar|Annehmen|"),
};

// Loads the four entries and writes them back unchanged, to pin down which parts of a line survive
// the round trip exactly and which are brought to the nine-column form.
TEST(TranslationTableTest, LinesKeepNineColumnsAndTheGermanColumn)
{
    TranslationTable t;
    t.load(kEntries);
    ASSERT_EQ(t.rows().size(), 4u);
    // The screen is the part of the key before the first dot. ERR_X has no dot, so it is filed
    // under the fixed name Literal.
    EXPECT_EQ(t.rows()[0].codigo, QStringLiteral("Literal")); // a message key
    EXPECT_EQ(t.rows()[1].codigo, QStringLiteral("FormA"));
    // Two entries belong to FormA but it is listed once, and the list is in alphabetical order:
    // Literal comes last although its entry is the first one loaded.
    EXPECT_EQ(t.screens(), (QStringList{QStringLiteral("FormA"), QStringLiteral("FormB"), QStringLiteral("Literal")}));
    // A short line shows its missing columns empty and is written with all nine.
    EXPECT_EQ(t.rows()[2].texts.value(3), QStringLiteral("Address"));
    // A null and an empty QString compare equal, so this holds for an empty column.
    EXPECT_EQ(t.rows()[2].texts.value(8), QString());
    // Written as the harvest writes an entry: nine columns, eight "|".
    const QStringList lines = t.lines();
    // The entry came in with four bars and leaves with eight: three before Address and five after
    // it. The double blank and the trailing blank in the first column are kept, because loading
    // does not trim texts.
    EXPECT_EQ(lines[2], QStringLiteral("FormA.Label2.Caption=dirección  POSTAL |||Address|||||"));
    // This entry came in with nine bars, the last of them closing an empty ninth column. With no
    // German text to keep, it is written back with eight.
    EXPECT_EQ(lines[1], QStringLiteral("FormA.Label1.Caption=Nombre|Nome|Nom|Name|Nome||||"));
    for (const QString& l : {lines[1], lines[2]})
        EXPECT_EQ(l.count(u'|'), QStringLiteral("FormPreferencias.Label1.Caption=IDIOMA||||||||").count(u'|'))
            << l.toStdString();
    // The tenth column (German) is kept as it was.
    EXPECT_EQ(lines[0], kEntries[0]);
    // Here the tenth column holds Annehmen, so the line keeps ten bars, including the closing one,
    // and comes back identical to what was loaded.
    EXPECT_EQ(lines[3], kEntries[3]);
}

// Filters and searches change what visible() returns, not rows(). The numbers in visible() are
// positions in rows(), which is why the expected lists below can be read against the order of
// kEntries.
TEST(TranslationTableTest, FiltersSearchAndReplaceWorkOnTheRowsShown)
{
    TranslationTable t;
    t.load(kEntries);
    t.filterScreen(QStringLiteral("FormA"));
    // A screen filter compares the part before the dot, so both FormA entries stay and the Literal
    // entry at row 0 drops out.
    EXPECT_EQ(t.visible(), (std::vector<int>{1, 2}));
    // Untranslated for French (kind 3) within the screen.
    t.filterUntranslated(3, {});
    // The filters add up: row 1 has the French text Nom and leaves, row 2 has an empty French
    // column and stays. Row 0 could not return here whatever its texts, since the screen filter
    // still applies until showAll().
    EXPECT_EQ(t.visible(), (std::vector<int>{2}));
    t.showAll();
    // Kind 1: any of Portuguese, French, Italian, English empty (German-column
    // only when asked).
    t.filterUntranslated(1, {});
    // Row 0 is listed because its Italian column is empty, row 2 because three of the four
    // languages are missing. Rows 1 and 3 have all four.
    EXPECT_EQ(t.visible(), (std::vector<int>{0, 2}));
    t.showAll();
    // With the first flag on, row 1 joins the list: its main languages are filled, but the columns
    // after them are empty. Row 3 has a text in all of its columns and still stays out.
    t.filterUntranslated(1, {true, false, false, false});
    EXPECT_EQ(t.visible(), (std::vector<int>{0, 1, 2}));

    // One search: the language column to look in, the text as the user would type it, and the rows
    // that must remain visible.
    struct SearchCase {
        int column;
        const char* text;
        std::vector<int> rows;
    };
    // The pattern is matched within the given column alone. "A_c%" on column 3 finds Accept (A,
    // any one character, c) but not Address, whose third letter is d. "x" becomes "x%" and finds
    // nothing there, although row 3 has an x in column 5.
    const SearchCase searches[] = {
        {0, "nom", {1}}, // "%" appended: a beginning, letter case aside
        {0, "%POSTAL%", {2}}, // a pattern with "%" is used as typed
        {3, "A_c%", {3}}, // "_" one character
        {3, "x", {}},         {0, "", {0, 1, 2, 3}}, // no search: the base filter alone
    };
    t.showAll();
    for (const SearchCase& s : searches) {
        // Each search starts again from the base filter instead of narrowing the previous result.
        // Otherwise the second case, run after "nom" had left just row 1, could never find row 2,
        // and the empty text could not bring back four rows after a search with no hits.
        t.search(s.column, QString::fromLatin1(s.text));
        EXPECT_EQ(t.visible(), s.rows) << s.text;
    }
    // Replace all: only the rows shown, case-sensitive, in one language.
    t.filterScreen(QStringLiteral("FormB"));
    // The return value is the number of replacements. Row 3 also holds Aceptar in columns 0 and 8,
    // so a result of 1 shows that column 7 alone was touched.
    EXPECT_EQ(t.replaceAll(7, QStringLiteral("Aceptar"), QStringLiteral("Aceptar (CL)")), 1);
    // Column 0 does hold Aceptar, but with a capital letter. Replacing respects letter case,
    // unlike the search above, so nothing is found and the text stays.
    EXPECT_EQ(t.replaceAll(0, QStringLiteral("aceptar"), QStringLiteral("NO")), 0);
    t.showAll();
    // Read through rows(), which keeps its numbering whatever the filter shows; the neighbours
    // checked next must still have the old text.
    EXPECT_EQ(t.rows()[3].texts[7], QStringLiteral("Aceptar (CL)"));
    EXPECT_EQ(t.rows()[3].texts[8], QStringLiteral("Aceptar"));
    EXPECT_EQ(t.rows()[3].texts[0], QStringLiteral("Aceptar"));
}

// Covers copying one row's texts onto others and then sorting. The order matters: the pastes
// address rows by their loaded position, and the sort afterwards moves them.
TEST(TranslationTableTest, CopyPasteBySortedOrderAndCapitalisedWords)
{
    // Runs of blanks shrink to one, the ends are trimmed and the rest of each word is lowered, so
    // "dirección  POSTAL " becomes "Dirección Postal". The accented letter must survive this.
    EXPECT_EQ(CapitalizarPalabras(QStringLiteral("dirección  POSTAL ")), QString::fromUtf8("Dirección Postal"));
    // A text of blanks alone has no words and gives an empty text.
    EXPECT_EQ(CapitalizarPalabras(QStringLiteral("   ")), QString());

    TranslationTable t;
    t.load(kEntries);
    // The second argument asks for capitalised words. The effect shows in the paste below, where
    // the x and y of row 3 arrive as X and Y.
    t.copyRow(3, true);
    ASSERT_TRUE(t.canPaste());
    // Kind 3 (French) changes only the French column.
    t.pasteRow(1, 3);
    // Row 1 had Nom in French and now has the copied Accepter; its Portuguese Nome, checked next,
    // must not follow.
    EXPECT_EQ(t.rows()[1].texts[2], QStringLiteral("Accepter"));
    EXPECT_EQ(t.rows()[1].texts[1], QStringLiteral("Nome"));
    // Kind 1 writes the eight columns.
    t.pasteRow(2, 1);
    // mid(1) leaves out column 0, the source language that a translation belongs to. That column
    // is compared separately below and must still hold the row's own text, blanks included.
    EXPECT_EQ(t.rows()[2].texts.mid(1),
              (QStringList{QStringLiteral("Aceitar"), QStringLiteral("Accepter"), QStringLiteral("Accept"),
                           QStringLiteral("Accettare"), QStringLiteral("X"), QStringLiteral("Y"),
                           QStringLiteral("Aceptar"), QStringLiteral("Aceptar")}));
    EXPECT_EQ(t.rows()[2].texts[0], QStringLiteral("dirección  POSTAL "));

    // Sorting on English, twice: ascending then descending.
    t.sortOn(3);
    EXPECT_EQ(t.rows()[0].campo,
              QStringLiteral("FormA.Label2.Caption")); // "Accept", pasted; equal ones keep their order
    EXPECT_EQ(t.rows()[1].campo, QStringLiteral("FormB.Boton.Caption"));
    // A second call with the same column reverses the direction, so the table remembers which
    // column it was last sorted on.
    t.sortOn(3);
    EXPECT_EQ(t.rows()[0].campo, QStringLiteral("FormA.Label1.Caption"));
    // lines() follows the sorted order of rows(), so sorting also changes the order in which the
    // entries would be written.
    EXPECT_TRUE(t.lines()[0].startsWith(QStringLiteral("FormA.Label1.Caption=")));
}

// --- Grid sizing ------------------------------------------------------------

TEST(GridSizing, FreeWidthIsSharedByTheMarkedColumnsOnly)
{
    struct Case {
        // Each pair is the current width and the minimum width. A minimum above zero is also the
        // mark that lets the column take part in the sharing; zero leaves it fixed.
        std::vector<GridColumnWidth> columns;
        int client;
        bool lines, indicator;
        std::vector<int> expected;
    };
    // Free space is the client width less all the column widths, less 3 for lines and 11 for the
    // indicator when present. For 400 that gives 400 - 300 - 14 = 86. For 200 it is -100, so each
    // marked column loses 50: the one with minimum 90 stops there and the other reaches 50. What
    // the first could not give up is not taken from the second, so the total stays wider than the
    // client area.
    const Case cases[] = {
        // 100 free, two marked: 50 each.
        {{{100, 0}, {100, 40}, {100, 40}}, 400, false, false, {100, 150, 150}},
        // lines (3) and indicator (11): 86 free, 43 each; the odd pixel goes nowhere.
        {{{100, 0}, {100, 40}, {100, 40}}, 400, true, true, {100, 143, 143}},
        {{{100, 0}, {100, 40}, {100, 40}}, 401, false, false, {100, 150, 150}},
        // Narrower: the marked columns shrink but not below their minimum.
        {{{100, 0}, {100, 90}, {100, 40}}, 200, false, false, {100, 90, 50}},
        // No marked column: nothing changes.
        {{{100, 0}, {100, 0}}, 500, true, true, {100, 100}},
    };
    for (const Case& c : cases) {
        // The sizing changes the widths in place, so it works on a copy of the constant case.
        std::vector<GridColumnWidth> cols = c.columns;
        AutoSizeGridColumns(cols, c.client, c.lines, c.indicator);
        std::vector<int> widths;
        for (const auto& col : cols)
            widths.push_back(col.width);
        EXPECT_EQ(widths, c.expected) << "client " << c.client;
    }
}

// --- Spreadsheet export -----------------------------------------------------

QString unzipped(const QString& file, const QString& member)
{
    // An xlsx file is a zip archive, and "unzip -p" writes one member to standard output without
    // creating files. The tests need that program on the path; without it, or when the member is
    // absent, the text comes back empty and the checks that look for content fail.
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), file, member});
    p.waitForFinished(qorv::test::faultLimitMs());
    return QString::fromUtf8(p.readAllStandardOutput());
}

class GridExportTest : public test::ProgramFolderTest {};

TEST_F(GridExportTest, TheSheetHoldsTheTitlesAndRowsAndReplacesAnOlderFile)
{
    const QString file = folder.file(QStringLiteral("export.xlsx"));
    // The older content is deliberately not a zip archive, so the members read below can come just
    // from a file that was fully replaced.
    folder.write(QStringLiteral("export.xlsx"), "an older file");
    QString error;
    ASSERT_TRUE(ExportarGridXlsx(
        file, QStringLiteral("DbGridInformation"), {QStringLiteral("Castellano"), QStringLiteral("French")},
        {{QStringLiteral("Aceptar"), QStringLiteral("Accepter")}, {QStringLiteral("Dirección"), QString()}}, &error))
        << error.toStdString();
    EXPECT_TRUE(QFile(file).open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        unzipped(file, QStringLiteral("xl/workbook.xml")).contains(QStringLiteral("name=\"DbGridInformation\"")));
    // Texts are stored once in a shared table and the cells refer to them by index, so titles and
    // values are looked up here and not in the sheet.
    const QString strings = unzipped(file, QStringLiteral("xl/sharedStrings.xml"));
    for (const char* s : {"Castellano", "French", "Aceptar", "Accepter", "Dirección"})
        EXPECT_TRUE(strings.contains(QString::fromUtf8(s))) << s;
    const QString sheet = unzipped(file, QStringLiteral("xl/worksheets/sheet1.xml"));
    // Titles take row 1, so the two data rows are 2 and 3. A3 holds Dirección, and a cell A4 would
    // mean a surplus row.
    EXPECT_TRUE(sheet.contains(QStringLiteral("r=\"A3\"")));
    EXPECT_FALSE(sheet.contains(QStringLiteral("r=\"B3\""))); // an empty value writes no cell
    EXPECT_FALSE(sheet.contains(QStringLiteral("r=\"A4\"")));
    // No leftovers beside it.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("export.xlsx")});

    // A folder that does not exist: refused, nothing written.
    EXPECT_FALSE(ExportarGridXlsx(folder.file(QStringLiteral("no/such/x.xlsx")), QStringLiteral("S"), {}, {}, &error));
}

// Quantities and days go into the sheet as numbers and dates, so that a
// column can be summed; a code with leading zeros and a name stay texts,
// whether the rows come typed or as the texts a page or a grid shows.
TEST_F(GridExportTest, NumbersAndDaysAreWrittenAsSuch)
{
    const QDate today = QDate::currentDate();
    // Counting from 30 December 1899 gives the serial number used by spreadsheets for present-day
    // dates; 4 March 2024, for example, is 45355.
    const int serial = int(QDate(1899, 12, 30).daysTo(today)); // the spreadsheet's day number
    const QString file = folder.file(QStringLiteral("typed.xlsx"));
    QString error;
    // The typed route: a double, an int and a QDate become numeric cells, a string stays a string,
    // and an invalid QVariant leaves its cell out, which the check for C3 confirms.
    ASSERT_TRUE(ExportarValoresXlsx(
        file, QStringLiteral("Inventario"),
        {QStringLiteral("CN"), QStringLiteral("CANTIDAD"), QStringLiteral("CADUCIDAD")},
        {{QStringLiteral("0712729"), 39.5, today}, {QStringLiteral("PARACETAMOL"), 14, QVariant()}}, &error))
        << error.toStdString();
    QString sheet = unzipped(file, QStringLiteral("xl/worksheets/sheet1.xml"));
    // The pattern allows further attributes after the cell reference, such as a style, but
    // requires the value to follow directly. The number is written with a point, as the file
    // format demands in any locale.
    EXPECT_TRUE(sheet.contains(QRegularExpression(QStringLiteral("<c r=\"B2\"[^>]*><v>39.5</v>"))))
        << sheet.toStdString();
    EXPECT_TRUE(sheet.contains(QRegularExpression(QStringLiteral("<c r=\"B3\"[^>]*><v>14</v>"))));
    // A day is a plain number in the file and shows as a date through its style alone, so the cell
    // must carry a style other than 0 and the style sheet must hold the date format checked below.
    EXPECT_TRUE(
        sheet.contains(QRegularExpression(QStringLiteral("<c r=\"C2\" s=\"[1-9]\"[^>]*><v>%1</v>").arg(serial))));
    // The attribute t="s" marks a reference to the shared texts. As a number, 0712729 would lose
    // its leading zero.
    EXPECT_TRUE(sheet.contains(QRegularExpression(QStringLiteral("<c r=\"A2\"[^>]*t=\"s\""))));
    EXPECT_FALSE(sheet.contains(QStringLiteral("r=\"C3\"")));
    EXPECT_TRUE(unzipped(file, QStringLiteral("xl/styles.xml")).contains(QStringLiteral("dd/mm/yyyy")));

    // The same from the texts a printed list shows.
    const QString shown = folder.file(QStringLiteral("shown.xlsx"));
    // The same row given as display texts: ExportarGridXlsx recognises the number and the day by
    // their form, so "39,5" with a decimal comma has to end as the cell value 39.5.
    ASSERT_TRUE(ExportarGridXlsx(shown, QStringLiteral("Trazabilidad"),
                                 {QStringLiteral("CN"), QStringLiteral("CANTIDAD"), QStringLiteral("CADUCIDAD")},
                                 {{QStringLiteral("0712729"), QStringLiteral("39,5"), TextoFecha(today)}}, &error));
    sheet = unzipped(shown, QStringLiteral("xl/worksheets/sheet1.xml"));
    EXPECT_TRUE(sheet.contains(QRegularExpression(QStringLiteral("<c r=\"B2\"[^>]*><v>39.5</v>"))))
        << sheet.toStdString();
    EXPECT_TRUE(
        sheet.contains(QRegularExpression(QStringLiteral("<c r=\"C2\" s=\"[1-9]\"[^>]*><v>%1</v>").arg(serial))));
    EXPECT_TRUE(unzipped(shown, QStringLiteral("xl/sharedStrings.xml")).contains(QStringLiteral("0712729")));

    struct Case {
        QString text;
        QVariant value;
    };
    // A text converts when its form leaves no doubt. The comma is the decimal sign, so "39.5" and
    // "1.000" stay texts, as do a leading zero, a leading blank and a day that is not in the
    // calendar, such as 31 February. A day followed by a time gives a QDateTime.
    const Case cases[] = {
        {QStringLiteral("39,5"), 39.5},
        {QStringLiteral("-2"), -2.0},
        {QStringLiteral("0712729"), QStringLiteral("0712729")},
        {QStringLiteral("39.5"), QStringLiteral("39.5")},
        {QStringLiteral("1.000"), QStringLiteral("1.000")},
        {QStringLiteral(" 14"), QStringLiteral(" 14")},
        {TextoFecha(today), today},
        {TextoFecha(today) + QStringLiteral(" 09:30"), QDateTime(today, QTime(9, 30))},
        {QStringLiteral("31/02/2024"), QStringLiteral("31/02/2024")},
        {QStringLiteral("ENALAPRIL 20 MG"), QStringLiteral("ENALAPRIL 20 MG")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValorDeTexto(c.text), c.value) << c.text.toStdString();
}

// A grid's texts go out as the texts they are, however much one of them
// looks like a number or a day: each cell a string cell, read back as typed.
TEST_F(GridExportTest, AGridsTextsStayTextsThatLookLikeNumbersOrDays)
{
    const QStringList texts = {QStringLiteral("1"),          QStringLiteral("39,5"),
                               QStringLiteral("04/03/2024"), QStringLiteral("04/03/2024 09:30"),
                               QStringLiteral("-2"),         QStringLiteral("ACEPTAR")};
    const QString file = folder.file(QStringLiteral("grid.xlsx"));
    QString error;
    // Unlike ExportarGridXlsx, this export does no conversion. Each text is wrapped as a row of
    // its own, which places them one below the other in column A.
    ASSERT_TRUE(ExportarDBGridAExcel(
        file, QStringLiteral("DbGridInformation"), {QStringLiteral("Castellano")},
        {texts.mid(0, 1), texts.mid(1, 1), texts.mid(2, 1), texts.mid(3, 1), texts.mid(4, 1), texts.mid(5, 1)}, &error))
        << error.toStdString();
    const QString sheet = unzipped(file, QStringLiteral("xl/worksheets/sheet1.xml"));
    const QString strings = unzipped(file, QStringLiteral("xl/sharedStrings.xml"));
    for (int i = 0; i < texts.size(); ++i) {
        // Row 1 holds the title and i starts at 0, so the first text is in A2 and the sixth in A7.
        const QString cell = QStringLiteral("A%1").arg(i + 2);
        EXPECT_TRUE(sheet.contains(QRegularExpression(QStringLiteral("<c r=\"%1\"[^>]*t=\"s\"").arg(cell))))
            << cell.toStdString() << " " << texts.at(i).toStdString();
        // Compared with its surrounding tags so that the whole text must match; a bare "1" would
        // not prove anything, and "04/03/2024" is also the start of the next text.
        EXPECT_TRUE(strings.contains(QStringLiteral("<t>") + texts.at(i) + QStringLiteral("</t>")))
            << texts.at(i).toStdString();
    }
}

// A name typed without the extension gets it; one typed with it (in any
// letter case) keeps it; the message says where the file went.
TEST(GridExportNames, TheExtensionIsAddedAndTheMessageSaysWhere)
{
    EXPECT_EQ(ConExtension(QStringLiteral("/tmp/stock"), QStringLiteral("xlsx")), QStringLiteral("/tmp/stock.xlsx"));
    EXPECT_EQ(ConExtension(QStringLiteral("/tmp/stock.XLSX"), QStringLiteral("xlsx")),
              QStringLiteral("/tmp/stock.XLSX"));
    // An ending other than the wanted one counts as part of the name: ".2024" is kept and the
    // extension goes after it.
    EXPECT_EQ(ConExtension(QStringLiteral("/tmp/stock.2024"), QStringLiteral("xlsx")),
              QStringLiteral("/tmp/stock.2024.xlsx"));
    // An empty name stays empty and does not turn into a file called just ".xlsx".
    EXPECT_EQ(ConExtension(QString(), QStringLiteral("xlsx")), QString());
    EXPECT_EQ(TextoFicheroGuardado(QStringLiteral("/tmp/stock.xlsx")),
              QStringLiteral("FICHERO GUARDADO EN:\n/tmp/stock.xlsx"));
}

// --- Cloud login --------------------------------------------------------------

TEST(CloudLoginAnswerTest, OnlyASuccessReplyWithATokenConnects)
{
    // 38 letters between two quotes make 40 characters. The quotes belong to the reply, so the
    // expected token has 38.
    const QString token40 = QLatin1Char('"') + QString(38, QLatin1Char('t')) + QLatin1Char('"');
    struct Case {
        QString answer;
        CloudLoginAnswer::Kind kind;
        QString token;
    };
    // The reply is a token just when it is one quoted, non-empty string with nothing after it. The
    // bare texts 404 and -1 have their own outcomes; an error object, an HTML page, an empty pair
    // of quotes, trailing text and an empty reply all count as Invalid.
    const Case cases[] = {
        {token40, CloudLoginAnswer::Kind::Connected, QString(38, QLatin1Char('t'))},
        {QStringLiteral("404"), CloudLoginAnswer::Kind::NotAuthorised, {}},
        {QStringLiteral("-1"), CloudLoginAnswer::Kind::Unreachable, {}},
        {QStringLiteral("{\"error\":\"Unauthorized\"}"), CloudLoginAnswer::Kind::Invalid, {}},
        {QStringLiteral("<html>500 Internal Server Error</html>"), CloudLoginAnswer::Kind::Invalid, {}},
        {QStringLiteral("\"\""), CloudLoginAnswer::Kind::Invalid, {}},
        {QStringLiteral("\"abc\" trailing"), CloudLoginAnswer::Kind::Invalid, {}},
        {QString(), CloudLoginAnswer::Kind::Invalid, {}},
    };
    for (const Case& c : cases) {
        const CloudLoginAnswer a = LeerRespuestaLoginNube(c.answer);
        EXPECT_EQ(int(a.kind), int(c.kind)) << c.answer.toStdString();
        // In the cases that do not connect the token must be empty, so no part of a rejected reply
        // is passed on.
        EXPECT_EQ(a.token, c.token) << c.answer.toStdString();
    }
}

// --- Restore ------------------------------------------------------------------

class RestoreTest : public test::ProgramFolderTest {
protected:
    // Each test gets a new main database in its own folder, open under the connection name kConn.
    // The ASSERT checks stop the test here when either step fails, before its body runs.
    void SetUp() override
    {
        LogSetEnabled(true);
        QString error;
        ASSERT_TRUE(createDatabase(folder.file(QStringLiteral("data.dat")), DatabaseKind::Main, &error))
            << error.toStdString();
        ASSERT_TRUE(openDatabaseFile(kConn, folder.file(QStringLiteral("data.dat"))).ok());
    }
    void TearDown() override
    {
        {
            // The false argument fetches the connection without opening it, since a restore may
            // have left it closed. The inner block ends the life of this handle before
            // removeDatabase, because Qt warns about a connection still in use when a handle to it
            // exists.
            QSqlDatabase db = QSqlDatabase::database(kConn, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(kConn);
        LogSetEnabled(false);
    }
    // Opens the connection again if it was closed, so after a successful restore the next call to
    // db() works on the file now in place.
    QSqlDatabase db() const { return QSqlDatabase::database(kConn); }
    // Reads the marker straight from a file through a connection of its own, so it works for the
    // live database, a backup or a safety copy alike and does not depend on the state of kConn.
    // The result is empty when the file cannot be read as expected.
    QString confParam(const QString& path)
    {
        QString value;
        {
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
            d.setDatabaseName(path);
            d.open();
            QSqlQuery q(d);
            if (q.exec(QStringLiteral("SELECT Param FROM CONF")) && q.next())
                value = q.value(0).toString();
            d.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("peek"));
        return value;
    }
    // Writes a recognisable value into CONF, which confParam later reads back to tell one state of
    // the database from another.
    void setParam(const QString& v)
    {
        QSqlQuery q(db());
        q.prepare(QStringLiteral("UPDATE CONF SET Param = ?"));
        q.addBindValue(v);
        ASSERT_TRUE(q.exec());
    }
    static inline const QString kConn = QStringLiteral("restore_main");
};

TEST_F(RestoreTest, ABackupOfThisProgramReplacesTheDatabaseAfterASafetyCopy)
{
    // The marker is set before the backup and changed after it, so "backed up" can come just from
    // the backup and "current" just from the database that is being replaced.
    setParam(QStringLiteral("backed up"));
    const BackupResult backup = CopiaSeguridadBD(db(), BackupKind::Scheduled);
    ASSERT_TRUE(backup.ok);
    setParam(QStringLiteral("current"));
    // The list holds bare file names, while backup.target is a full path, hence the fileName()
    // here.
    EXPECT_EQ(listarCopias(carpetaBackup(db())), QStringList{QFileInfo(backup.target).fileName()});

    bool closed = false;
    // The restore leaves closing the database to this callback, as the file must not be in use
    // while it is replaced. The handle d shares the connection with other handles of the same
    // name, so closing it closes kConn.
    const RestoreOutcome r = RestaurarCopia(db(), backup.target, [&] {
        closed = true;
        QSqlDatabase d = db();
        d.close();
    });
    ASSERT_TRUE(r.ok) << r.detail.toStdString();
    EXPECT_TRUE(closed);
    EXPECT_EQ(confParam(folder.file(QStringLiteral("data.dat"))), QStringLiteral("backed up"));
    // The database as it was is kept as a safety copy.
    ASSERT_FALSE(r.safetyCopy.isEmpty());
    EXPECT_EQ(confParam(r.safetyCopy), QStringLiteral("current"));
    EXPECT_EQ(r.message, QStringLiteral("RESTAURACION REALIZADA CORRECTAMENTE"));
}

TEST_F(RestoreTest, AFileThatIsNotADatabaseOfThisProgramIsRefusedAndNothingChanges)
{
    setParam(QStringLiteral("current"));
    // No backup has been made in this test, so the folder has to be created before files can be
    // placed in it.
    QDir().mkpath(carpetaBackup(db()));
    const QString text = QDir(carpetaBackup(db())).filePath(QStringLiteral("notes.dat"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not a database");
    f.close();
    // An SQLite file of another program.
    const QString other = QDir(carpetaBackup(db())).filePath(QStringLiteral("other.dat"));
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        d.setDatabaseName(other);
        ASSERT_TRUE(d.open());
        // This makes a genuine SQLite file, so it can be opened without error and has to be
        // refused for its tables, not for its format as the text file is.
        QSqlQuery(d).exec(QStringLiteral("CREATE TABLE songs (title TEXT)"));
        d.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    // Keeps the content as it was before the attempt, to compare it byte by byte at the end.
    const QByteArray otherBytes = [&] {
        QFile o(other);
        o.open(QIODevice::ReadOnly);
        return o.readAll();
    }();

    for (const QString& bad : {text, other}) {
        bool closed = false;
        // The callback does no more than record the call. A refusal has to come before it, so the
        // program keeps its open connection, and before a safety copy is made.
        const RestoreOutcome r = RestaurarCopia(db(), bad, [&] { closed = true; });
        EXPECT_FALSE(r.ok) << bad.toStdString();
        EXPECT_FALSE(closed);
        EXPECT_TRUE(r.safetyCopy.isEmpty());
        EXPECT_TRUE(r.message.contains(QStringLiteral("NO ES UNA BASE DE DATOS"))) << r.message.toStdString();
        EXPECT_EQ(confParam(folder.file(QStringLiteral("data.dat"))), QStringLiteral("current"));
    }
    // The refused backup itself was not touched.
    QFile o(other);
    ASSERT_TRUE(o.open(QIODevice::ReadOnly));
    EXPECT_EQ(o.readAll(), otherBytes);
}

TEST_F(RestoreTest, ABackupWhoseSchemaIsNotTheProgramsIsRefusedAndTheDatabaseIsUntouched)
{
    setParam(QStringLiteral("current"));
    // One row in the access log gives the last check something to count.
    QSqlQuery(db()).exec(QStringLiteral("INSERT INTO LOPD_Auditoria (Accion) VALUES ('kept')"));
    const BackupResult good = CopiaSeguridadBD(db(), BackupKind::Scheduled);
    ASSERT_TRUE(good.ok);
    struct Case {
        const char* what;
        // The statements turn the sound backup into the bad file, so each case differs from an
        // acceptable backup in this one respect.
        QStringList sql; // run on a copy of a sound backup
        // A piece of the refusal's detail, which must name the offending object, or say that
        // tables are missing.
        const char* mention;
    } cases[] = {
        {"a trigger that empties the access log",
         {QStringLiteral(
             "CREATE TRIGGER limpiar AFTER INSERT ON LOPD_Auditoria BEGIN DELETE FROM LOPD_Auditoria; END")},
         "trigger limpiar"},
        {"a trigger that makes every user a pharmacist",
         {QStringLiteral("CREATE TRIGGER ascender AFTER UPDATE ON Usuario BEGIN UPDATE Usuario SET idPerfil = 1; END")},
         "trigger ascender"},
        {"a trigger under the name of the program's own that survives its drop",
         {QStringLiteral("CREATE TRIGGER \"PACIENTE_NombreBusqueda_alta_\" AFTER INSERT ON Paciente BEGIN "
                         "DELETE FROM Usuario; END")},
         "PACIENTE_NombreBusqueda_alta_"},
        {"a view", {QStringLiteral("CREATE VIEW claves AS SELECT username, password FROM Usuario")}, "view claves"},
        {"a table of no schema", {QStringLiteral("CREATE TABLE extra (x TEXT)")}, "table extra"},
        {"a missing table", {QStringLiteral("DROP TABLE Recarga")}, "lacks tables"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter gives each case a file of its own, bad1.dat to bad6.dat; QFile::copy does
        // not overwrite, so a repeated name would fail.
        const QString bad = QDir(carpetaBackup(db())).filePath(QStringLiteral("bad%1.dat").arg(++n));
        ASSERT_TRUE(QFile::copy(good.target, bad));
        {
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("forge"));
            d.setDatabaseName(bad);
            ASSERT_TRUE(d.open());
            for (const QString& sql : c.sql) {
                QSqlQuery q(d);
                ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
            }
            d.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("forge"));
        bool closed = false;
        const RestoreOutcome r = RestaurarCopia(db(), bad, [&] { closed = true; });
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(closed);
        EXPECT_TRUE(r.safetyCopy.isEmpty());
        // Checking the detail shows that the file was refused for the intended reason and not for
        // some other fault in the prepared copy.
        EXPECT_TRUE(r.detail.contains(QLatin1String(c.mention))) << r.detail.toStdString();
        EXPECT_EQ(confParam(folder.file(QStringLiteral("data.dat"))), QStringLiteral("current"));
    }
    // A file holding only the users table is no copy of the pharmacy.
    const QString onlyUsers = QDir(carpetaBackup(db())).filePath(QStringLiteral("usuarios.dat"));
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("forge"));
        d.setDatabaseName(onlyUsers);
        ASSERT_TRUE(d.open());
        // The table is one the program knows, but the others are missing, so a familiar table name
        // alone is not enough to be accepted.
        QSqlQuery(d).exec(
            QStringLiteral("CREATE TABLE Usuario (idUsuario INTEGER PRIMARY KEY, username TEXT, idPerfil INTEGER)"));
        d.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("forge"));
    EXPECT_FALSE(RestaurarCopia(db(), onlyUsers, [] {}).ok);
    QSqlQuery q(db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM LOPD_Auditoria")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 1) << "the access log of the database in use is untouched";
}

TEST_F(RestoreTest, TheProgramsOwnSearchTriggersAreDroppedFromTheCopyAndTheRestGoesIn)
{
    QSqlQuery q(db());
    // Created in the live database so that the backup carries it. Its body would delete the users,
    // yet the name is one the restore removes itself, so the backup is accepted; the similar name
    // ending in "alta_" in the test above is refused.
    ASSERT_TRUE(
        q.exec(QStringLiteral("CREATE TRIGGER \"PACIENTE_NombreBusqueda_borrar\" AFTER UPDATE OF Nombre ON Paciente "
                              "BEGIN DELETE FROM Usuario; END")));
    const BackupResult backup = CopiaSeguridadBD(db(), BackupKind::Scheduled);
    ASSERT_TRUE(backup.ok);
    const RestoreOutcome r = RestaurarCopia(db(), backup.target, [&] {
        QSqlDatabase d = db();
        d.close();
    });
    ASSERT_TRUE(r.ok) << r.detail.toStdString();
    QSqlDatabase d = db();
    ASSERT_TRUE(d.open());
    QSqlQuery t(d);
    // sqlite_master lists the objects of the whole file, so zero means that no trigger of any name
    // came through the restore.
    ASSERT_TRUE(t.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'")) && t.next());
    EXPECT_EQ(t.value(0).toInt(), 0) << "the program makes its own again from its own statements";
}

// --- Network location ---------------------------------------------------------

class NetworkLocationTest : public test::ProgramFolderTest {};

TEST_F(NetworkLocationTest, ANewInstallationCopiesWhatIsMissingAndNeverDeletesTheTargetsFiles)
{
    const QString source = folder.file(QStringLiteral("src"));
    const QString target = folder.file(QStringLiteral("net"));
    // Each file contains its own relative path, so reading it later tells which tree it came from.
    // FOTOPaciente.jpg exists on both sides to show which one wins, and keep.pdf exists in the
    // target alone.
    for (const char* f : {"src/Qorv.INI", "src/files/7/FOTOPaciente.jpg", "src/Blister_Captures/b1.jpg",
                          "net/files/9/keep.pdf", "net/files/7/FOTOPaciente.jpg"}) {
        QDir().mkpath(QFileInfo(folder.file(QLatin1String(f))).path());
        folder.write(QLatin1String(f), QByteArray(f));
    }
    QString error;
    ASSERT_TRUE(createDatabase(source + QStringLiteral("/data.dat"), DatabaseKind::Main, &error))
        << error.toStdString();
    ASSERT_TRUE(createDatabase(source + QStringLiteral("/dataH.dat"), DatabaseKind::History, &error))
        << error.toStdString();
    const NetworkTarget t = destinoRed(target);
    // The target folder already has files in it, but without data.dat it still counts as having no
    // database.
    EXPECT_FALSE(t.databaseExists);
    ASSERT_TRUE(PrepararInstalacionRed(source, t, &error)) << error.toStdString();
    for (const auto& [file, kind] : {std::pair{QStringLiteral("net/data.dat"), DatabaseKind::Main},
                                     std::pair{QStringLiteral("net/dataH.dat"), DatabaseKind::History}}) {
        const QString name = QStringLiteral("network_copy_check");
        // Opened as the kind it should be, which proves a usable copy and not just a file of that
        // name.
        EXPECT_TRUE(openDatabaseFile(name, folder.file(file), false, kind).ok()) << file.toStdString();
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    // Written under the one spelling the program opens, whatever the source's.
    EXPECT_EQ(folder.read(QStringLiteral("net/Qorv.ini")), QByteArray("src/Qorv.INI"));
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("net/Qorv.INI"))));
    EXPECT_EQ(folder.read(QStringLiteral("net/files/9/keep.pdf")), QByteArray("net/files/9/keep.pdf"));
    // The file was present on both sides and the target's own content remains: copying fills gaps
    // and does not overwrite.
    EXPECT_EQ(folder.read(QStringLiteral("net/files/7/FOTOPaciente.jpg")), QByteArray("net/files/7/FOTOPaciente.jpg"));
    EXPECT_EQ(folder.read(QStringLiteral("net/Blister_Captures/b1.jpg")), QByteArray("src/Blister_Captures/b1.jpg"));
    // Asked anew, because t was filled in before the copy and describes the earlier state.
    EXPECT_TRUE(destinoRed(target).databaseExists);

    // A source that is not a database of the kind: nothing is left half
    // made under the target's name.
    const QString other = folder.file(QStringLiteral("net2"));
    QDir().mkpath(other);
    QDir().mkpath(folder.file(QStringLiteral("src2")));
    folder.write(QStringLiteral("src2/data.dat"), "not a database");
    // The source has a data.dat, but its content is plain text, so the preparation must fail on
    // what the file holds and not on its absence.
    EXPECT_FALSE(PrepararInstalacionRed(folder.file(QStringLiteral("src2")), destinoRed(other), &error));
    EXPECT_FALSE(QFileInfo::exists(other + QStringLiteral("/data.dat")));
    // Goes further than the check on data.dat: no file under a temporary name may stay behind
    // either.
    EXPECT_TRUE(QDir(other).entryList(QDir::Files).isEmpty())
        << QDir(other).entryList(QDir::Files).join(' ').toStdString();
}

} // namespace
} // namespace qorv
