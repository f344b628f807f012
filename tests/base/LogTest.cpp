/*
 * Drives the program's log through real files in a temporary program folder: a test sets the
 * switches directly or through INI text, writes lines, then reads the resulting file back as bytes
 * or as lines. The enabled flag, the size limit and the executable name outlive a single test, so
 * the fixture sets the name before a test and puts all three back afterwards. INI text takes
 * effect through LogInit, which is therefore called after the file is written; tests without INI
 * text use LogSetEnabled instead.
 */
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
        // 10485760 bytes. Without this, the 1024-byte limit that one test reads from LOGMAXKB=1
        // would stay in force for the tests after it.
        LogSetMaxBytes(10240 * 1024);
    }

    // Splits on the CR LF pair alone, so a stray CR or LF stays inside its line. The empty piece
    // after the final CR LF is skipped, which makes the list size the number of records.
    QStringList logLines(const QString& name = QStringLiteral("Qorv.log")) const
    {
        return QString::fromUtf8(folder.read(name)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
};

TEST_F(LogTest, SwitchesDecideWhetherLinesAreWritten)
{
    struct Case {
        const char* ini;
        bool on;
    };
    // Either switch is enough, and only the value 1 counts: TEST=1 wins over LOG=0, and LOG=1 wins
    // over TEST=2. The values 0, 2 and -1 leave the log off, as do missing keys.
    const Case cases[] = {
        {"[TALLER]\nTEST=1\n[VERSION]\nLOG=0\n", true},
        {"[TALLER]\nTEST=2\n[VERSION]\nLOG=1\n", true},
        {"[TALLER]\nTEST=0\n[VERSION]\nLOG=2\n", false},
        {"[VERSION]\nLOG=-1\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        // A log left by a case that is on would make the existence check of a later case that is
        // off fail.
        QFile::remove(folder.file("Qorv.log"));
        folder.write("Qorv.ini", c.ini);
        LogInit();
        EXPECT_EQ(LogEnabled(), c.on) << c.ini;
        LogWrite(": BOOT: x");
        EXPECT_EQ(QFile::exists(folder.file("Qorv.log")), c.on) << c.ini;
    }
}

// The console edition (any other executable name) keeps its settings in
// its own INI: LOG=1 there turns its log on, as LOG=1 in Qorv.ini does; any
// other value leaves it to Qorv.ini.
TEST_F(LogTest, TheConsoleEditionHonoursLogInItsOwnIni)
{
    setExecutableNameOverride("Qorv_Dosarion");
    struct Case {
        const char* shared;
        const char* own;
        bool on;
    };
    // In the second row the own INI has no LOG key, so LOG=1 in Qorv.ini decides. In the third,
    // LOG=2 is not 1, so the decision falls to LOG=0 in Qorv.ini.
    const Case cases[] = {
        {"", "[VERSION]\nLOG=1\nSAVECARDB=0\n", true},
        {"[VERSION]\nLOG=1\n", "[VERSION]\nSAVECARDB=0\n", true},
        {"[VERSION]\nLOG=0\n", "[VERSION]\nLOG=2\n", false},
        {"", "[VERSION]\nSAVECARDB=0\n", false},
    };
    for (const Case& c : cases) {
        QFile::remove(folder.file("Qorv_Dosarion.log"));
        folder.write("Qorv.ini", c.shared);
        folder.write("Qorv_Dosarion.ini", c.own);
        LogInit();
        EXPECT_EQ(LogEnabled(), c.on) << c.shared << " | " << c.own;
        LogWrite(": BOOT: x");
        EXPECT_EQ(QFile::exists(folder.file("Qorv_Dosarion.log")), c.on) << c.shared << " | " << c.own;
        // Holds even in the row where Qorv.ini is what turned the log on: the setting is shared,
        // the log file is not.
        EXPECT_FALSE(QFile::exists(folder.file("Qorv.log")));
    }
}

TEST_F(LogTest, LineFormatAndUtf8)
{
    LogSetEnabled(true);
    LogWrite(QStringLiteral(": BOOT: ACTUALIZACIÓN"));
    LogWrite(QString()); // nothing, not even a time stamp
    const QByteArray content = folder.read("Qorv.log");
    // Anchored at both ends, so the content must be one stamped line; anything written for the
    // empty text would break the match. Only digits and separators of the stamp are checked, not
    // the time itself.
    const QRegularExpression re(
        QStringLiteral("^\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d : BOOT: ACTUALIZACIÓN\\r\\n$"));
    EXPECT_TRUE(re.match(QString::fromUtf8(content)).hasMatch()) << content.constData();
}

TEST_F(LogTest, DeletedFileIsCreatedAgainAndMachineTraceIsSeparate)
{
    LogSetEnabled(true);
    LogWrite(": A");
    // On Linux, writes to a file kept open after its removal still succeed but reach no visible
    // file. The second line must therefore land in a newly created one.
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

TEST_F(LogTest, EveryCallIsOneLineWhateverControlCharactersTheTextHolds)
{
    LogSetEnabled(true);
    // Written raw, the CR LF would start a second line that looks like a genuine stamped record.
    LogWrite(QStringLiteral(": INP: x\r\n05/03/22 09:14:07 SEGURIDAD: contraseña cambiada: admin\x1b[2J\t\u2028end"));
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 1);
    // Control characters and the line separator U+2028 come out as visible escapes, while a
    // printable letter such as ñ is kept as it is.
    EXPECT_TRUE(lines[0].endsWith(
        QStringLiteral(": INP: x\\r\\n05/03/22 09:14:07 SEGURIDAD: contraseña cambiada: admin\\x1b[2J\\t\\u2028end")))
        << lines[0].toStdString();
}

TEST_F(LogTest, PeerTextIsCutWithItsLengthNoted)
{
    const QString big(1 << 20, QLatin1Char('A'));
    const QString shown = peerTextForLog(big);
    // The 40 characters are room for the note on the length; here "... (1048576 caracteres)" takes
    // 24.
    EXPECT_LE(shown.size(), kPeerTextLogMax + 40);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("... (1048576 caracteres)"))) << shown.right(40).toStdString();
    // Escaping cannot lengthen a cut text past the limit either.
    const QString controls(1000, QChar(0x01));
    EXPECT_LE(peerTextForLog(controls).size(), kPeerTextLogMax + 40);
    EXPECT_EQ(peerTextForLog(QStringLiteral("status;1;|")), QStringLiteral("status;1;|"));
}

