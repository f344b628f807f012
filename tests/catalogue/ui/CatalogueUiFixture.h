#pragma once
// The catalogue's screens on a database from the real schema, the full
// edition in a program folder of the test's own. Modal dialogs are driven
// with whenModal and its kin (ModalHooks.h); with QORV_SCREENSHOT_DIR set,
// a test saves the pictures of the screens it shows there.
#include "settings/Settings.h"
#include "support/ModalHooks.h"
#include "support/data/DataFixture.h"

#include <QDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace qorv::test {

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
