// A treatment log is known again as the console last wrote it: by its
// stamp (file, size and time of change), or, for a record of an earlier
// version, by the hash of its whole bytes; anything written to it since
// makes it another log.
#include "loading/shared/TreatmentLogMemory.h"
#include "support/PeerProcess.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include <sys/stat.h>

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

// A console keeps a record for the log of every load file it has not seen
// go: hundreds of files kept (IBORRAR 0) take the memory past 64 KB. Each
// blister then costs the bytes of its own record, however many logs are
// known: the memory is written whole only once as much as it holds has been
// added since, not at every blister. And every log's last record is known.
TEST(TreatmentLogMemory, ABlistersRecordCostsItsOwnBytesHoweverManyLogsAreKnown)
{
    QTemporaryDir dir;
    const QString mem = dir.filePath(QStringLiteral("logs.mem"));
    const auto logOf = [&](int i) {
        return dir.filePath(QStringLiteral("residencia-%1.log").arg(i, 4, 10, QLatin1Char('0')));
    };
    const auto recordOf = [](int i, int blister) {
        return TreatmentLogMemory::Record{
            QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Sha256).toHex(), blister,
            "stat:2049:" + QByteArray::number(100000 + i) + ':' + QByteArray::number(blister * 900)
                + ":1766000000.123456789"};
    };
    constexpr int kLogs = 600;
    for (int i = 0; i < kLogs; ++i)
        TreatmentLogMemory(mem).remember(logOf(i), recordOf(i, 1));
    ASSERT_GT(QFileInfo(mem).size(), 64 * 1024) << "the records kept take the memory past 64 KB";

    // The bytes written, from the file's own changes: a file put in its
    // place (another inode) was written whole; one added to, what it grew.
    const auto stamp = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(mem).constData(), &st), 0);
        return std::pair<quint64, qint64>{quint64(st.st_ino), qint64(st.st_size)};
    };
    constexpr int kBlisters = 1000;
    qint64 written = 0;
    int wholeWrites = 0;
    std::pair<quint64, qint64> before = stamp();
    for (int b = 2; b < kBlisters + 2; ++b) {
        // A console started anew for each: nothing is kept in memory.
        TreatmentLogMemory(mem).remember(logOf(b % 7), recordOf(b % 7, b));
        const std::pair<quint64, qint64> now = stamp();
        if (now.first != before.first) {
            written += now.second;
            ++wholeWrites;
        } else {
            written += now.second - before.second;
        }
        before = now;
    }
    // Well under 1 KB a blister, where writing it whole costs its size
    // (over 64 KB) at every one.
    EXPECT_LT(written, qint64(kBlisters) * 1024) << wholeWrites << " whole writes";
    EXPECT_LE(wholeWrites, 5);

    TreatmentLogMemory memory(mem);
    for (int i = 0; i < kLogs; ++i) {
        const std::optional<TreatmentLogMemory::Record> r = memory.find(logOf(i));
        ASSERT_TRUE(r) << i;
        const int last = i < 7 ? kBlisters + 1 - ((kBlisters + 1 - i) % 7) : 1;
        EXPECT_EQ(r->before, last) << i;
        EXPECT_EQ(r->written, recordOf(i, last).written) << i;
        EXPECT_EQ(r->file, recordOf(i, last).file) << i;
    }
}

const QString RewriterPeer = QStringLiteral("TreatmentLogMemoryPeer.Run");

// The other program on the program folder: writes the memory whole again
// and again until told to stop (a file of that name appears), then says
// how often.
TEST(TreatmentLogMemoryPeer, Run)
{
    if (peerRole() != QLatin1String("rewrites"))
        GTEST_SKIP() << "run by the two-program tests only";
    const QStringList args = peerArguments();
    TreatmentLogMemory memory(args.value(0));
    memory.compact();
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    int rewrites = 1;
    while (!QFileInfo::exists(args.value(1))) {
        memory.compact();
        ++rewrites;
        std::fputs("rewrote\n", stdout);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("rewrites %d\n", rewrites);
}

// Another program writes the memory whole again, over and over, while this
// console remembers the log of each blister it fills: no record is lost to
// a rewrite that read the memory before it was added.
TEST(TreatmentLogMemory, NoRecordIsLostToAnotherProgramWritingTheMemoryWhole)
{
    QTemporaryDir dir;
    const QString mem = dir.filePath(QStringLiteral("QorvConsoleLogs.mem"));
    const QString stop = dir.filePath(QStringLiteral("stop"));
    const auto logOf = [&](int i) { return dir.filePath(QStringLiteral("ward-%1.log").arg(i)); };
    // Logs of other files it already knows.
    for (int i = 0; i < 200; ++i)
        TreatmentLogMemory(mem).remember(dir.filePath(QStringLiteral("home-%1.log").arg(i)), {"earlier", i, "s"});
    QProcess rewriter;
    startPeer(rewriter, RewriterPeer, QStringLiteral("rewrites"), {mem, stop});
    ASSERT_TRUE(waitPeerReady(rewriter));
    // A busy machine may starve the other program for a while: go on
    // filling until it has been seen to write the memory whole a few times
    // while these records went in, not for a fixed count alone.
    int rewritesSeen = 0;
    int blisters = 0;
    QByteArray said;
    while (blisters < 400 || rewritesSeen < 3) {
        TreatmentLogMemory(mem).remember(logOf(blisters), {"file", blisters, QByteArray::number(blisters)});
        ++blisters;
        rewriter.waitForReadyRead(0);
        const QByteArray more = rewriter.readAllStandardOutput();
        rewritesSeen += int(more.count("rewrote\n"));
        said += more;
    }
    putLog(stop, QByteArray());
    ASSERT_TRUE(rewriter.waitForFinished(-1));
    said += rewriter.readAllStandardOutput();

    TreatmentLogMemory memory(mem);
    QList<int> lost;
    for (int b = 0; b < blisters; ++b) {
        const std::optional<TreatmentLogMemory::Record> r = memory.find(logOf(b));
        if (!r || r->before != b)
            lost << b;
    }
    EXPECT_TRUE(lost.isEmpty()) << lost.size() << " records lost, the first of blister " << lost.value(0) << "; "
                                << said.count("rewrote\n") << " rewrites";
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(memory.find(dir.filePath(QStringLiteral("home-%1.log").arg(i)))) << i;
}

} // namespace
} // namespace qorv::test
