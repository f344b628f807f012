#pragma once
// Fixed captions that a window shows beside or above its fields, made as
// components of its own name so that the window's harvest writes them to
// the language file and its translation sets them.
#include <QString>
#include <QStringList>

#include <functional>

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

} // namespace qorv
