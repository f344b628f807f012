// A treatment log is known again as the console last wrote it: by its
// stamp (file, size and time of change), or, for a record of an earlier
// version, by the hash of its whole bytes; anything written to it since
// makes it another log.
#include "loading/TreatmentLogMemory.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

} // namespace
} // namespace qorv::test
