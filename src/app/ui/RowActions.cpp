/*
 * Sets the enabled state of widgets and actions from the view's current index, once at the call
 * and again on each selection or model signal. The view is the connections' context, so they end
 * with it; the model and selection model are those it has at the call.
 */
#include "app/ui/RowActions.h"

#include <QAbstractItemView>
#include <QAction>
#include <QItemSelectionModel>
#include <QPointer>
#include <QWidget>

namespace qorv {

void enableWithCurrentRow(QAbstractItemView* view, const QList<QObject*>& targets)
{
    // Targets may be destroyed before the view; their pointers then read null and are skipped.
    QList<QPointer<QObject>> kept;
    for (QObject* t : targets)
        kept << QPointer<QObject>(t);
    auto update = [view, kept] {
        const bool row = view->model() && view->currentIndex().isValid();
        for (const QPointer<QObject>& t : kept) {
            if (auto* w = qobject_cast<QWidget*>(t.data()))
                w->setEnabled(row);
            else if (auto* a = qobject_cast<QAction*>(t.data()))
                a->setEnabled(row);
        }
    };
    if (QItemSelectionModel* sel = view->selectionModel())
        QObject::connect(sel, &QItemSelectionModel::currentChanged, view, update);
    if (QAbstractItemModel* model = view->model()) {
        // A reset clears the current index without emitting currentChanged.
        QObject::connect(model, &QAbstractItemModel::modelReset, view, update);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, view, update);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, view, update);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, view, update);
    }
    update();
}

} // namespace qorv
