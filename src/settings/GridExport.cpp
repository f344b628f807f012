/*
 * Writes the contents of a grid to an .xlsx workbook, with small helpers for column widths, file
 * names and the text shown after saving. The two exports of text rows go through exportTexts,
 * which turns each cell into a QVariant with the converter it is handed, ValorDeTexto or asText,
 * and passes the result to ExportarValoresXlsx. That function does the writing and picks the kind
 * of cell from the type of the value, so the converter alone decides whether a text ends up as a
 * number, a date or a text. Failures come back as false, with the reason in `error` when the
 * caller gives one.
 */
#include "settings/GridExport.h"

#include "base/DateText.h"
#include "base/Language.h"
#include "base/OnDemandLibrary.h"
#include "base/SharedChecks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

namespace qorv {

// Shares the free width equally among the columns with a nonzero `minimum`; the others keep their
// width but still count in the total.
void AutoSizeGridColumns(std::vector<GridColumnWidth>& columns, int clientWidth, bool columnLines, bool rowIndicator)
{
    int total = 0;
    int marked = 0;
    for (const GridColumnWidth& c : columns) {
        total += c.width;
        if (c.minimum != 0)
            ++marked;
    }
    // With no column to adjust the widths stay as they are, and the division below never meets a
    // zero.
    if (marked == 0)
        return;
    if (columnLines)
        total += int(columns.size());
    if (rowIndicator)
        total += 11;
    // Widths 100, 150 and 200, the last two with minimums 60 and 190, plus lines and indicator
    // make 464. A client width of 500 gives 36 / 2 = 18 each: 168 and 218. The share is negative
    // when the columns are too wide, and the division drops any remainder.
    const int share = (clientWidth - total) / marked;
    for (GridColumnWidth& c : columns) {
        if (c.minimum == 0)
            continue;
        // The minimum wins over the fit: at a client width of 400 the share is -32, so 150 becomes
        // 118, but 200 stops at 190 and the columns together stay wider than the client area.
        c.width = std::max(c.width + share, c.minimum);
    }
}

namespace {

// Milliseconds are dropped: only whole seconds go into the cell.
lxw_datetime xlsxDate(const QDateTime& when)
{
    lxw_datetime d{};
    d.year = when.date().year();
    d.month = when.date().month();
    d.day = when.date().day();
    d.hour = when.time().hour();
    d.min = when.time().minute();
    d.sec = when.time().second();
    return d;
}

} // namespace

bool ExportarValoresXlsx(const QString& fileName, const QString& sheet, const QStringList& titles,
                         const std::vector<QVariantList>& rows, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // Written beside the target under a temporary name, then moved over it:
    // a failed export leaves an older file as it was.
    const QFileInfo target(fileName);
    // Lying in the target's own folder, it keeps the final rename within one file system. Its
    // destructor removes it with its contents, on the failure returns too.
    QTemporaryDir scratch(target.absolutePath() + QStringLiteral("/.xlsx-XXXXXX"));
    if (!scratch.isValid())
        return fail(QStringLiteral("cannot write in ") + target.absolutePath());
    const QString temp = scratch.filePath(QStringLiteral("export.xlsx"));
    const QByteArray tempName = QFile::encodeName(temp);
    lxw_workbook* book = workbook_new(tempName.constData());
    if (!book) {
        // A reason reported for the library itself takes precedence over the general message about
        // the file.
        const QString unavailable = onDemandFailure(ondemand::kXlsxWriter);
        return fail(unavailable.isEmpty() ? QStringLiteral("cannot create ") + temp : unavailable);
    }
    // Sheet names: at most 31 characters, none of []:*?/\ .
    QString name = sheet;
    static const QString forbidden = QStringLiteral("[]:*?/\\");
    for (QChar& ch : name) {
        if (forbidden.contains(ch))
            ch = QLatin1Char('_');
    }
    name = name.left(31);
    // Forbidden characters are replaced, not removed ("Stock 01/02" becomes "Stock 01_02"), so
    // only an empty `sheet` gets here.
    if (name.isEmpty())
        name = QStringLiteral("Sheet1");
    const QByteArray sheetName = name.toUtf8();
    lxw_worksheet* ws = workbook_add_worksheet(book, sheetName.constData());
    if (!ws) {
        // Closing also frees the workbook, so `book` must not be used afterwards.
        workbook_close(book);
        return fail(QStringLiteral("cannot add the sheet ") + name);
    }
    // Days read as the program shows them, whatever the spreadsheet's
    // locale would pick.
    lxw_format* day = workbook_add_format(book);
    lxw_format* moment = workbook_add_format(book);
    if (day)
        format_set_num_format(day, "dd/mm/yyyy");
    if (moment)
        format_set_num_format(moment, "dd/mm/yyyy hh:mm");
    for (int c = 0; c < titles.size(); ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), titles.at(c).toUtf8().constData(), nullptr);
    // Row 0 holds the titles. The counter advances even for a row without cells, so the rows keep
    // their positions.
    lxw_row_t r = 1;
    for (const QVariantList& row : rows) {
        for (int c = 0; c < row.size(); ++c) {
            const QVariant& v = row.at(c);
            const lxw_col_t col = lxw_col_t(c);
            // A null leaves its cell blank without shifting the later ones, as the column comes
            // from the index.
            if (v.isNull())
                continue;
            // Types not listed are written as their text; a bool, for one, becomes "true" or
            // "false".
            switch (v.typeId()) {
            case QMetaType::Double:
            case QMetaType::Float:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
                worksheet_write_number(ws, r, col, v.toDouble(), nullptr);
                break;
            case QMetaType::QDate:
                if (v.toDate().isValid()) {
                    lxw_datetime d = xlsxDate(QDateTime(v.toDate(), QTime(0, 0)));
                    worksheet_write_datetime(ws, r, col, &d, day);
                }
                break;
            case QMetaType::QDateTime:
                if (v.toDateTime().isValid()) {
                    lxw_datetime d = xlsxDate(v.toDateTime());
                    // Midnight counts as a day without a time: 05/03/2024 00:00 shows as
                    // "05/03/2024", while 14:30 on that day shows the time as well.
                    worksheet_write_datetime(ws, r, col, &d, v.toDateTime().time() == QTime(0, 0) ? day : moment);
                }
                break;
            default: {
                const QString text = v.toString();
                if (!text.isEmpty())
                    worksheet_write_string(ws, r, col, text.toUtf8().constData(), nullptr);
            }
            }
        }
        ++r;
    }
    // The file is completed only here, so the result is checked before the target is touched.
    const lxw_error result = workbook_close(book);
    if (result != LXW_NO_ERROR)
        return fail(QString::fromUtf8(lxw_strerror(result)));
    if (QFile::exists(fileName) && !QFile::remove(fileName))
        return fail(QStringLiteral("cannot replace ") + fileName);
    if (!QFile::rename(temp, fileName))
        return fail(QStringLiteral("cannot write ") + fileName);
    return true;
}