TEST_F(LogTest, AFileAtItsLimitIsSetAsideAndANewOneBegins)
{
    folder.write("Qorv.ini", "[VERSION]\nLOG=1\nLOGMAXKB=1\n");
    LogInit();
    EXPECT_EQ(LogMaxBytes(), 1024);
    const QString text = QStringLiteral(": BOOT: ") + QString(80, QLatin1Char('x')); // 100 bytes a line
    // Each line is over 100 bytes, so 25 of them exceed the 2048 bytes that two files can hold.
    // The earliest lines are gone by the end, and only one previous file is looked at.
    for (int i = 0; i < 25; ++i)
        LogWrite(text + QString::number(i));
    const QByteArray current = folder.read("Qorv.log");
    const QByteArray previous = folder.read("Qorv.log.1");
    EXPECT_LE(current.size(), 1024);
    EXPECT_LE(previous.size(), 1024);
    EXPECT_GT(previous.size(), 900);
    // Nothing is lost across the switch: the previous file ends where the
    // current one begins.
    EXPECT_TRUE(current.endsWith("xx24\r\n"));
    const QStringList both = logLines("Qorv.log.1") + logLines();
    ASSERT_GE(both.size(), 2);
    // Takes the digits after the last x, so a line ending in "xx9" gives 9. The lines after it
    // must then end in x10, x11 and so on, without a gap or a repeat where the files meet.
    const int firstKept = both.first().section(QLatin1Char('x'), -1).toInt();
    for (int i = 0; i < both.size(); ++i)
        EXPECT_TRUE(both[i].endsWith(QStringLiteral("x%1").arg(firstKept + i))) << both[i].toStdString();
    // The limit applies to the machine trace as well.
    for (int i = 0; i < 25; ++i)
        MLogWrite(text);
    EXPECT_LE(folder.read("Qorv.Mlog").size(), 1024);
    EXPECT_TRUE(QFile::exists(folder.file("Qorv.Mlog.1")));
}

TEST_F(LogTest, NothingIsLookedUpWhileLoggingIsOff)
{
    // Off is the ordinary installation: no file appears, whatever is logged.
    LogSetEnabled(false);
    for (int i = 0; i < 100; ++i)
        LogWrite(QStringLiteral(": SAVE_RECARGA: x"));
    EXPECT_FALSE(QFile::exists(folder.file("Qorv.log")));
}

} // namespace
