#pragma once
// The catalogue's screens on a database from the real schema, the full
// edition in a program folder of the test's own. Modal dialogs are driven
// with whenModal; with QORV_SCREENSHOT_DIR set, a test saves the pictures
// of the screens it shows there.
#include "support/ModalHooks.h"
#include "settings/Settings.h"
#include "support/data/DataFixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace qorv::test {

inline void whenModal(std::function<void(QWidget*)> action, int timeoutMs = 8000)
{
    auto* timer = newModalHook();
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action, clock, timeoutMs] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            action(modal);
        } else if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// The next modal dialog that is not `notThis`.
inline void whenOtherModal(QWidget* notThis, std::function<void(QWidget*)> action, int timeoutMs = 8000)
{
    auto* timer = newModalHook();
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action, clock, timeoutMs, notThis] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != notThis && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            action(modal);
        } else if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// The next modal dialog of class T.
template <class T>
void whenModalOf(std::function<void(T*)> action, int timeoutMs = 8000)
{
    auto* timer = newModalHook();
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action, clock, timeoutMs] {
        auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        if (modal && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            action(modal);
        } else if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

inline void settle(int ms = 30)
{
    QElapsedTimer t;
    t.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (t.elapsed() < ms);
}

inline void screenshot(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR");
    if (dir.isEmpty() || !w)
        return;
    settle(50);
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
