#pragma once
// Choosing an item of a combo box with the mouse (offscreen): a click opens
// the list and the mouse moves onto the item. The offscreen platform does
// not hand the list the click that would close it, so the choice is
// confirmed with Return, as the list takes it.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>

namespace qorv::test {

// True when the list opened, the mouse was over the item and the list
// closed on the choice.
inline bool chooseWithMouse(QComboBox* combo, int row)
{
    const auto pump = [](int ms) {
        QElapsedTimer t;
        t.start();
        do {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        } while (t.elapsed() < ms);
    };
    QTest::mouseClick(combo, Qt::LeftButton);
    pump(30);
    QAbstractItemView* view = combo->view();
    QWidget* viewport = view->viewport();
    if (!view->isVisible())
        return false;
    const QPoint target = view->visualRect(view->model()->index(row, combo->modelColumn())).center();
    for (const QPoint& at : {QPoint(target.x(), 1), target}) {
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    if (view->currentIndex().row() != row)
        return false;
    QTest::keyClick(view, Qt::Key_Return);
    pump(30);
    return !view->isVisible();
}

} // namespace qorv::test
