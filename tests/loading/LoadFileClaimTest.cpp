// Two consoles on one load folder (both editions, or two workstations),
// tried with real second programs: each load file is taken by one of them
// only, and a file a console that died had taken is served again.
#include "ConsoleTestSupport.h"

#include "base/FileHold.h"
#include "loading/shared/LoadFileClaim.h"
#include "support/PeerProcess.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <map>

namespace qorv::test {
namespace {

const QString ClaimPeer = QStringLiteral("LoadFileClaimPeer.Run");
const QString ConsolePeer = QStringLiteral("ConsoleClaimPeer.Run");

QStringList loadFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.Qorv")}, QDir::Files, QDir::Name);
}

void appendLine(const QString& path, const QString& line)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(line.toUtf8() + '\n');
}

QStringList lines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The second program:
// - "claimer": takes every load file of the folder it can, writes each
//   name taken to its list and deletes the file, as a console that loaded it;
// - "holder": takes one file and waits with it.
TEST(LoadFileClaimPeer, Run)
{
    const QString role = peerRole();
    if (role.isEmpty())
        GTEST_SKIP() << "run by the two-program tests only";
    const QStringList args = peerArguments();
    const QString folder = args.value(0);
    LoadFileClaims claims(folder);
    if (role == QLatin1String("claimer")) {
        peerReadyThenWait();
        for (QStringList left = loadFiles(folder); !left.isEmpty(); left = loadFiles(folder)) {
            for (const QString& name : left) {
                if (const std::optional<QString> taken = claims.take(name)) {
                    appendLine(args.value(1), name);
                    ASSERT_TRUE(QFile::remove(*taken));
                    claims.giveBack(name);
                }
            }
        }
    } else if (role == QLatin1String("holder")) {
        ASSERT_TRUE(claims.take(args.value(1)));
        peerReadyThenWait();
    } else if (role == QLatin1String("pid-holder")) {
        // Takes one file, says so (or why not) with its process number, and
        // waits with it.
        QString why;
        if (claims.take(args.value(1), &why))
            std::printf("pid %lld took %s\n", QCoreApplication::applicationPid(), qPrintable(args.value(1)));
        else
            std::printf("pid %lld refused %s: %s\n", QCoreApplication::applicationPid(), qPrintable(args.value(1)),
                        qPrintable(why));
        peerReadyThenWait();
    }
}

TEST(LoadFileClaim, TwoProgramsTakeEachFileOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList all;
    for (int i = 0; i < 300; ++i) {
        const QString name = QStringLiteral("f%1.Qorv").arg(i, 3, 10, QLatin1Char('0'));
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("R1;\r\n");
        all << name;
    }
    QProcess a, b;
    const QString listA = dir.filePath(QStringLiteral("a.list")), listB = dir.filePath(QStringLiteral("b.list"));
    startPeer(a, ClaimPeer, QStringLiteral("claimer"), {dir.path(), listA});
    startPeer(b, ClaimPeer, QStringLiteral("claimer"), {dir.path(), listB});
    ASSERT_TRUE(waitPeerReady(a));
    ASSERT_TRUE(waitPeerReady(b));
    releasePeer(a);
    releasePeer(b);
    ASSERT_TRUE(finishPeer(a));
    ASSERT_TRUE(finishPeer(b));

    std::map<QString, int> taken;
    for (const QString& name : lines(listA) + lines(listB))
        ++taken[name];
    EXPECT_EQ(int(taken.size()), all.size());
    for (const auto& [name, times] : taken)
        EXPECT_EQ(times, 1) << name.toStdString();
    // Both worked, and nothing is left behind.
    EXPECT_TRUE(loadFiles(dir.path()).isEmpty());
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral(".qorv-claim.*")}, QDir::Dirs | QDir::Hidden).isEmpty());
}

TEST(LoadFileClaim, AFileTakenByAProgramThatDiedIsGivenBackWholeAndALiveOneIsNot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray bytes = "R1;P1;UNO;30/06/2025;1;30/06/2025;06/07/2025;\r\n";
    {
        QFile f(dir.filePath(QStringLiteral("a.Qorv")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QProcess holder;
    startPeer(holder, ClaimPeer, QStringLiteral("holder"), {dir.path(), QStringLiteral("a.Qorv")});
    ASSERT_TRUE(waitPeerReady(holder));
    EXPECT_TRUE(loadFiles(dir.path()).isEmpty());
    EXPECT_TRUE(LoadFileClaims::takeBackAbandoned(dir.path()).isEmpty()) << "its console is at work";
    EXPECT_TRUE(loadFiles(dir.path()).isEmpty());
    LoadFileClaims mine(dir.path());
    EXPECT_FALSE(mine.take(QStringLiteral("a.Qorv")));

    const QString deadFolder = QStringLiteral(".qorv-claim.*.%1").arg(holder.processId());
    holder.kill();
    holder.waitForFinished(-1);
    EXPECT_EQ(LoadFileClaims::takeBackAbandoned(dir.path()), QStringList{QStringLiteral("a.Qorv")});
    EXPECT_EQ(loadFiles(dir.path()), QStringList{QStringLiteral("a.Qorv")});
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("a.Qorv"))), bytes);
    EXPECT_TRUE(QDir(dir.path()).entryList({deadFolder}, QDir::Dirs | QDir::Hidden).isEmpty());
    EXPECT_TRUE(mine.take(QStringLiteral("a.Qorv")));
}

