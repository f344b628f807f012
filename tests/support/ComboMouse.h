#pragma once
// Choosing an item of a combo box with the mouse (offscreen): a click opens
// the list and the mouse moves onto the item. The offscreen platform does
// not hand the list the click that would close it, so the choice is
// confirmed with Return, as the list takes it. A box that takes typed text
// opens its list from its arrow only: the click goes there.
#include "support/WaitFor.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOption>
#include <QTest>

namespace qorv::test {

// True when the list opened, the mouse was over the item and the list
// closed on the choice.
inline bool chooseWithMouse(QComboBox* combo, int row)
{
    QAbstractItemView* view = combo->view();
    QWidget* viewport = view->viewport();
    QPoint at = combo->rect().center();
    if (combo->isEditable()) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = true;
        const QRect arrow = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow,
                                                           combo);
        if (arrow.isValid())
            at = arrow.center();
    }
    QTest::mouseClick(combo, Qt::LeftButton, {}, at);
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
