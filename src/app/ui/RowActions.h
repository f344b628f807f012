#pragma once
// Buttons and menu entries that act on a list's current row are offered
// only while there is one: a button shown enabled that does nothing is a
// dead end for the user.
#include <QList>

class QAbstractItemView;
class QObject;

namespace qorv {

// Keeps each of `targets` (widgets or actions) enabled exactly while `view`
// has a current row, following the rows as they come and go. Call it after
// the view has its model.
void enableWithCurrentRow(QAbstractItemView* view, const QList<QObject*>& targets);

} // namespace qorv
