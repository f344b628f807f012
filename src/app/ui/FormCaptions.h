#pragma once
// Fixed captions that a window shows beside its fields or above its grids'
// columns, kept under a path of their own so that the language file
// reaches them: harvested in translation mode, translated in every mode.
#include <QString>

class QAbstractItemModel;
class QLabel;
class QWidget;

namespace qorv {

// The caption of a form row: a label under `parent` named "L_" and the
// field's name ("L_IPMask"), for QFormLayout::addRow(label, field).
QLabel* rowCaption(QWidget* parent, const QWidget* field, const QString& caption);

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
