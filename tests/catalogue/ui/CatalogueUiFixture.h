#pragma once
// The catalogue's screens on a database from the real schema, the full
// edition in a program folder of the test's own. Modal dialogs are driven
// with whenModal and its kin (ModalHooks.h); with QORV_SCREENSHOT_DIR set,
// a test saves the pictures of the screens it shows there.
#include "support/ModalHooks.h"
#include "settings/Settings.h"
#include "support/data/DataFixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace qorv::test {

// Runs `action` once `window` is the active modal window again and `ready`
// holds: the next step in a dialog after a box opened over it has gone and
// what its closing led to is done. Fails the test naming `what` when that
// never comes within a limit only a fault reaches.
inline void whenActiveAgain(QWidget* window, const QString& what, std::function<bool()> ready,
                            std::function<void()> action, int limitMs = faultLimitMs())
{
    auto* timer = newModalHook(what);
    QPointer<QWidget> target(window);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, target, what, ready = std::move(ready), action = std::move(action),
                                               clock, limitMs] {
        const bool back = target && QApplication::activeModalWidget() == target.data() && ready();
        if (!back && clock->elapsed() <= limitMs)
            return;
        timer->stop();
        timer->setParent(nullptr);
        timer->deleteLater();
        if (back)
            action();
        else
            ADD_FAILURE() << "waited " << limitMs / 1000.0 << " s for " << what.toStdString() << ", it did not come";
    });
    timer->start();
}

inline void screenshot(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR");
    if (dir.isEmpty() || !w)
        return;
    flushEvents();
    w->grab().save(QDir(dir).filePath(name));
}

class CatalogueUiTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        inikeys::Country.write(QStringLiteral("0"));
    }
};

} // namespace qorv::test
