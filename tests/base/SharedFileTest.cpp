// Files of shared folders: whatever stands under a name the program uses
// (a link, a FIFO, a folder), every way the program opens such a file
// refuses it naming the file, never waits on it and never reaches what a
// link points at; a plain file is read, added to and replaced whole.
#include "base/SharedFile.h"

#include "support/PlantedFifo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qorv::test {
namespace {

// Reads with plain QFile, independent of the functions under test. The marker keeps a file that
// cannot be opened from passing for an empty one.
QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// A failed ASSERT returns from this helper only; the calling test carries on, though it is marked
// as failed.
void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

struct Operation {
    const char* name;
    // Does it on `path`; true when it went through; `error` says why not.
    std::function<bool(const QString& path, QString* error)> run;
};

// Brings the different results down to one bool. An empty file that was read still counts as
// success, because only the presence of a value is asked. Appending returns the offset at which
// the record begins, 0 in a new file, so success is >= 0 and not > 0.
const Operation Operations[] = {
    {"read", [](const QString& p, QString* e) { return readSharedFile(p, e).has_value(); }},
    {"append", [](const QString& p, QString* e) { return appendSharedFile(p, "record\n", true, e) >= 0; }},
    {"append unsynced", [](const QString& p, QString* e) { return appendSharedFile(p, "record\n", false, e) >= 0; }},
    {"cut back", [](const QString& p, QString* e) { return cutBackSharedFile(p, 0, e); }},
    {"replace", [](const QString& p, QString* e) { return replaceSharedFile(p, QByteArray("whole\n"), true, e); }},
    {"open to hold", [](const QString& p, QString* e) { return SharedFile::open(p, O_RDWR | O_CREAT, e).isOpen(); }},
    {"open to read", [](const QString& p, QString* e) { return SharedFile::open(p, O_RDONLY, e).isOpen(); }},
    {"open to truncate",
     [](const QString& p, QString* e) { return SharedFile::open(p, O_WRONLY | O_TRUNC, e).isOpen(); }},
};

TEST(SharedFile, ALinkUnderTheNameIsRefusedAndWhatItPointsAtIsKept)
{
    for (const Operation& op : Operations) {
        SCOPED_TRACE(op.name);
        // A new folder for each operation, so that what one leaves behind cannot affect the next.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString outside = dir.filePath(QStringLiteral("outside.txt"));
        put(outside, "the patient's record\n");
        const QString name = dir.filePath(QStringLiteral("A.Qorv.loaded"));
        ASSERT_TRUE(QFile::link(outside, name));
        QString error;
        EXPECT_FALSE(op.run(name, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("A.Qorv.loaded"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("a link"))) << error.toStdString();
        // Would show a record appended through the link as well as a truncation, which takes
        // effect on opening, before a single byte is written.
        EXPECT_EQ(contentOf(outside), "the patient's record\n");
        // Renaming a new file over the name would leave the outside file intact yet destroy the
        // link, so the link itself is checked too.
        EXPECT_TRUE(QFileInfo(name).isSymLink()) << "the planted link is not the program's to remove";
    }
}

TEST(SharedFile, AFifoUnderTheNameIsRefusedWithoutWaiting)
{
    for (const Operation& op : Operations) {
        SCOPED_TRACE(op.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString name = dir.filePath(QStringLiteral("A.Qorv.loaded"));
        PlantedFifo fifo(name);
        ASSERT_TRUE(fifo.made());
        QString error;
        EXPECT_FALSE(op.run(name, &error));
        // Opening a FIFO for reading only, or for writing only, normally blocks until the other
        // end is opened. A refusal that comes after such a wait is a failure here as well.
        EXPECT_FALSE(fifo.done()) << "waited on the FIFO for a writer";
        EXPECT_TRUE(error.contains(QStringLiteral("A.Qorv.loaded"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("a FIFO"))) << error.toStdString();
    }
}

TEST(SharedFile, AFolderUnderTheNameIsRefusedAndKept)
{
    for (const Operation& op : Operations) {
        SCOPED_TRACE(op.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString name = dir.filePath(QStringLiteral("A.log"));
        ASSERT_TRUE(QDir().mkdir(name));
        // The file inside shows that the folder was not emptied or swapped for a new one.
        put(QDir(name).filePath(QStringLiteral("inside")), "kept");
        QString error;
        EXPECT_FALSE(op.run(name, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("A.log"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("a folder"))) << error.toStdString();
        EXPECT_EQ(contentOf(QDir(name).filePath(QStringLiteral("inside"))), "kept");
    }
}

// A second name of another file (a hard link planted under the name): no
// write reaches that file, whichever way it is made.
TEST(SharedFile, AFileWithAnotherNameIsNeverWrittenThrough)
{
    for (const Operation& op : Operations) {
        SCOPED_TRACE(op.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString other = dir.filePath(QStringLiteral("data.dat"));
        put(other, "the database\n");
        const QString name = dir.filePath(QStringLiteral("A.log"));
        // Both names now lead to the same inode and neither is a symbolic link, so the file type
        // gives nothing away. Cutting back to 0 or opening with O_TRUNC under this name would
        // empty data.dat.
        ASSERT_EQ(::link(QFile::encodeName(other).constData(), QFile::encodeName(name).constData()), 0);
        QString error;
        // The result is left unchecked because refusing is not the only correct outcome: reading
        // does no harm, and a replace that puts a new file under the name leaves the other file as
        // it was. What counts is the content of data.dat.
        op.run(name, &error);
        EXPECT_EQ(contentOf(other), "the database\n");
    }
}

TEST(SharedFile, APlainFileIsReadAddedToCutBackAndReplacedWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("A.Qorv"));
    bool missing = false;
    // A missing file gives no value, as a refused one does; the flag is what tells the two apart.
    EXPECT_FALSE(readSharedFile(path, nullptr, &missing));
    EXPECT_TRUE(missing);

    EXPECT_EQ(appendSharedFile(path, "one\n", true), 0);
    // "one\n" is 4 bytes, so the second record begins at offset 4. Cutting back to that same
    // number below removes exactly this record.
    EXPECT_EQ(appendSharedFile(path, "two\n", false), 4);
    EXPECT_EQ(readSharedFile(path, nullptr, &missing), QByteArray("one\ntwo\n"));
    EXPECT_FALSE(missing);
    EXPECT_TRUE(cutBackSharedFile(path, 4));
    EXPECT_EQ(contentOf(path), "one\n");

    // Group may read, others may not. The replace has to carry this over, since a newly created
    // file would otherwise get its own default permissions.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    for (const bool synced : {true, false}) {
        QString error;
        // The pieces are written one after the other with nothing between them, and the empty one
        // adds nothing.
        EXPECT_TRUE(
            replaceSharedFile(path, {QByteArray("R1;A;\r\n"), QByteArray(), QByteArray("R2;B;\r\n")}, synced, &error))
            << error.toStdString();
        EXPECT_EQ(contentOf(path), "R1;A;\r\nR2;B;\r\n");
        EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), QFile::ReadGroup)
            << "who may read the file changed";
        // Nothing of the write is left beside it.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("A.Qorv")});
    }
    // A file made new by a replace.
    EXPECT_TRUE(replaceSharedFile(dir.filePath(QStringLiteral("B.Qorv")), QByteArray("new\n")));
    EXPECT_EQ(contentOf(dir.filePath(QStringLiteral("B.Qorv"))), "new\n");
}

TEST(SharedFile, AReplaceThatFailsLeavesTheOldFileAndNoTemporaryOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("A.Qorv"));
    put(path, "old\n");
    // The system refuses the write part way (a full disk; here the limit
    // on a file's size).
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    // Only the soft limit is lowered. An unprivileged process may raise it again up to the hard
    // limit, which makes the later restore possible.
    small.rlim_cur = 1000;
    // By default SIGXFSZ ends the process. Once it is ignored, a write past the limit fails with
    // an error that the replace can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    // 5000 bytes against a limit of 1000, so the new content cannot be written in full. Limit and
    // handler are restored before the checks, because the limit holds for every file this process
    // writes, including a redirected test report.
    const bool replaced = replaceSharedFile(path, QByteArray(5000, 'x'), true, &error);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(replaced);
    EXPECT_TRUE(error.contains(QStringLiteral("A.Qorv"))) << error.toStdString();
    // Intact only if the new content was not written into the old file itself.
    EXPECT_EQ(contentOf(path), "old\n");
    // QDir::Hidden matters here: temporary names can begin with a dot and would otherwise be
    // missing from the listing.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("A.Qorv")});
}

TEST(SharedFile, TemporaryNamesAreKnownAndLoadFilesAreNot)
{
    struct Case {
        const char* name;
        bool temporary;
    };
    // Two forms count as temporary: a leading dot with ".qorv-tmp." and six characters at the end,
    // or six letters and digits after ".Qorv" in either case. "F30.Qorv.loaded" also ends in six
    // letters after ".Qorv" and must still not match, so length alone cannot decide. A leading dot
    // or the text "qorv-tmp" is not enough by itself either, as the last two rows show.
    const Case cases[] = {
        {".F30.Qorv.qorv-tmp.Ab12Cd", true},
        {".home.log.qorv-tmp.zzzzzz", true},
        {"F30.Qorv.TzFcoZ", true}, // an older program's
        {"f30.QORV.a1B2c3", true},
        {"F30.Qorv", false},
        {"F30.Qorv.loaded", false},
        {"F30.XML", false},
        {"qorv-tmp.Qorv", false},
        {".qorv-claim.host.12", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isSharedTemporaryName(QString::fromLatin1(c.name)), c.temporary) << c.name;
}

} // namespace
} // namespace qorv::test
