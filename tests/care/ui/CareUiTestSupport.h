#pragma once
// Driving the care dialogs from a test: a script of actions for the modal
// windows as they show, and strokes drawn on the signature pad with
// synthetic mouse events.
#include "care/ui/SignatureDialogs.h"
#include "care/ui/SignaturePad.h"
#include "support/ModalHooks.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace qorv::test {

// The column titles of `grid` its sections cut, as "grid: title": a title
// is drawn inside the header's margins, so they count against its column.
inline QStringList cutColumnTitles(QTableView* grid)
{
    QStringList cut;
    QHeaderView* header = grid->horizontalHeader();
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int c = 0; c < header->count(); ++c) {
        const QString title = grid->model()->headerData(c, Qt::Horizontal).toString();
        if (header->isSectionHidden(c) || title.trimmed().isEmpty())
            continue;
        if (header->sectionSize(c) < header->fontMetrics().horizontalAdvance(title) + 2 * margin)
            cut << grid->objectName() + QStringLiteral(": ") + title;
    }
    return cut;
}

// Runs each action on the next modal window to show, in turn; a window
// already handled is not taken twice.
class ModalScript {
public:
    using Action = std::function<void(QWidget*)>;
    explicit ModalScript(std::deque<Action> actions)
        : m_actions(std::move(actions))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_clock.start();
        m_timer.start();
    }
    ~ModalScript() { m_timer.stop(); }
    bool done() const { return m_actions.empty(); }
    QStringList seen; // class names of the windows handled

private:
    void tick()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (m_clock.elapsed() > faultLimitMs()) {
            // A window nobody scripted would hang the test: close it.
            if (modal)
                modal->close();
            return;
        }
        if (!modal || !modal->isVisible() || modal == m_last.data() || m_actions.empty())
            return;
        m_last = modal;
        seen << QString::fromLatin1(modal->metaObject()->className());
        auto a = std::make_shared<Action>(std::move(m_actions.front()));
        m_actions.pop_front();
        // Not from this timer's own slot: a timer is not fired again while
        // its slot runs, and the action may open the next modal window.
        QPointer<QWidget> target = modal;
        QTimer::singleShot(0, modal, [a, target] {
            if (target)
                (*a)(target);
        });
    }

    std::deque<Action> m_actions;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QPointer<QWidget> m_last;
};

inline void mouse(QWidget* w, QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A stroke from `a` to `b`, pressed, dragged in steps, released.
inline void stroke(QWidget* pad, QPoint a, QPoint b)
{
    mouse(pad, QEvent::MouseButtonPress, a, Qt::LeftButton);
    for (int i = 1; i <= 10; ++i)
        mouse(pad, QEvent::MouseMove, a + (b - a) * i / 10, Qt::LeftButton);
    mouse(pad, QEvent::MouseButtonRelease, b, Qt::NoButton);
}

// The capture window: draws a V and accepts.
inline ModalScript::Action signV()
{
    return [](QWidget* w) {
        auto* dlg = qobject_cast<TDlgCapturaFirma*>(w);
        ASSERT_NE(dlg, nullptr) << w->metaObject()->className();
        EXPECT_FALSE(dlg->btnAceptar->isEnabled()) << "nothing drawn yet";
        stroke(dlg->pad, {40, 40}, {180, 180});
        stroke(dlg->pad, {180, 180}, {320, 40});
        EXPECT_TRUE(dlg->btnAceptar->isEnabled());
        QTest::mouseClick(dlg->btnAceptar, Qt::LeftButton);
    };
}

} // namespace qorv::test
