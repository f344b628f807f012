#include "base/IniFile.h"

#include "base/Log.h"
#include "base/ProgramFolder.h"

#include "support/TempProgramFolder.h"

#include <QFile>
#include <QThread>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace qorv;
using qorv::test::ProgramFolderTest;

namespace {

class IniFileTest : public ProgramFolderTest {
protected:
    IniFile ini() const { return IniFile(folder.file(QStringLiteral("t.ini"))); }
};

TEST_F(IniFileTest, MissingFileGivesDefaults)
{
    const IniFile f = ini();
    EXPECT_FALSE(f.exists());
    EXPECT_EQ(f.readString("VERSION", "PAIS", "0"), "0");
    EXPECT_EQ(f.readInteger("VERSION", "IPPORT", 6341), 6341);
    EXPECT_TRUE(f.sections().isEmpty());
}

struct ReadCase {
    const char* content;
    const char* section;
    const char* key;
    const char* expected;
};

TEST_F(IniFileTest, ReadsWithWindowsSemantics)
{
    const ReadCase cases[] = {
        {"[VERSION]\r\nIPPORT=7000\r\n", "VERSION", "IPPORT", "7000"},
        {"[version]\nipport=7000\n", "VERSION", "IPPORT", "7000"}, // case-insensitive
        {"[VERSION]\n  IPPORT =  7000  \n", "VERSION", "IPPORT", "7000"}, // blanks trimmed
        {"[VERSION]\nURL=http://a/b?c=d\n", "VERSION", "URL", "http://a/b?c=d"}, // first '=' splits
        {"[VERSION]\nX=\"quoted\"\n", "VERSION", "X", "\"quoted\""}, // taken as written
        {"[A]\nK=1\n[B]\nK=2\n", "B", "K", "2"}, // right section
        {"[A]\nK=1\nK=2\n", "A", "K", "1"}, // first wins
        {"[A]\n;K=9\nK=1\n", "A", "K", "1"}, // comment skipped
        {"[A]\nJ=1\n", "A", "K", "<def>"}, // missing key
        {"[A]\nK=1\n", "B", "K", "<def>"}, // missing section
        {"[A]\nK=1\n[B]\nK=2\n[a]\nK=3\nL=4\n", "A", "K", "1"}, // first section of a name wins
        {"[A]\nK=1\n[B]\n[a]\nL=4\n", "A", "L", "<def>"}, // ... its later ones are not read
        {"K=0\n[A]\nJ=1\n", "A", "K", "<def>"}, // keys before any section
        {"[ A ]\nK=1\n", "A", "K", "1"}, // section name trimmed
        {"[A]\nK=1\n", " A", "K", "<def>"}, // asked name taken as given
        {"[A]\nK=1\n", "A", " K", "<def>"},
        {"[A]\nK=\n", "A", "K", ""}, // empty value found
        {"[A]\nK\nK=2\n", "A", "K", "2"}, // a line without "=" skipped
        {"[A]\n  ;K=9\nK=1\n", "A", "K", "1"}, // indented comment
        {"[A]\nJ=1\n[B]=x\nK=2\n", "A", "K", "<def>"}, // "[B]=x" starts a section
        {"[A]\nJ=1\n[B\nK=2\n", "A", "K", "2"}, // "[B" does not
        {"[Ñandú]\nÁrbol=1\n", "ñANDÚ", "áRBOL", "1"}, // accents without regard to case
        {"[A]\r\nK=1\r\r\nL=2\r", "A", "L", "2"}, // CR alone ends a line
    };
    for (const ReadCase& c : cases) {
        folder.write("t.ini", c.content);
        EXPECT_EQ(ini().readString(c.section, c.key, "<def>"), QString::fromUtf8(c.expected)) << c.content;
    }
}

TEST_F(IniFileTest, BadIntegerGivesDefault)
{
    folder.write("t.ini", "[V]\nA=12\nB=abc\nC=12abc\nD=-3\nE=\n");
    const IniFile f = ini();
    EXPECT_EQ(f.readInteger("V", "A", 5), 12);
    EXPECT_EQ(f.readInteger("V", "B", 5), 5);
    EXPECT_EQ(f.readInteger("V", "C", 5), 5);
    EXPECT_EQ(f.readInteger("V", "D", 5), -3);
    EXPECT_EQ(f.readInteger("V", "E", 5), 5);
}

TEST_F(IniFileTest, WriteKeepsOtherLinesAndOrder)
{
    folder.write("t.ini", "; header comment\r\n[VERSION]\r\nA=1\r\nB=2\r\n\r\n[TALLER]\r\nTEST=0\r\n");
    IniFile f = ini();
    ASSERT_TRUE(f.writeString("version", "b", "20"));
    ASSERT_TRUE(f.writeString("VERSION", "C", "3"));
    ASSERT_TRUE(f.writeString("NEW", "K", "v"));
    EXPECT_EQ(folder.read("t.ini"),
              "; header comment\r\n[VERSION]\r\nA=1\r\nB=20\r\nC=3\r\n\r\n[TALLER]\r\nTEST=0\r\n\r\n[NEW]\r\nK=v\r\n");
    EXPECT_EQ(f.keys("VERSION"), (QStringList{"A", "B", "C"}));
}

TEST_F(IniFileTest, WriteCreatesFileAndRoundTripsAccents)
{
    IniFile f = ini();
    ASSERT_TRUE(f.writeString("S", "NAME", QStringLiteral("Farmacia Peñalver")));
    ASSERT_TRUE(f.writeInteger("S", "N", 42));
    EXPECT_EQ(f.readString("S", "NAME"), QStringLiteral("Farmacia Peñalver"));
    EXPECT_EQ(f.readInteger("S", "N", 0), 42);
    // Written as ANSI, as the Windows program did.
    EXPECT_TRUE(folder.read("t.ini").contains("Pe\xF1"
                                              "alver"));
}

TEST_F(IniFileTest, DeleteKeyAndEraseSection)
{
    folder.write("t.ini", "[A]\nK=1\nL=2\n[B]\nM=3\n");
    IniFile f = ini();
    ASSERT_TRUE(f.deleteKey("a", "k"));
    EXPECT_FALSE(f.hasKey("A", "K"));
    EXPECT_TRUE(f.hasKey("A", "L"));
    ASSERT_TRUE(f.eraseSection("A"));
    EXPECT_EQ(f.sections(), QStringList{"B"});
    EXPECT_EQ(f.readString("B", "M"), "3");
}

} // namespace

