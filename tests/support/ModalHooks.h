#pragma once
// Dialog hooks a test leaves behind. A test that answers a dialog arms a
// timer that waits for the next modal widget; when the dialog never comes
// (the test failed, or the hook was a guard that nothing should trigger),
// the timer outlives its test and would act on the next test's dialog,
// writing into variables of a test that has ended. Every such timer is a
// child of modalHooks(), and the test programs' listener removes what is
// still pending when each test ends.
#include <QObject>
#include <QTimer>

namespace qorv::test {

inline QObject& modalHooks()
{
    // Never destroyed: timers may still be parented to it at exit.
    static QObject* owner = new QObject;
    return *owner;
}

// A timer for a hook, removed at the end of the test that made it.
inline QTimer* newModalHook()
{
    return new QTimer(&modalHooks());
}

// Removes every hook still pending; returns how many there were.
inline int clearModalHooks()
{
    const QList<QTimer*> pending = modalHooks().findChildren<QTimer*>(Qt::FindDirectChildrenOnly);
    for (QTimer* t : pending)
        delete t;
    return int(pending.size());
}

} // namespace qorv::test