// A temporary file a stop left goes only once this program has itself seen
// it stand unchanged and unheld, whatever time the file says: a share's
// clock (or this machine's, moved) may run anywhere.
TEST(SharedTemporarySweep, TakesOnlyWhatItHasSeenStandUnchangedAndUnheld)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString left = QStringLiteral(".A.Qorv.qorv-tmp.Left01");
    const QString growing = QStringLiteral(".B.Qorv.qorv-tmp.Grow01");
    const QString held = QStringLiteral(".C.Qorv.qorv-tmp.Held01");
    const QString loadFile = QStringLiteral("D.Qorv");
    for (const QString& name : {left, growing, held, loadFile}) {
        appendLine(dir.filePath(name), QStringLiteral("being written"));
        // Stamped a year behind this clock, as by a share whose clock lags.
        ASSERT_NO_FATAL_FAILURE(stampedBehind(dir.filePath(name), 366 * 86400));
    }
    // A live writer holds its file as the writes do.
    FileHold writer = FileHold::tryHold(dir.filePath(held));
    ASSERT_TRUE(writer.held());
    const auto present = [&] { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); };

    SharedTemporarySweep sweep;
    EXPECT_TRUE(sweep.sweep(dir.path(), 0).isEmpty()) << "taken at first sight";
    appendLine(dir.filePath(growing), QStringLiteral("more"));
    EXPECT_EQ(sweep.sweep(dir.path(), 0), QStringList{left});
    // Unchanged since the last sweep, but not for as long as asked.
    EXPECT_TRUE(sweep.sweep(dir.path(), 3600000).isEmpty());
    EXPECT_EQ(sweep.sweep(dir.path(), 0), QStringList{growing});
    EXPECT_EQ(present(), (QStringList{held, loadFile}));
    // Let go: timed from then on.
    writer.release();
    EXPECT_TRUE(sweep.sweep(dir.path(), 0).isEmpty());
    EXPECT_EQ(sweep.sweep(dir.path(), 0), QStringList{held});
    EXPECT_EQ(present(), QStringList{loadFile}) << "no temporary file, never swept";
}

// A whole console in each program (its own databases and simulated
// dispenser), both serving one load folder.
class ConsoleClaimPeer : public ConsoleFixture {};

TEST_F(ConsoleClaimPeer, Run)
{
    if (peerRole() != QLatin1String("console"))
        GTEST_SKIP() << "run by the two-program tests only";
    const QString shared = peerArguments().value(0);
    setIni("DIRCARGA", shared);
    peerReadyThenWait();
    // Served until no load file is left in the folder or taken by anyone.
    const auto left = [&] {
        if (!loadFiles(shared).isEmpty())
            return true;
        const QDir dir(shared);
        for (const QString& claim : dir.entryList({QStringLiteral(".qorv-claim.*")}, QDir::Dirs | QDir::Hidden))
            if (!loadFiles(dir.filePath(claim)).isEmpty())
                return true;
        return false;
    };
    EXPECT_TRUE(serveUntil([&] { return !left(); })) << "load files left in the folder";
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    QSqlQuery q = runQuery(dm->mainDb(),
                           QStringLiteral("SELECT p.RefPaciente FROM Recarga r JOIN Paciente p "
                                          "ON p.idPaciente = r.idPaciente ORDER BY 1"));
    while (q.next())
        std::printf("loaded %s\n", qPrintable(q.value(0).toString()));
}