namespace {

TEST_F(IniFileTest, AFileIsParsedOncePerChange)
{
    folder.write("t.ini", "[VERSION]\r\nIPPORT=7000\r\nLOG=0\r\n");
    const quint64 before = IniFile::parseCount();
    // Start-up reads some sixty keys.
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(ini().readInteger("VERSION", "IPPORT", 0), 7000);
    EXPECT_EQ(IniFile::parseCount() - before, 1u);

    // Another program changes the file within the same clock tick and
    // without changing its size: the change is still seen, and parsed once.
    folder.write("t.ini", "[VERSION]\r\nIPPORT=7001\r\nLOG=1\r\n");
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(ini().readInteger("VERSION", "IPPORT", 0), 7001);
        EXPECT_EQ(ini().readInteger("VERSION", "LOG", 0), 1);
    }
    EXPECT_EQ(IniFile::parseCount() - before, 2u);

    // The program's own write needs no parse to be read back.
    IniFile own = ini();
    ASSERT_TRUE(own.writeInteger("VERSION", "DBEXITS", 1));
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(ini().readInteger("VERSION", "DBEXITS", 0), 1);
    EXPECT_EQ(IniFile::parseCount() - before, 2u);

    // A deleted file reads as missing, and a new one is read again.
    QFile::remove(folder.file("t.ini"));
    EXPECT_EQ(ini().readInteger("VERSION", "IPPORT", 5), 5);
    folder.write("t.ini", "[VERSION]\r\nIPPORT=7002\r\n");
    EXPECT_EQ(ini().readInteger("VERSION", "IPPORT", 0), 7002);
}

