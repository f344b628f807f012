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
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace qorv::test {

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
