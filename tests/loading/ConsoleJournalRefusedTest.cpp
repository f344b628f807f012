// Consoles of two workstations on one load folder and one database, each
// with its own machine, when the folder cannot be written (a full disk, a
// right taken away): a blister is sent only once the journal every console
// reads says so. The console that took the file keeps it in its claim
// folder, where no other console takes it, tells the operator why, and goes
// on serving; a blister it filled and could not record keeps its note. Once
// the folder can be written again it goes on by itself, and every blister
// ends filled and stored exactly once.
#include "ConsoleTestSupport.h"

#include "base/IniFile.h"
#include "loading/shared/ClosedBlisterNote.h"
#include "loading/shared/ResultsJournal.h"
#include "settings/Settings.h"
#include "support/PeerProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <iostream>
#include <linux/capability.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qorv::test {
namespace {

const QString RefusedConsolePeer = QStringLiteral("ConsoleJournalRefusedPeer.Run");

QStringList heldClaimFolders(const QString& in)
{
    QStringList out;
    for (const QString& name :
         QDir(in).entryList({QStringLiteral(".qorv-claim.*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        out << QDir(in).filePath(name);
    return out;
}

// Where the load file `name` lies now: the load folder or a claim folder
// (empty when it is gone).
QString whereTheFileLies(const QString& in, const QString& name)
{
    if (QFileInfo::exists(QDir(in).filePath(name)))
        return in;
    for (const QString& claim : heldClaimFolders(in))
        if (QFileInfo::exists(QDir(claim).filePath(name)))
            return claim;
    return {};
}

// This process meets file permissions as any user does, even as root.
void dropPermissionBypass()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return;
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        data[cap / 32].effective &= ~(1u << (cap % 32));
        data[cap / 32].permitted &= ~(1u << (cap % 32));
    }
    ::syscall(SYS_capset, &header, data);
}

void peerSays(const QString& text)
{
    std::printf("%s\n", qPrintable(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    std::fflush(stdout);
}

// One workstation's console with its own machine, on the shared load
// folder and database, serving a tick each time it is told. With
// "revoke-at-close" it meets file modes as any user does, and its claim
// folder and the file's journal are made read-only as its machine closes
// its first blister.
TEST(ConsoleJournalRefusedPeer, Run)
{
    if (peerRole() != QLatin1String("console"))
        GTEST_SKIP() << "run by the two-console tests only";
    const QStringList args = peerArguments();
    const QString in = args.value(0), database = args.value(1), mode = args.value(2);
    if (mode == QLatin1String("revoke-at-close"))
        dropPermissionBypass();
    setExecutableNameOverride(QStringLiteral("Qorv"));
    inikeys::DatabaseFile.write(database);
    TDM dm;
    QStringList openErrors;
    dm.setErrorDialog([&](const QString& text) { openErrors << text; });
    ASSERT_EQ(dm.Open(), OpenStatus::Opened) << openErrors.join('|').toStdString();
    setExecutableNameOverride(QStringLiteral("Qorv_Dosarion"));
    writeConsoleTestIni(in, QDir(programFolder()).filePath(QStringLiteral("OUT")));
    std::unique_ptr<SimulatedDispenser> sim = consoleTestMachine();
    TDispenserTCP tcp(sim->loopbackConfig());
    ASSERT_TRUE(linkUp(*sim, tcp));
    const QString pdfFolder = QDir(programFolder()).filePath(QStringLiteral("pdf"));
    QDir().mkpath(pdfFolder);
    labels::PdfOutput pdf(pdfFolder);
    SimulatedDispenser* machine = sim.get();
    sim->onClose = [machine, mode, in] {
        peerSays(QStringLiteral("closed ") + machine->closedBlisters().back().patientId);
        if (mode != QLatin1String("revoke-at-close") || machine->closedBlisters().size() != 1)
            return;
        for (const QString& claim : heldClaimFolders(in)) {
            for (const QString& journal :
                 QDir(claim).entryList({QStringLiteral("*.loaded")}, QDir::Files | QDir::Hidden))
                ::chmod(QFile::encodeName(QDir(claim).filePath(journal)).constData(), 0444);
            ::chmod(QFile::encodeName(claim).constData(), 0555);
        }
    };
    auto console = std::make_unique<LoadFileConsole>();
    console->setMachine(&tcp);
    console->setDataModule(&dm);
    console->setLabelOutput(&pdf);
    console->chargeGapMs = 1;
    console->fileSettleMs = 0; // each file is written whole before a tick looks
    console->hooks.showError = [](const QString& t) { peerSays(QStringLiteral("told ") + t); };
    console->hooks.showWarning = [](const QString& t) { peerSays(QStringLiteral("warned ") + t); };
    console->show();
    peerSays(QStringLiteral("ready"));
    for (std::string line; std::getline(std::cin, line) && line != "quit";) {
        console->TCargaAutoTimer();
        waitUntil([&] { return !console->runActive(); });
        peerSays(QStringLiteral("state %1 notes %2")
                     .arg(int(console->serviceState()))
                     .arg(QDir(ClosedBlisterNote::folder()).entryList(QDir::Files | QDir::Hidden).size()));
    }
    console.reset();
    peerSays(QStringLiteral("ended"));
}

// A console peer, and what it has said.
struct RefusedStation {
    explicit RefusedStation(const QString& home, const QStringList& args)
    {
        const QByteArray before = qgetenv("QORV_HOME");
        qputenv("QORV_HOME", QFile::encodeName(home));
        startPeer(process, RefusedConsolePeer, QStringLiteral("console"), args);
        qputenv("QORV_HOME", before);
    }

    ~RefusedStation()
    {
        if (process.state() != QProcess::NotRunning) {
            process.write("quit\n");
            process.closeWriteChannel();
            process.waitForFinished(-1);
        }
    }

    // Waits for a line beginning with `start`; the line, or empty when the
    // peer ended first.
    QString waitFor(const QString& start)
    {
        for (;;) {
            for (qsizetype eol; (eol = pending.indexOf('\n')) >= 0;) {
                const QString line = QString::fromUtf8(pending.left(eol));
                pending.remove(0, eol + 1);
                if (line.startsWith(QLatin1String("told ")))
                    told << line.mid(5);
                if (line.startsWith(QLatin1String("closed ")))
                    closed << line.mid(7);
                if (line.startsWith(start))
                    return line;
            }
            if (!process.waitForReadyRead(-1))
                return {};
            pending += process.readAllStandardOutput();
        }
    }

    // One service tick; its service state and its notes kept apart.
    std::pair<int, int> tick()
    {
        process.write("tick\n");
        process.waitForBytesWritten(-1);
        const QString line = waitFor(QStringLiteral("state "));
        return {line.section(QLatin1Char(' '), 1, 1).toInt(), line.section(QLatin1Char(' '), 3, 3).toInt()};
    }

    QProcess process;
    QByteArray pending;
    QStringList told, closed;
};

// A small file system of its own for the load folder, in a mount namespace
// of this test program (its children share it): what a full disk does,
// with no other program's disk touched.
class SmallDisk {
public:
    explicit SmallDisk(const QString& at)
        : m_at(QFile::encodeName(at))
    {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            m_why = QStringLiteral("no mount namespace here: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        if (::mount("tmpfs", m_at.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m,mode=0755") != 0) {
            m_why = QStringLiteral("no small file system here: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_mounted = true;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_at.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    QString why() const { return m_why; }

    // Writes `path` until the file system has no room left.
    static bool fill(const QString& path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'x');
        for (const qsizetype size : {qsizetype(4096), qsizetype(1)})
            while (::write(fd, block.constData(), size_t(size)) > 0) {}
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }

private:
    QByteArray m_at;
    bool m_mounted = false;
    QString m_why;
};

int loadsStoredIn(const QString& database)
{
    int n = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("journal-refused"));
        db.setDatabaseName(database);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT COUNT(*) FROM Recarga")) && q.next())
                n = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("journal-refused"));
    return n;
}

TEST(ConsoleJournalRefused, AFileItsConsoleCannotRecordIsHeldUntilItCanAndFilledOnce)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The one database, made as an installation would ship it.
    const QString dbHome = root.filePath(QStringLiteral("db"));
    QDir().mkpath(dbHome);
    {
        const QByteArray before = qgetenv("QORV_HOME");
        qputenv("QORV_HOME", QFile::encodeName(dbHome));
        setExecutableNameOverride(QStringLiteral("Qorv"));
        {
            TDM dm;
            ASSERT_EQ(dm.Open(), OpenStatus::Opened);
        }
        setExecutableNameOverride(QString());
        qputenv("QORV_HOME", before);
    }
    const QString database = QDir(dbHome).filePath(QStringLiteral("data.dat"));
    // Each case's file holds blisters of the week of their own numbers: the
    // case before stored the same patients' week in the one database.
    const auto twoPatientsOf = [](int run) {
        return r1(QStringLiteral("P1"), QStringLiteral("UNO"), QString::number(run * 10 + 1))
            + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1, 5})
            + r1(QStringLiteral("P2"), QStringLiteral("DOS"), QString::number(run * 10 + 2))
            + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {2, 6});
    };