// Gives a date, a date with time or a number when the whole text is one, otherwise the text
// unchanged.
QVariant ValorDeTexto(const QString& text)
{
    const QString t = text.trimmed();
    // Surrounding spaces are enough to keep a text as it is, since a converted value would lose
    // them.
    if (t.isEmpty() || t != text)
        return text;
    // The lengths of "05/03/2024" and "05/03/2024 14:30". An impossible day such as "31/02/2024"
    // fails the parse and goes on to the number test.
    if (t.size() == 10 || t.size() == 16) {
        const QDate dia = QDate::fromString(t.left(10), QStringLiteral("dd/MM/yyyy"));
        if (dia.isValid()) {
            if (t.size() == 10)
                return dia;
            const QTime hora = QTime::fromString(t.mid(11), QStringLiteral("HH:mm"));
            if (t.at(10) == u' ' && hora.isValid())
                return QDateTime(dia, hora);
        }
    }
    // Only a text that reads back as it is shown: "0712729" (a code) or
    // "1.000" stay texts.
    if (const std::optional<double> n = NumeroTecleado(t); n && TextoNumero(*n) == t)
        return *n;
    return text;
}

namespace {

// Rows of texts, each cell taken for what `value` makes of it.
bool exportTexts(const QString& fileName, const QString& sheet, const QStringList& titles,
                 const std::vector<QStringList>& rows, QVariant (*value)(const QString&), QString* error)
{
    std::vector<QVariantList> values;
    values.reserve(rows.size());
    for (const QStringList& row : rows) {
        QVariantList v;
        v.reserve(row.size());
        for (const QString& cell : row)
            v << value(cell);
        values.push_back(std::move(v));
    }
    return ExportarValoresXlsx(fileName, sheet, titles, values, error);
}

// The converter that converts nothing, so codes and dates reach the sheet as the texts they were.
QVariant asText(const QString& text)
{
    return QVariant(text);
}

} // namespace

bool ExportarGridXlsx(const QString& fileName, const QString& sheet, const QStringList& titles,
                      const std::vector<QStringList>& rows, QString* error)
{
    return exportTexts(fileName, sheet, titles, rows, &ValorDeTexto, error);
}

bool ExportarDBGridAExcel(const QString& fileName, const QString& sheet, const QStringList& titles,
                          const std::vector<QStringList>& rows, QString* error)
{
    return exportTexts(fileName, sheet, titles, rows, &asText, error);
}

// `extension` comes without its dot. "informe.XLSX" is left alone for "xlsx", while "informe.xls"
// becomes "informe.xls.xlsx"; an empty name stays empty.
QString ConExtension(const QString& file, const QString& extension)
{
    if (file.isEmpty() || file.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive))
        return file;
    return file + QLatin1Char('.') + extension;
}

QString TextoFicheroGuardado(const QString& file)
{
    return Lng(QStringLiteral("MSG_FICHERO_GUARDADO_EN"), QStringLiteral("FICHERO GUARDADO EN:")) + QLatin1Char('\n')
        + QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
}

} // namespace qorv
