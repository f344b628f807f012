#include "base/Log.h"
#include "base/ProgramFolder.h"

#include "support/TempProgramFolder.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace qorv;
using qorv::test::ProgramFolderTest;

namespace {

class LogTest : public ProgramFolderTest {
protected:
    void SetUp() override { setExecutableNameOverride("Qorv"); }
    void TearDown() override
    {
        setExecutableNameOverride(QString());
        LogSetEnabled(false);
    }
};

TEST_F(LogTest, SwitchesDecideWhetherLinesAreWritten)
{
    struct Case { const char* ini; bool on; };
    const Case cases[] = {
        {"[TALLER]\nTEST=1\n[VERSION]\nLOG=0\n", true},
        {"[TALLER]\nTEST=2\n[VERSION]\nLOG=1\n", true},
        {"[TALLER]\nTEST=0\n[VERSION]\nLOG=2\n", false},
        {"[VERSION]\nLOG=-1\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        QFile::remove(folder.file("Qorv.log"));
        folder.write("Qorv.ini", c.ini);
        LogInit();
        EXPECT_EQ(LogEnabled(), c.on) << c.ini;
        LogWrite(": BOOT: x");
        EXPECT_EQ(QFile::exists(folder.file("Qorv.log")), c.on) << c.ini;
    }
}

TEST_F(LogTest, LineFormatAndUtf8)
{
    LogSetEnabled(true);
    LogWrite(QStringLiteral(": BOOT: ACTUALIZACIÓN"));
    LogWrite(QString()); // nothing, not even a time stamp
    const QByteArray content = folder.read("Qorv.log");
    const QRegularExpression re(QStringLiteral("^\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d : BOOT: ACTUALIZACIÓN\\r\\n$"));
    EXPECT_TRUE(re.match(QString::fromUtf8(content)).hasMatch()) << content.constData();
}

TEST_F(LogTest, DeletedFileIsCreatedAgainAndMachineTraceIsSeparate)
{
    LogSetEnabled(true);
    LogWrite(": A");
    QFile::remove(folder.file("Qorv.log"));
    LogWrite(": B");
    MLogWrite(": INP: status;1|");
    EXPECT_TRUE(folder.read("Qorv.log").endsWith(" : B\r\n"));
    EXPECT_FALSE(folder.read("Qorv.log").contains("INP"));
    EXPECT_TRUE(folder.read("Qorv.Mlog").contains(": INP: status;1|"));
}

TEST_F(LogTest, UnwritableLogIsSkippedSilently)
{
    LogSetEnabled(true);
    QDir(folder.path()).mkdir("Qorv.log"); // a folder where the file should be
    LogWrite(": BOOT: lost"); // must neither throw nor crash
    SUCCEED();
}

} // namespace
