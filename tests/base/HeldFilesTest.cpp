// Which files the process holds open, found without opening any: a file
// held, its logs beside it, and a link to it count; a file merely present,
// and one closed again, do not.
#include "base/HeldFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace qorv;

TEST(HeldFiles, AFileHeldItsLogsAndALinkToItAreCoveredWhatIsNotHeldIsNot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir folder(dir.path());
    for (const char* name : {"data.dat", "data.dat-wal", "dataH.dat", "dataH.dat-wal", "notas"}) {
        QFile f(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    ASSERT_EQ(::symlink(QFile::encodeName(folder.filePath(QStringLiteral("data.dat"))).constData(),
                        QFile::encodeName(folder.filePath(QStringLiteral("enlace"))).constData()),
              0);
    QFile held(folder.filePath(QStringLiteral("data.dat")));
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    {
        // Opened and closed again before the look: not held.
        QFile closed(folder.filePath(QStringLiteral("dataH.dat")));
        ASSERT_TRUE(closed.open(QIODevice::ReadOnly));
    }

    const HeldFiles now = HeldFiles::now();
    const struct {
        const char* name;
        bool covered;
    } cases[] = {
        {"data.dat", true},         {"data.dat-wal", true}, {"data.dat-shm", true}, // not there yet: SQLite's to make
        {"data.dat-journal", true}, {"enlace", true},       {"dataH.dat", false},       {"dataH.dat-wal", false},
        {"notas", false},           {"missing.dat", false}, {"missing.dat-wal", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(now.covers(folder.filePath(QString::fromLatin1(c.name))), c.covered) << c.name;

    held.close();
    EXPECT_FALSE(HeldFiles::now().covers(folder.filePath(QStringLiteral("data.dat"))));
}