TEST_F(IniFileTest, AFileWrittenAMomentAgoIsNotOpenedForEveryKeyAndAnUnchangedWriteLeavesIt)
{
    folder.write("t.ini", "[VERSION]\r\nSAVECARDB=1\r\nDBEXITS=1\r\n");
    auto inode = [&] {
        struct stat st {};
        ::stat(QFile::encodeName(folder.file("t.ini")).constData(), &st);
        return st.st_ino;
    };
    const auto before = inode();
    // The start-up writes these two at every start: the same values leave
    // the file as it is.
    IniFile own = ini();
    ASSERT_TRUE(own.writeInteger("VERSION", "SAVECARDB", 1));
    ASSERT_TRUE(own.writeInteger("VERSION", "DBEXITS", 1));
    EXPECT_EQ(inode(), before);
    ASSERT_TRUE(own.writeInteger("VERSION", "DBEXITS", 0));
    EXPECT_NE(inode(), before);
    EXPECT_EQ(ini().readInteger("VERSION", "DBEXITS", 5), 0);

    // Past the file system's clock tick, a start's hundred and more reads
    // open the file at most once.
    QThread::msleep(60);
    const quint64 opened = IniFile::readCount();
    for (int i = 0; i < 120; ++i)
        EXPECT_EQ(ini().readInteger("VERSION", "SAVECARDB", 0), 1);
    EXPECT_LE(IniFile::readCount() - opened, 1u);
}

TEST_F(IniFileTest, AnOverlongLineIsRefusedAndLoggedByFileName)
{
    setExecutableNameOverride(QStringLiteral("Qorv"));
    LogSetEnabled(true);
    QByteArray content = "[VERSION]\r\nBIG=" + QByteArray(2 * kMaxIniLineLength, 'x') + "\r\nIPPORT=7000\r\n";
    folder.write("t.ini", content);
    EXPECT_EQ(ini().readInteger("VERSION", "IPPORT", 0), 7000);
    EXPECT_EQ(ini().readString("VERSION", "BIG", "none"), QStringLiteral("none"));
    const QString log = QString::fromUtf8(folder.read("Qorv.log"));
    EXPECT_EQ(log.count(QStringLiteral("overlong")), 1) << log.left(300).toStdString();
    EXPECT_TRUE(log.contains(folder.file("t.ini") + QStringLiteral(": overlong lines refused: line 2")));
    // Read again, the refusal is not logged again.
    EXPECT_EQ(ini().readInteger("VERSION", "IPPORT", 0), 7000);
    EXPECT_EQ(QString::fromUtf8(folder.read("Qorv.log")).count(QStringLiteral("overlong")), 1);
    LogSetEnabled(false);
    setExecutableNameOverride(QString());
}

} // namespace

// Plain digits are read without Qt's reader; every text reads as Qt's
// reader reads it trimmed, accepted or refused alike.
TEST(IniIntegers, ReadAsQtReadsTheTrimmedText)
{
    for (const char* texto : {"",
                              " ",
                              "0",
                              "007",
                              "+5",
                              "-5",
                              " 12 ",
                              "\t3\n",
                              "123456789",
                              "-123456789",
                              "1234567890",
                              "2147483647",
                              "2147483648",
                              "-2147483648",
                              "-2147483649",
                              "99999999999",
                              "1a",
                              "a1",
                              "-",
                              "+",
                              "+-1",
                              "1 2",
                              "0x10",
                              "1e3",
                              "\u0661\u0662",
                              "\uff11"}) {
        const QString t = QString::fromUtf8(texto);
        bool ok = false;
        const int esperado = t.trimmed().toInt(&ok, 10);
        int leido = -7;
        EXPECT_EQ(parseIniInteger(t, &leido), ok) << texto;
        EXPECT_EQ(leido, ok ? esperado : -7) << texto;
    }
}
