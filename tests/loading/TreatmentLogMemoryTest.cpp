// A treatment log is known again as the console last wrote it: by its
// stamp (file, size and time of change), or, for a record of an earlier
// version, by the hash of its whole bytes; anything written to it since
// makes it another log.
#include "loading/TreatmentLogMemory.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace qorv::test {
namespace {

void putLog(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile f(path);
    ASSERT_TRUE(f.open(mode));
    f.write(bytes);
}

TEST(TreatmentLogMemory, ALogIsKnownAsWrittenUntilAnythingIsWrittenToIt)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("home.log"));
    const QByteArray bytes = "R0;home.Qorv;0;\r\nR1;P1;UNO;\r\n";
    putLog(log, bytes);
    const QByteArray stamp = TreatmentLogMemory::stampOf(log);
    const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    ASSERT_FALSE(stamp.isEmpty());
    EXPECT_TRUE(TreatmentLogMemory::unchangedSince(stamp, log, bytes));
    EXPECT_TRUE(TreatmentLogMemory::unchangedSince(hash, log, bytes)) << "a record of an earlier version";
    EXPECT_FALSE(TreatmentLogMemory::unchangedSince(QByteArray(), log, bytes));

    // Another program adds a line: neither form knows it any more.
    putLog(log, "R1;P2;DOS;\r\n", QIODevice::Append);
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray now = f.readAll();
    EXPECT_FALSE(TreatmentLogMemory::unchangedSince(stamp, log, now));
    EXPECT_FALSE(TreatmentLogMemory::unchangedSince(hash, log, now));
    EXPECT_TRUE(TreatmentLogMemory::stampOf(dir.filePath(QStringLiteral("none.log"))).isEmpty());

    // Remembered and found again, stamp and all.
    TreatmentLogMemory memory(dir.filePath(QStringLiteral("logs.mem")));
    memory.remember(log, {"identity", 17, TreatmentLogMemory::stampOf(log)});
    const std::optional<TreatmentLogMemory::Record> found = memory.find(log);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->file, QByteArray("identity"));
    EXPECT_EQ(found->before, 17);
    EXPECT_TRUE(TreatmentLogMemory::unchangedSince(found->written, log, now));
}

// A console remembers its log after every blister, for years: the memory
// knows each log's last record, forgets what was forgotten (also across
// the moments it is written whole again), and does not grow with the
// blisters.
TEST(TreatmentLogMemory, AfterManyBlistersEachLogsLastRecordIsKnownAndTheFileStaysSmall)
{
    QTemporaryDir dir;
    const QString mem = dir.filePath(QStringLiteral("logs.mem"));
    const QString home = dir.filePath(QStringLiteral("home.log"));
    const QString ward = dir.filePath(QStringLiteral("ward.log"));
    const QString gone = dir.filePath(QStringLiteral("gone.log"));
    qint64 largest = 0;
    for (int blister = 1; blister <= 3000; ++blister) {
        TreatmentLogMemory memory(mem);
        memory.remember(blister % 2 ? home : ward, {"file", blister, QByteArray::number(blister)});
        if (blister % 500 == 1)
            memory.remember(gone, {"other", blister, "x"});
        if (blister % 500 == 2)
            memory.forget(gone);
        largest = std::max(largest, QFileInfo(mem).size());
    }
    TreatmentLogMemory memory(mem);
    const std::optional<TreatmentLogMemory::Record> h = memory.find(home), w = memory.find(ward);
    ASSERT_TRUE(h && w);
    EXPECT_EQ(h->before, 2999);
    EXPECT_EQ(h->written, QByteArray("2999"));
    EXPECT_EQ(w->before, 3000);
    EXPECT_FALSE(memory.find(gone)) << "forgotten";
    EXPECT_LT(largest, 3000 * 40) << "the file grows with the blisters";

    // Forgotten on its own line, then remembered again.
    memory.remember(gone, {"again", 5, "y"});
    ASSERT_TRUE(memory.find(gone));
    EXPECT_EQ(memory.find(gone)->file, QByteArray("again"));
}

} // namespace
} // namespace qorv::test
