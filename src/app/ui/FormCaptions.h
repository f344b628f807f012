#pragma once
// Fixed captions that a window shows beside or above its fields, made as
// components of its own name so that the window's harvest writes them to
// the language file and its translation sets them.
#include <QString>
#include <QStringList>

#include <functional>

class QAbstractItemModel;
class QLabel;
class QWidget;

namespace qorv {

// The caption of a form row: a label under `parent` named "L_" and the
// field's name ("L_IPMask"), for QFormLayout::addRow(label, field).
QLabel* rowCaption(QWidget* parent, const QWidget* field, const QString& caption);

// A grid's column titles kept as captions of its window: hidden labels
// named after the grid and the column ("DBGrid1_C1") hold them, made under
// the grid's parent. The grid takes its titles from them now and whenever
// it is shown, so once its window is translated (at its creation or first
// show) the titles read as the labels do. `apply` sets the titles on the
// grid; a QTableWidget needs none.
void columnTitleCaptions(QWidget* grid, const QStringList& titles,
                         std::function<void(const QStringList&)> apply = {});
// The titles as the grid's labels hold them now, in column order.
QStringList columnTitleTexts(const QWidget* grid);

// The column titles of a form's grids (its named table views), kept under
// the grid's path as lines in column order ("Form.DBGrid1.Columns"): a
// grid's titles come with its rows as often as with its form, so each grid
// follows them. In translation mode the titles a grid shows are added to
// the language file once they are there; in every mode a title the file
// translates shows translated. The base forms call this once built.
void followColumnTitles(QWidget* form);
// The title a grid's model gives for its `title`: the translation the
// language file holds for the grid, or `title`. A model whose titles cannot
// be set (setHeaderData) passes its titles through this.
QString shownColumnTitle(const QAbstractItemModel* model, const QString& title);
// Applies the texts of a "Columns" entry ("a#b#" per language, as the
// language file holds them) to a grid that follows its titles; false when
// `grid` follows none.
bool applyColumnTitles(QWidget* grid, const QString& texts, int language);

} // namespace qorv