    struct Case {
        const char* name;
        bool smallDisk; // the load folder on a file system filled before the first tick
        const char* mode; // the first console's
        int filledHeld; // blisters the first console fills before it holds the file
        const char* reason; // what the operator is told of the folder
    };
    const Case cases[] = {
        {"a full disk", true, "plain", 0, "NO QUEDA ESPACIO EN EL DISCO"},
        {"no right to write from the machine's close on", false, "revoke-at-close", 1, "NO HAY PERMISO"},
    };
    std::unique_ptr<SmallDisk> disk;
    QString skipped;
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString base = root.filePath(QStringLiteral("case%1").arg(++run));
        ASSERT_TRUE(QDir().mkpath(base));
        if (c.smallDisk) {
            disk = std::make_unique<SmallDisk>(base);
            if (!disk->mounted()) {
                skipped = disk->why();
                continue;
            }
        }
        const QString in = QDir(base).filePath(QStringLiteral("IN"));
        ASSERT_TRUE(QDir().mkpath(in));
        {
            QFile f(QDir(in).filePath(QStringLiteral("X.Qorv")));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(twoPatientsOf(run));
        }
        const int storedBefore = loadsStoredIn(database);
        const QString filler = QDir(base).filePath(QStringLiteral("filler"));
        if (c.smallDisk)
            ASSERT_TRUE(SmallDisk::fill(filler));

