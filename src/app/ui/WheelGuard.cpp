#include "app/ui/WheelGuard.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QWidget>

namespace qorv {
namespace {

class WheelGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || w->hasFocus())
            return false;
        // Not delivered, and not accepted: it goes on to the page.
        event->ignore();
        return true;
    }
};

} // namespace

void WheelOnlyWithFocus(QWidget* page)
{
    if (!page)
        return;
    auto* guard = new WheelGuard(page);
    const auto guardOne = [guard](QWidget* w) {
        // A wheel no longer gives the focus: a click or Tab does.
        w->setFocusPolicy(Qt::StrongFocus);
        w->installEventFilter(guard);
    };
    for (QComboBox* c : page->findChildren<QComboBox*>())
        guardOne(c);
    for (QAbstractSpinBox* s : page->findChildren<QAbstractSpinBox*>())
        guardOne(s);
}

} // namespace qorv