TEST(ConsoleClaim, TwoConsolesOnOneFolderLoadEachFileOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList patients;
    for (int i = 1; i <= 8; ++i) {
        const QString ref = QStringLiteral("P%1").arg(i);
        QFile f(dir.filePath(ref + QStringLiteral(".Qorv")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(r1(ref, QStringLiteral("PACIENTE ") + ref, QString::number(1000 + i))
                + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1, 5, 9}));
        patients << ref;
    }
    QProcess a, b;
    startPeer(a, ConsolePeer, QStringLiteral("console"), {dir.path()});
    startPeer(b, ConsolePeer, QStringLiteral("console"), {dir.path()});
    ASSERT_TRUE(waitPeerReady(a));
    ASSERT_TRUE(waitPeerReady(b));
    releasePeer(a);
    releasePeer(b);
    ASSERT_TRUE(a.waitForFinished(-1) && b.waitForFinished(-1));
    const QString saidA = QString::fromLocal8Bit(a.readAllStandardOutput());
    const QString saidB = QString::fromLocal8Bit(b.readAllStandardOutput());
    EXPECT_EQ(a.exitCode(), 0) << saidA.toStdString();
    EXPECT_EQ(b.exitCode(), 0) << saidB.toStdString();

    std::map<QString, int> loaded;
    for (const QString& said : {saidA, saidB})
        for (const QString& line : said.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("loaded ")))
                ++loaded[line.mid(7).trimmed()];
    EXPECT_EQ(int(loaded.size()), patients.size()) << saidA.toStdString() << saidB.toStdString();
    for (const auto& [ref, times] : loaded)
        EXPECT_EQ(times, 1) << ref.toStdString() << " loaded by both consoles";
}

// Another console's sweep for abandoned claims may find this console's claim
// folder between its making and its hold, hold it a moment and remove it.
// The console makes and holds its folder again and takes the file; nothing
// is said to the operator.
// Two workstations cloned from one image (or two containers) have one host
// name and may run their consoles under one process number: two programs
// each started as the first process of a process space of its own (as in a
// container) have both. Each has a claim folder of its own all the same,
// and takes its file.
TEST(ConsoleClaim, TwoConsolesOfOneHostNameAndProcessNumberEachTakeTheirFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"P1.Qorv", "P2.Qorv"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(r1(QStringLiteral("P1"), QStringLiteral("PACIENTE P1"), QStringLiteral("1001")));
    }
    QProcess first, second;
    QStringList said{QString(), QString()};
    for (int i = 0; i < 2; ++i) {
        QProcess& p = i == 0 ? first : second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(PeerRoleVariable), QStringLiteral("pid-holder"));
        env.insert(QString::fromLatin1(PeerArgumentsVariable),
                   QStringList{dir.path(), QStringLiteral("P%1.Qorv").arg(i + 1)}.join(QChar(0x1f)));
        p.setProcessEnvironment(env);
        // This test program again, as the first process of a process space
        // of its own.
        p.start(QStringLiteral("unshare"),
                {QStringLiteral("--pid"), QStringLiteral("--fork"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=") + ClaimPeer});
        QByteArray out;
        while (p.waitForStarted(-1) && !out.contains("ready\n") && p.waitForReadyRead(-1))
            out += p.readAllStandardOutput();
        said[i] = QString::fromLocal8Bit(out);
        if (!out.contains("ready\n"))
            GTEST_SKIP() << "this system does not start a program in a process space of its own: "
                         << p.readAllStandardError().toStdString();
    }
    ASSERT_TRUE(finishPeer(first));
    ASSERT_TRUE(finishPeer(second));
    ASSERT_TRUE(said.at(0).contains(QStringLiteral("pid 1 "))) << said.join('|').toStdString();
    ASSERT_TRUE(said.at(1).contains(QStringLiteral("pid 1 "))) << said.join('|').toStdString();
    EXPECT_TRUE(said.at(0).contains(QStringLiteral("took P1.Qorv"))) << said.at(0).toStdString();
    EXPECT_TRUE(said.at(1).contains(QStringLiteral("took P2.Qorv"))) << said.at(1).toStdString();
}

TEST(ConsoleClaim, AClaimFolderAnotherConsolesSweepHoldsAMomentIsMadeAgain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        QFile f(dir.filePath(QStringLiteral("P1.Qorv")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(r1(QStringLiteral("P1"), QStringLiteral("PACIENTE P1"), QStringLiteral("1001")));
    }
    const QString folder = QDir(dir.path())
                               .filePath(QStringLiteral(".qorv-claim.") + hostNameForFileNames() + QLatin1Char('.')
                                         + QString::number(QCoreApplication::applicationPid()));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString holder = QDir(folder).filePath(QStringLiteral(".holder"));
    FileHold sweep = FileHold::tryHold(holder, true);
    ASSERT_TRUE(sweep.held());
    std::thread other([&sweep, holder, folder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        QFile::remove(holder);
        sweep.release();
        QDir().rmdir(folder);
    });
    LoadFileClaims claims(dir.path());
    QString error;
    const auto taken = claims.take(QStringLiteral("P1.Qorv"), &error);
    other.join();
    EXPECT_TRUE(taken.has_value());
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    if (taken)
        EXPECT_TRUE(QFileInfo::exists(*taken));
}

} // namespace
} // namespace qorv::test