        const QString homeA = root.filePath(QStringLiteral("a%1").arg(run));
        const QString homeB = root.filePath(QStringLiteral("b%1").arg(run));
        QDir().mkpath(homeA);
        QDir().mkpath(homeB);
        RefusedStation a(homeA, {in, database, QString::fromLatin1(c.mode)});
        ASSERT_FALSE(a.waitFor(QStringLiteral("ready")).isEmpty());
        const auto [stateA, notesA] = a.tick();
        EXPECT_EQ(int(a.closed.size()), c.filledHeld) << "a blister went to the machine with nothing recorded of it";
        EXPECT_EQ(stateA, 1) << "the service stopped: " << a.told.join('|').toStdString();
        EXPECT_EQ(notesA, c.filledHeld) << "the note of a filled blister went before anything recorded it";
        const QString held = whereTheFileLies(in, QStringLiteral("X.Qorv"));
        EXPECT_NE(held, in) << "back in the load folder for another console to fill";
        EXPECT_FALSE(held.isEmpty());
        ASSERT_EQ(a.told.size(), 1) << a.told.join('|').toStdString();
        EXPECT_TRUE(a.told.first().contains(QDir::toNativeSeparators(held))) << a.told.first().toStdString();
        EXPECT_TRUE(a.told.first().contains(QLatin1String(c.reason))) << a.told.first().toStdString();

        // Another workstation's console meanwhile: nothing of the file.
        {
            RefusedStation b(homeB, {in, database, QStringLiteral("plain")});
            ASSERT_FALSE(b.waitFor(QStringLiteral("ready")).isEmpty());
            b.tick();
            EXPECT_TRUE(b.closed.isEmpty()) << b.closed.join(',').toStdString();
        }
        // Ticks of its own while nothing changed: told once, still held.
        EXPECT_EQ(a.tick().first, 1);
        EXPECT_EQ(a.told.size(), 1) << a.told.join('|').toStdString();

        // Room (or the right) again: it goes on by itself.
        if (c.smallDisk) {
            ASSERT_TRUE(QFile::remove(filler));
        } else {
            for (const QString& claim : heldClaimFolders(in)) {
                ASSERT_EQ(::chmod(QFile::encodeName(claim).constData(), 0755), 0);
                for (const QString& journal :
                     QDir(claim).entryList({QStringLiteral("*.loaded")}, QDir::Files | QDir::Hidden))
                    ASSERT_EQ(::chmod(QFile::encodeName(QDir(claim).filePath(journal)).constData(), 0644), 0);
            }
        }
        std::pair<int, int> last{0, 0};
        for (int tick = 0; tick < 4 && !whereTheFileLies(in, QStringLiteral("X.Qorv")).isEmpty(); ++tick)
            last = a.tick();
        EXPECT_TRUE(whereTheFileLies(in, QStringLiteral("X.Qorv")).isEmpty())
            << "not filled whole once it could be written";
        EXPECT_EQ(last.first, 1);
        EXPECT_EQ(last.second, 0) << "a note left though its blister is recorded";
        {
            RefusedStation b(homeB, {in, database, QStringLiteral("plain")});
            ASSERT_FALSE(b.waitFor(QStringLiteral("ready")).isEmpty());
            b.tick();
            EXPECT_TRUE(b.closed.isEmpty()) << "filled again: " << b.closed.join(',').toStdString();
        }
        QStringList closed = a.closed;
        closed.sort();
        EXPECT_EQ(closed, (QStringList{QStringLiteral("P1"), QStringLiteral("P2")})) << "not each filled once";
        EXPECT_EQ(loadsStoredIn(database) - storedBefore, 2);
        a.process.write("quit\n");
        a.process.closeWriteChannel();
        EXPECT_FALSE(a.waitFor(QStringLiteral("ended")).isEmpty());
        a.process.waitForFinished(-1);
        if (c.smallDisk)
            disk.reset();
    }
    if (!skipped.isEmpty())
        GTEST_SKIP() << skipped.toStdString();
}

} // namespace
} // namespace qorv::test
