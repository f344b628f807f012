#include "support/FreshHome.h"
#include "support/ModalHooks.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// A dialog hook armed by one test never acts in the next: whatever is still
// pending when a test ends goes with it.
// A failed test says which of its hooks never ran: the window it waited
// for never came.
class ModalHookReset : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        const QStringList pending = qorv::test::pendingModalHooks();
        if (test.result() && test.result()->Failed() && !pending.isEmpty())
            std::fprintf(stderr, "%s.%s ended with hooks still waiting for: %s\n", test.test_suite_name(), test.name(),
                         qPrintable(pending.join(QStringLiteral("; "))));
        qorv::test::clearModalHooks();
    }
};

} // namespace

int main(int argc, char** argv)
{
    const qorv::test::FreshHome home;
    // The offscreen screen is the size of the laptops pharmacies work on,
    // 1366 x 768, so that what a test sees fits where a pharmacist looks.
    QTemporaryDir screenDir;
    // ctest sets the offscreen platform; QORV_TEST_PLATFORM=xcb (under
    // xvfb-run) runs the tests that move the real pointer.
    if (const QByteArray chosen = qgetenv("QORV_TEST_PLATFORM"); !chosen.isEmpty())
        qputenv("QT_QPA_PLATFORM", chosen);
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen") {
        const QString config = screenDir.filePath(QStringLiteral("screen.json"));
        QFile f(config);
        if (screenDir.isValid() && f.open(QIODevice::WriteOnly)) {
            f.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 768,
                        "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
            f.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
        } else {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ModalHookReset);
    return RUN_ALL_TESTS();
}
