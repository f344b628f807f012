#include "settings/GridExport.h"

#include "base/OnDemandLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

namespace qorv {

void AutoSizeGridColumns(std::vector<GridColumnWidth>& columns, int clientWidth, bool columnLines, bool rowIndicator)
{
    int total = 0;
    int marked = 0;
    for (const GridColumnWidth& c : columns) {
        total += c.width;
        if (c.minimum != 0)
            ++marked;
    }
    if (marked == 0)
        return;
    if (columnLines)
        total += int(columns.size());
    if (rowIndicator)
        total += 11;
    const int share = (clientWidth - total) / marked;
    for (GridColumnWidth& c : columns) {
        if (c.minimum == 0)
            continue;
        c.width = std::max(c.width + share, c.minimum);
    }
}

bool ExportarGridXlsx(const QString& fileName, const QString& sheet, const QStringList& titles,
                      const std::vector<QStringList>& rows, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // Written beside the target under a temporary name, then moved over it:
    // a failed export leaves an older file as it was.
    const QFileInfo target(fileName);
    QTemporaryDir scratch(target.absolutePath() + QStringLiteral("/.xlsx-XXXXXX"));
    if (!scratch.isValid())
        return fail(QStringLiteral("cannot write in ") + target.absolutePath());
    const QString temp = scratch.filePath(QStringLiteral("export.xlsx"));
    const QByteArray tempName = QFile::encodeName(temp);
    lxw_workbook* book = workbook_new(tempName.constData());
    if (!book) {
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
    if (name.isEmpty())
        name = QStringLiteral("Sheet1");
    const QByteArray sheetName = name.toUtf8();
    lxw_worksheet* ws = workbook_add_worksheet(book, sheetName.constData());
    if (!ws) {
        workbook_close(book);
        return fail(QStringLiteral("cannot add the sheet ") + name);
    }
    for (int c = 0; c < titles.size(); ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), titles.at(c).toUtf8().constData(), nullptr);
    lxw_row_t r = 1;
    for (const QStringList& row : rows) {
        for (int c = 0; c < row.size(); ++c) {
            if (!row.at(c).isEmpty())
                worksheet_write_string(ws, r, lxw_col_t(c), row.at(c).toUtf8().constData(), nullptr);
        }
        ++r;
    }
    const lxw_error result = workbook_close(book);
    if (result != LXW_NO_ERROR)
        return fail(QString::fromUtf8(lxw_strerror(result)));
    if (QFile::exists(fileName) && !QFile::remove(fileName))
        return fail(QStringLiteral("cannot replace ") + fileName);
    if (!QFile::rename(temp, fileName))
        return fail(QStringLiteral("cannot write ") + fileName);
    return true;
}

} // namespace qorv
