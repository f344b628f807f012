// The FTP folder client: listings in both layouts servers send, and the
// names it refuses to use as a local file or in a command.
#include "machine/FtpFolder.h"

#include <gtest/gtest.h>

namespace qorv {
namespace {

// Nine lines go in and five entries come out. The symbolic link, the "." folder, the "total" line
// and the blank line are dropped, so the indexes below count accepted lines only, in the order the
// server sent them.
TEST(FtpFolderListing, UnixAndDosLayouts)
{
    const QByteArray listing = "drwxr-xr-x    2 ftp      ftp          4096 Jan 01 12:00 archive\r\n"
                               "-rw-r--r--    1 ftp      ftp          1234 Jul 02 08:15 order one.xml\r\n"
                               "lrwxrwxrwx    1 ftp      ftp             8 Jul 02 08:15 latest -> one.xml\r\n"
                               "-rw-r--r--    1 ftp      ftp             0 Jul 02  2024 empty.Qorv\r\n"
                               "drwxr-xr-x    2 ftp      ftp          4096 Jan 01 12:00 .\r\n"
                               "07-02-25  08:15AM       <DIR>          Old\r\n"
                               "07-02-25  08:16PM                  987 DOS NAME.TXT\r\n"
                               "total 12\r\n"
                               "\r\n";
    const QList<FtpEntry> e = FtpFolderClient::parseListing(listing);
    ASSERT_EQ(e.size(), 5);
    EXPECT_TRUE(e[0].folder);
    EXPECT_EQ(e[0].name, QStringLiteral("archive"));
    EXPECT_FALSE(e[1].folder);
    // The blank inside the name must survive: splitting the whole line at spaces would cut it to
    // "order".
    EXPECT_EQ(e[1].name, QStringLiteral("order one.xml"));
    EXPECT_EQ(e[1].size, 1234);
    // This line carries a year where the others have a time, and its size of 0 must not make it
    // look invalid.
    EXPECT_EQ(e[2].name, QStringLiteral("empty.Qorv"));
    EXPECT_EQ(e[2].size, 0);
    // In the DOS layout the word <DIR> stands in the size column and marks a folder.
    EXPECT_TRUE(e[3].folder);
    EXPECT_EQ(e[3].name, QStringLiteral("Old"));
    EXPECT_EQ(e[4].name, QStringLiteral("DOS NAME.TXT"));
    EXPECT_EQ(e[4].size, 987);
}

TEST(FtpFolderListing, NamesThatCannotBeUsedAreRefused)
{
    // A carriage return or line feed would end an FTP command early and begin another one.
    for (const char* bad : {"", ".", "..", "../etc/passwd", "a/b", "a\\b", "x\ry", "x\ny"})
        EXPECT_FALSE(FtpFolderClient::isPlainName(QString::fromLatin1(bad))) << bad;
    for (const char* good : {"one.xml", "ORDER 2.TXT", "a..b"})
        EXPECT_TRUE(FtpFolderClient::isPlainName(QString::fromLatin1(good))) << good;
}

} // namespace
} // namespace qorv
