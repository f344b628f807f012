#pragma once
// Choosing an item of a combo box with the mouse (offscreen): a click opens
// the list and the mouse moves onto the item. The offscreen platform does
// not hand the list the click that would close it, so the choice is
// confirmed with Return, as the list takes it.
#include "support/WaitFor.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QTest>

namespace qorv::test {

// True when the list opened, the mouse was over the item and the list
// closed on the choice.
inline bool chooseWithMouse(QComboBox* combo, int row)
{
    QAbstractItemView* view = combo->view();
    QWidget* viewport = view->viewport();
    QTest::mouseClick(combo, Qt::LeftButton);
    if (!waitFor([view] { return view->isVisible(); }))
        return false;
    const QPoint target = view->visualRect(view->model()->index(row, combo->modelColumn())).center();
    for (const QPoint& at : {QPoint(target.x(), 1), target}) {
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    if (view->currentIndex().row() != row)
        return false;
    QTest::keyClick(view, Qt::Key_Return);
    return waitFor([view] { return !view->isVisible(); });
}

} // namespace qorv::test
