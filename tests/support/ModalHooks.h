#pragma once
// Answering the modal windows a test opens, and waiting for what a test
// needs, on a machine that may be slow and busy.
//
// A hook answers the NEXT modal window: one that opens after the hook is
// made (or one of the kind the test names), never a window already open when
// it is made. A hook made inside another window's answer (a file dialog that
// will show a refusal) thus waits for the refusal, and never takes the file
// dialog for it however late the refusal comes. When no such window comes
// within a limit that only a fault reaches, the hook fails the test naming
// what it waited for, and closes the window that holds the test so that the
// test ends instead of hanging.
//
// The hooks' timers outlive a test whose window never came (the test
// failed, or the hook was a guard that nothing should trigger) and would act
// on the next test's window. Every such timer is a child of modalHooks(),
// and the test programs' listener removes what is still pending when each
// test ends.
#include "support/WaitFor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace qorv::test {

inline QObject& modalHooks()
{
    // Never destroyed: timers may still be parented to it at exit.
    static QObject* owner = new QObject;
    return *owner;
}

// A timer for a hook, removed at the end of the test that made it. Its
// object name says what it waits for.
inline QTimer* newModalHook(const QString& waitsFor = QStringLiteral("a modal window"))
{
    auto* t = new QTimer(&modalHooks());
    t->setObjectName(waitsFor);
    return t;
}

// What each hook still pending waits for.
inline QStringList pendingModalHooks()
{
    QStringList out;
    for (QTimer* t : modalHooks().findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
        out << t->objectName();
    return out;
}

// Removes every hook still pending; returns how many there were.
inline int clearModalHooks()
{
    const QList<QTimer*> pending = modalHooks().findChildren<QTimer*>(Qt::FindDirectChildrenOnly);
    for (QTimer* t : pending)
        delete t;
    return int(pending.size());
}

// The modal windows shown now.
inline QList<QPointer<QWidget>> shownModals()
{
    QList<QPointer<QWidget>> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->isModal())
            out << QPointer<QWidget>(w);
    }
    return out;
}

// Runs `action` on the next modal window that opens and `fits`, once it is
// the application's active modal widget (inside its own event loop). A
// window open when the hook is made is not the next one; once it has closed,
// a showing of it again is. `what` names the window in the failure. Returns
// the hook, which deleting cancels.
inline QPointer<QTimer> whenModalFits(const QString& what, std::function<bool(QWidget*)> fits,
                                      std::function<void(QWidget*)> action, int limitMs = faultLimitMs())
{
    auto* timer = newModalHook(what);
    auto before = std::make_shared<QList<QPointer<QWidget>>>(shownModals());
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(10);
    QObject::connect(
        timer, &QTimer::timeout,
        [timer, what, fits = std::move(fits), action = std::move(action), before, clock, limitMs] {
            before->removeIf([](const QPointer<QWidget>& w) { return !w || !w->isVisible(); });
            QWidget* modal = QApplication::activeModalWidget();
            const bool opened = modal && modal->isVisible() && !before->contains(modal);
            // A hook that has run or given up is no longer pending, though its
            // timer goes only when the event loop comes back.
            const auto end = [timer] {
                timer->stop();
                timer->setParent(nullptr);
                timer->deleteLater();
            };
            if (opened && fits(modal)) {
                end();
                action(modal);
                return;
            }
            if (clock->elapsed() <= limitMs)
                return;
            end();
            QString failure = QStringLiteral("waited %1 s for %2, none came").arg(limitMs / 1000.0).arg(what);
            if (modal)
                failure += QStringLiteral("; open: %1 %2 \"%3\"")
                               .arg(QString::fromLatin1(modal->metaObject()->className()), modal->objectName(),
                                    modal->windowTitle());
            ADD_FAILURE() << failure.toStdString();
            // The window that holds the test, so that it ends rather than hangs.
            if (modal)
                modal->close();
        });
    timer->start();
    return timer;
}

// Runs `action` once `ready` holds, asked from the event loop (a modal
// window's or popup's own as well): a step in a window a test cannot reach
// otherwise. When `ready` never holds within a limit that only a fault
// reaches, fails the test naming `what` and closes the popup or modal
// window that holds the test. Returns the hook, which deleting cancels.
inline QPointer<QTimer> whenReady(const QString& what, std::function<bool()> ready, std::function<void()> action,
                                  int limitMs = faultLimitMs())
{
    auto* timer = newModalHook(what);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(10);
    QObject::connect(
        timer, &QTimer::timeout, [timer, what, ready = std::move(ready), action = std::move(action), clock, limitMs] {
            const bool now = ready();
            if (!now && clock->elapsed() <= limitMs)
                return;
            timer->stop();
            timer->setParent(nullptr);
            timer->deleteLater();
            if (now) {
                action();
                return;
            }
            ADD_FAILURE() << "waited " << limitMs / 1000.0 << " s for " << what.toStdString() << ", it did not come";
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            else if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
    timer->start();
    return timer;
}

// Runs `action` once `window` is the active modal window again and `ready`
// holds: the next step in a dialog after a box opened over it has gone and
// what its closing led to is done.
inline QPointer<QTimer> whenActiveAgain(QWidget* window, const QString& what, std::function<bool()> ready,
                                        std::function<void()> action, int limitMs = faultLimitMs())
{
    return whenReady(
        what,
        [target = QPointer<QWidget>(window), ready = std::move(ready)] {
            return target && QApplication::activeModalWidget() == target.data() && ready();
        },
        std::move(action), limitMs);
}

// The next modal window of any kind.
inline QPointer<QTimer> whenModal(std::function<void(QWidget*)> action, int limitMs = faultLimitMs())
{
    return whenModalFits(
        QStringLiteral("a modal window"), [](QWidget*) { return true; }, std::move(action), limitMs);
}

// The next modal window of class T (or a subclass).
template <class T>
QPointer<QTimer> whenModalOf(std::function<void(T*)> action, int limitMs = faultLimitMs())
{
    return whenModalFits(
        QStringLiteral("a modal %1").arg(QString::fromLatin1(T::staticMetaObject.className())),
        [](QWidget* w) { return qobject_cast<T*>(w) != nullptr; },
        [action = std::move(action)](QWidget* w) { action(qobject_cast<T*>(w)); }, limitMs);
}

// The next modal window with this object name.
inline QPointer<QTimer> whenModalNamed(const QString& objectName, std::function<void(QWidget*)> action,
                                       int limitMs = faultLimitMs())
{
    return whenModalFits(
        QStringLiteral("a modal window named %1").arg(objectName),
        [objectName](QWidget* w) { return w->objectName() == objectName; }, std::move(action), limitMs);
}

} // namespace qorv::test
