#pragma once
// Grid column sizing and the spreadsheet export of a grid's visible
// columns, free of widgets (the grids hand in their widths and texts).
#include <QString>
#include <QStringList>

#include <vector>

namespace qorv {

// One column of a grid: its width, and the minimum width that marks it as
// stretchable (0: it keeps its width).
struct GridColumnWidth {
    int width = 0;
    int minimum = 0;
};

// Spreads the free width of a grid over its stretchable columns: the free
// width (client width less every column, one pixel per column for the
// lines, 11 for the row indicator) divided evenly, truncated; a column
// never goes below its minimum. A grid without stretchable columns is left
// as it is.
void AutoSizeGridColumns(std::vector<GridColumnWidth>& columns, int clientWidth, bool columnLines,
                         bool rowIndicator);

// Writes a sheet named `sheet` into a new .xlsx file: the titles on the
// first row, then one row per record, every value as text. An existing file
// of that name is replaced only once the new one is complete. False with
// `error` set when it could not be written.
bool ExportarGridXlsx(const QString& fileName, const QString& sheet, const QStringList& titles,
                      const std::vector<QStringList>& rows, QString* error);

} // namespace qorv
