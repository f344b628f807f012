#pragma once
// Grid column sizing and the spreadsheet export of a grid's visible
// columns, free of widgets (the grids hand in their widths and texts).
#include <QString>
#include <QStringList>
#include <QVariantList>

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
void AutoSizeGridColumns(std::vector<GridColumnWidth>& columns, int clientWidth, bool columnLines, bool rowIndicator);

// Writes a sheet named `sheet` into a new .xlsx file: the titles on the
// first row, then one row per record. Numbers are written as numbers and
// days and moments as dates (dd/mm/yyyy, with hh:mm where a time was
// stored), so that a column can be summed or sorted; anything else as text.
// An existing file of that name is replaced only once the new one is
// complete. False with `error` set when it could not be written.
bool ExportarValoresXlsx(const QString& fileName, const QString& sheet, const QStringList& titles,
                         const std::vector<QVariantList>& rows, QString* error);
// The same for rows of shown texts (a printed page, a grid's texts): a text
// that reads back exactly as a shown number ("39,5", "14") or a shown day
// ("04/03/2024") is written as one; a code with leading zeros stays text.
bool ExportarGridXlsx(const QString& fileName, const QString& sheet, const QStringList& titles,
                      const std::vector<QStringList>& rows, QString* error);
// A grid's texts as they stand: every cell a text cell, whatever it looks
// like. The translation editor's texts are words to translate: a caption
// "1", "1/2" or "04/03" must come back as typed, not as a number or a day.
bool ExportarDBGridAExcel(const QString& fileName, const QString& sheet, const QStringList& titles,
                          const std::vector<QStringList>& rows, QString* error);
// What a shown text stands for in a spreadsheet: a number, a day or a
// moment where the text is exactly how one is shown, else the text.
QVariant ValorDeTexto(const QString& text);

// `file` with the extension `extension` ("xlsx") added when it was typed
// without it.
QString ConExtension(const QString& file, const QString& extension);
// "FICHERO GUARDADO EN:" and where `file` went (translated), for the
// message that tells the pharmacist where an export or a copy is.
QString TextoFicheroGuardado(const QString& file);

} // namespace qorv
