// One load folder and one program folder shared with other programs, tried
// with real second programs: a file started by hand is taken from the other
// consoles, a blister closed by the machine survives a stop, links planted
// in the folders reach nothing outside them, a give-back never leaves a file
// under two names, and a folder the console cannot write is said so.
#include "ConsoleTestSupport.h"

#include "base/FileHold.h"
#include "base/SharedFile.h"
#include "base/db/Database.h"
#include "base/db/DatabaseUsers.h"
#include "loading/console/ConsoleFileMemory.h"
#include "loading/shared/ClosedBlisterNote.h"
#include "loading/shared/LoadFileAside.h"
#include "loading/shared/LoadFileClaim.h"
#include "loading/shared/LoadPeriodStore.h"
#include "loading/shared/ResultsJournal.h"
#include "support/PeerProcess.h"
#include "support/PlantedFifo.h"
#include "support/StopAtUnlink.h"
#include "support/TempProgramFolder.h"
#include "support/TraceSelf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qorv::test {
namespace {

const QString SharedPeer = QStringLiteral("ConsoleSharedFolderPeer.Run");
const QString HolderPeer = QStringLiteral("LoadFileClaimPeer.Run");

QStringList qorvFilesIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.Qorv")}, QDir::Files | QDir::System, QDir::Name);
}

QStringList claimFoldersIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".qorv-claim.*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

QByteArray patientLoad(const QString& ref, const QString& name, const QString& blister, const QString& selection = {})
{
    return r1(ref, name, blister)
        + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1, 5}, {}, selection);
}

// Waits until the started peer said `line` on its output; false when it
// ended first. What it said is kept in `said`.
bool waitPeerSaid(QProcess& p, const QByteArray& line, QByteArray* said)
{
    while (!said->contains(line + '\n')) {
        if (!p.waitForReadyRead(-1))
            return false;
        *said += p.readAllStandardOutput();
    }
    return true;
}

int modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// This process meets file permissions as any user does, even as root.
void dropFilePermissionBypass()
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

// A console of the load-file edition on the program folder QORV_HOME names,
// with its own simulated machine: what a second workstation or a restarted
// program runs.
struct LiveConsole {
    explicit LiveConsole(const QString& loadFolder)
    {
        setExecutableNameOverride(QStringLiteral("Qorv"));
        dm = std::make_unique<TDM>();
        dm->setErrorDialog([this](const QString& text) { errors << text; });
        opened = dm->Open() == OpenStatus::Opened;
        setExecutableNameOverride(QStringLiteral("Qorv_Dosarion"));
        writeConsoleTestIni(loadFolder, QDir(programFolder()).filePath(QStringLiteral("OUT")));
        sim = consoleTestMachine();
        tcp = std::make_unique<TDispenserTCP>(sim->loopbackConfig());
        connected = linkUp(*sim, *tcp);
        const QString pdfFolder = QDir(programFolder()).filePath(QStringLiteral("pdf"));
        QDir().mkpath(pdfFolder);
        pdf = std::make_unique<labels::PdfOutput>(pdfFolder);
        console = std::make_unique<LoadFileConsole>();
        console->setMachine(tcp.get());
        console->setDataModule(dm.get());
        console->setLabelOutput(pdf.get());
        console->chargeGapMs = 1;
        console->fileSettleMs = 0; // each file is written whole before a tick looks
        console->hooks.showError = [this](const QString& t) { errors << t; };
        console->hooks.showWarning = [this](const QString& t) { warnings << t; };
        console->show();
    }

    ~LiveConsole()
    {
        console.reset();
        tcp.reset();
        sim.reset();
        dm.reset();
        setExecutableNameOverride(QString());
    }

    int loadsStored() const { return dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Recarga")).toInt(); }

    // Ticks until nothing of the folder is left to take.
    void serve()
    {
        console->TCargaAutoTimer();
        waitUntil([&] { return !console->runActive(); });
    }

    std::unique_ptr<TDM> dm;
    std::unique_ptr<SimulatedDispenser> sim;
    std::unique_ptr<TDispenserTCP> tcp;
    std::unique_ptr<labels::PdfOutput> pdf;
    std::unique_ptr<LoadFileConsole> console;
    QStringList errors, warnings;
    bool opened = false;
    bool connected = false;
};

// The second programs.
TEST(ConsoleSharedFolderPeer, Run)
{
    const QString role = peerRole();
    if (role.isEmpty())
        GTEST_SKIP() << "run by the two-program tests only";
    const QStringList args = peerArguments();
    if (role == QLatin1String("take-all")) {
        // A console's claims on the folder: what it could take, given back.
        std::printf("claim %s\n", qPrintable(LoadFileClaims::claimFolderName()));
        peerReadyThenWait();
        LoadFileClaims claims(args.value(0));
        for (const QString& name : qorvFilesIn(args.value(0))) {
            QString why;
            if (claims.take(name, &why)) {
                std::printf("took %s\n", qPrintable(name));
                claims.giveBack(name);
            } else if (!why.isEmpty()) {
                std::printf("refused %s: %s\n", qPrintable(name), qPrintable(why));
            }
        }
    } else if (role == QLatin1String("take-back")) {
        std::printf("given back %s\n", qPrintable(LoadFileClaims::takeBackAbandoned(args.value(0)).join(',')));
    } else if (role == QLatin1String("mark")) {
        peerReadyThenWait();
        std::printf("marked %d\n", int(markDatabaseUse(args.value(0))));
        forgetDatabaseUse(args.value(0));
    } else if (role == QLatin1String("give-back-stopped")) {
        LoadFileClaims claims(args.value(0));
        ASSERT_TRUE(claims.take(args.value(1)));
        if (!killAtUnlink()) {
            std::printf("no filter\n");
            std::fflush(stdout);
            ::_exit(0);
        }
        claims.giveBack(args.value(1));
        // Nothing more of this program runs: the give-back is all it did.
        std::fflush(stdout);
        ::_exit(0);
    } else if (role == QLatin1String("console-stops-at-close")) {
        LiveConsole live(args.value(0));
        ASSERT_TRUE(live.opened && live.connected) << live.errors.join('|').toStdString();
        // The machine closed the blister; the program is asked for nothing
        // more than the humidity and temperature, and stops there.
        SimulatedDispenser* machine = live.sim.get();
        live.sim->onHTRequest = [machine] {
            if (!machine->closedBlisters().empty())
                ::raise(SIGKILL);
        };
        live.serve();
        std::printf("not stopped\n");
    } else if (role == QLatin1String("console-stops-at-rename")) {
        // The pharmacy knows P1 under a shorter name than the file gives:
        // the store renames the record, and the program stops (killed) the
        // moment the operator is told so, however it is told.
        LiveConsole live(args.value(0));
        ASSERT_TRUE(live.opened && live.connected) << live.errors.join('|').toStdString();
        insertRow(live.dm->mainDb(), DatabaseKind::Main, QStringLiteral("Paciente"),
                  {{QStringLiteral("RefPaciente"), QStringLiteral("P1")},
                   {QStringLiteral("Nombre"), QStringLiteral("ANA GARCIA LOPEZ")},
                   {QStringLiteral("DNI"), QStringLiteral("11111111H")},
                   {QStringLiteral("Iactivo"), 1}});
        const auto stopWhenRenamed = [](const QString& t) {
            if (t.contains(QStringLiteral("ANA GARCIA LOPEZ' -> 'ANA GARCIA LOPEZ DE LA FUENTE'")))
                ::raise(SIGKILL);
        };
        live.console->hooks.showWarning = stopWhenRenamed;
        live.console->hooks.showError = stopWhenRenamed;
        live.console->hooks.showNotice = [stopWhenRenamed](const ConsoleNotice& n) { stopWhenRenamed(n.text); };
        live.serve();
        std::printf("not stopped\n");
    } else if (role == QLatin1String("console-stops-at-third-close")) {
        LiveConsole live(args.value(0));
        ASSERT_TRUE(live.opened && live.connected) << live.errors.join('|').toStdString();
        // Two blisters filled and saved whole; the third closed by the
        // machine, and the program stops there.
        SimulatedDispenser* machine = live.sim.get();
        live.sim->onHTRequest = [machine] {
            if (machine->closedBlisters().size() == 3)
                ::raise(SIGKILL);
        };
        live.serve();
        std::printf("not stopped\n");
    } else if (role == QLatin1String("cancel-then-close")) {
        // The machine reports a cancel of the first blister, confirms the
        // console's CANCEL, and after it closes that blister all the same:
        // it filled it. With `args[1]` "word" the close waits for a line on
        // the input; otherwise the program is stopped (killed) as soon as
        // the operator is told of the close.
        LiveConsole live(args.value(0));
        ASSERT_TRUE(live.opened && live.connected) << live.errors.join('|').toStdString();
        const bool onWord = args.value(1) == QLatin1String("word");
        SimulatedDispenser* machine = live.sim.get();
        machine->reportEachPill = true;
        machine->zeroAfterCancel = true;
        bool cancelled = false;
        machine->beforePill = [machine, &cancelled](int, int) {
            if (!cancelled) {
                cancelled = true;
                machine->cancelFilling();
            }
        };
        const auto told = [&live] {
            return (live.errors + live.warnings).join('|').contains(QStringLiteral("DESPUES DE CANCELARLO"));
        };
        if (!onWord) {
            const auto stopWhenTold = [told](const QString&) {
                if (told())
                    ::raise(SIGKILL);
            };
            live.console->hooks.showWarning = [&live, stopWhenTold](const QString& t) {
                live.warnings << t;
                stopWhenTold(t);
            };
            live.console->hooks.showError = [&live, stopWhenTold](const QString& t) {
                live.errors << t;
                stopWhenTold(t);
            };
        }
        live.serve();
        ASSERT_TRUE(cancelled);
        ASSERT_TRUE(waitUntil(
            [&] { return !live.console->runActive() && live.console->serviceState() == ServiceState::Stopped; }));
        machine->beforePill = nullptr;
        std::printf("cancelled\n");
        std::fflush(stdout);
        if (onWord) {
            std::string line;
            std::getline(std::cin, line);
        }
        machine->sendMessage(QStringLiteral("close;0;|")); // P1: no whole number
        ASSERT_TRUE(waitUntil(told)) << (live.errors + live.warnings).join('|').toStdString();
        for (const QString& t : live.errors + live.warnings)
            std::printf("told %s\n", qPrintable(t));
        std::printf("stored %d\n", live.loadsStored());
    } else if (role == QLatin1String("claim-folder-mounted")) {
        // Run in a mount space of its own: the claim folder of a console
        // that died is a file system of its own (a mount), holding a file
        // whose journal says its first blister went to the machine.
        const QString in = args.value(0);
        const QString claim = QDir(in).filePath(QStringLiteral(".qorv-claim.deadhost.4242.x"));
        ASSERT_TRUE(QDir().mkpath(claim));
        if (::mount("none", QFile::encodeName(claim).constData(), "tmpfs", 0, nullptr) != 0) {
            std::printf("no mount: %s\n", std::strerror(errno));
            return;
        }
        const QString taken = QDir(claim).filePath(QStringLiteral("X.Qorv"));
        writeBytes(taken,
                   patientLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("6001"))
                       + patientLoad(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("6002"))
                       + patientLoad(QStringLiteral("P3"), QStringLiteral("TRES"), QStringLiteral("6003")));
        ResultsJournal::noteStarted(
            taken, {1, QStringLiteral("P1"), QStringLiteral("P1 UNO"), QStringLiteral("ENALAPRIL"), 0, false, false});
        ResultsJournal::noteSent(taken, 1);
        writeBytes(QDir(claim).filePath(QStringLiteral(".holder")), QByteArray());
        LiveConsole live(in);
        ASSERT_TRUE(live.opened && live.connected) << live.errors.join('|').toStdString();
        for (int tick = 0; tick < 3; ++tick)
            live.serve();
        for (const QString& e : live.errors)
            std::printf("error %s\n", qPrintable(e));
        for (const auto& closed : live.sim->closedBlisters())
            std::printf("filled %s\n", qPrintable(closed.patientId));
        std::printf("left in the claim folder %d\n", int(qorvFilesIn(claim).size()));
        std::printf("stored %d\n", live.loadsStored());
    } else if (role == QLatin1String("console-without-bypass")) {
        // A console that meets file modes as any other user's does.
        dropFilePermissionBypass();
        LiveConsole live(args.value(0));
        ASSERT_TRUE(live.opened && live.connected) << live.errors.join('|').toStdString();
        for (int tick = 0; tick < 3; ++tick)
            live.serve();
        for (const QString& e : live.errors)
            std::printf("error %s\n", qPrintable(e));
        std::printf("stored %d\n", live.loadsStored());
    } else if (role == QLatin1String("umask-077-leaves")) {
        // What a console run with a narrow umask leaves beside a file it
        // took: its claim, the file's journal and mark, a blister's note.
        ::umask(077);
        LoadFileClaims claims(args.value(0));
        const std::optional<QString> taken = claims.take(args.value(1));
        ASSERT_TRUE(taken);
        ResultsJournal::append(*taken, {1, QStringLiteral("P1")});
        ClosedBlisterNote note;
        ASSERT_TRUE(note.open(*taken, 1, QStringLiteral("P1 UNO"), QStringLiteral("ENALAPRIL"), false));
        ASSERT_TRUE(LoadFileAside::set(*taken, ConsoleFileMemory::contentHash(*taken), QStringLiteral("DUDOSO")));
        LoadFileAside::Doubt doubt;
        doubt.name = QFileInfo(*taken).fileName();
        doubt.numCarga = 1;
        doubt.refPaciente = QStringLiteral("P1");
        doubt.patient = QStringLiteral("P1 UNO");
        ASSERT_TRUE(LoadFileAside::setDoubt(*taken, doubt));
        peerReadyThenWait();
    } else if (role == QLatin1String("slow-writer")) {
        // Writes the file in place a piece at a time, each when told.
        const int fd = ::open(QFile::encodeName(args.value(0)).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        for (int i = 1; i < args.size(); ++i) {
            const QByteArray piece = args.at(i).toLatin1();
            ASSERT_EQ(::write(fd, piece.constData(), size_t(piece.size())), ssize_t(piece.size()));
            std::printf("wrote %d\n", i);
            std::fflush(stdout);
            std::string line;
            std::getline(std::cin, line);
        }
        ::close(fd);
    } else if (role == QLatin1String("appender")) {
        // When told, adds a load at the end of the file (the load folder's
        // `args[1]`), wherever a console has taken it.
        peerReadyThenWait();
        QString path = QDir(args.value(0)).filePath(args.value(1));
        for (const QString& claim : claimFoldersIn(args.value(0)))
            if (QFileInfo::exists(QDir(args.value(0)).filePath(claim + QLatin1Char('/') + args.value(1))))
                path = QDir(args.value(0)).filePath(claim + QLatin1Char('/') + args.value(1));
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        const QByteArray piece = args.value(2).toLatin1();
        ASSERT_EQ(::write(fd, piece.constData(), size_t(piece.size())), ssize_t(piece.size()));
        ::close(fd);
        std::printf("appended\n");
        std::fflush(stdout);
        peerReadyThenWait();
    } else if (role == QLatin1String("killed-at-rename")) {
        // Stopped between writing the file beside its target and putting it
        // in place.
        if (!killAtRename()) {
            std::printf("no filter\n");
            return;
        }
        replaceSharedFile(args.value(0), QByteArray("half a write\n"));
        std::printf("not stopped\n");
    } else if (role == QLatin1String("holds")) {
        // A live writer's temporary file, held while it is written.
        const FileHold hold = FileHold::tryHold(args.value(0));
        ASSERT_TRUE(hold.held());
        peerReadyThenWait();
    } else if (role == QLatin1String("console-serves")) {
        // Another workstation's console serves the folder: what it filled,
        // what it told.
        LiveConsole live(args.value(0));
        ASSERT_TRUE(live.opened && live.connected) << live.errors.join('|').toStdString();
        for (int tick = 0; tick < 3; ++tick)
            live.serve();
        for (const auto& closed : live.sim->closedBlisters())
            std::printf("filled %s\n", qPrintable(closed.patientId));
        for (const QString& e : live.errors)
            std::printf("error %s\n", qPrintable(e));
        std::printf("stored %d\n", live.loadsStored());
    } else if (role == QLatin1String("console-unwritable")) {
        dropFilePermissionBypass();
        LiveConsole live(args.value(0));
        ASSERT_TRUE(live.opened && live.connected) << live.errors.join('|').toStdString();
        live.serve();
        for (const QString& e : live.errors)
            std::printf("error %s\n", qPrintable(e));
        std::printf("stored %d\n", live.loadsStored());
    }
}

class ConsoleSharedFolder : public ConsoleFixture {
protected:
    // The console works by hand: nothing is served by ticks.
    void byHand()
    {
        setIni("IRSERVICIO", QStringLiteral("0"));
        console->show();
        ASSERT_FALSE(console->serviceMode());
    }
};

TEST_F(ConsoleSharedFolder, AFileAnotherConsoleHoldsIsRefusedWhenStartedByHand)
{
    byHand();
    drop(QStringLiteral("A.Qorv"), patientLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1")));
    console->BuscarCargasDisponibles();
    ASSERT_EQ(console->loads().size(), 1);
    // Meanwhile another console's service took it.
    QProcess other;
    startPeer(other, HolderPeer, QStringLiteral("holder"), {inFolder(), QStringLiteral("A.Qorv")});
    ASSERT_TRUE(waitPeerReady(other));
    console->MenuIniciarClick();
    waitUntil([&] { return !console->runActive(); });
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0) << "filled while another console holds it";
    EXPECT_TRUE(sim->closedBlisters().empty());
    EXPECT_TRUE(errors.join('|').contains(QStringLiteral("OTRA CONSOLA"))) << errors.join('|').toStdString();
    EXPECT_TRUE(qorvFilesIn(inFolder()).isEmpty()) << "no copy of it made in the load folder";
    ASSERT_TRUE(finishPeer(other));
    EXPECT_EQ(qorvFilesIn(inFolder()), QStringList{QStringLiteral("A.Qorv")});
}

// A doubtful blister another console is answering (it holds its mark while
// its operator looks): an answer given for it from this console's load list
// is not taken, and this console's operator is told another console is
// answering it.
TEST_F(ConsoleSharedFolder, AListAnswerForADoubtAnotherConsoleHoldsSaysAnotherConsoleIsAnsweringIt)
{
    byHand();
    const QString file = drop(QStringLiteral("A.Qorv"),
                              patientLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
                                  + patientLoad(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2")));
    const LoadFileContent content = reread(file);
    LoadFileAside::Doubt d;
    d.name = QStringLiteral("A.Qorv");
    d.numCarga = 1;
    d.refPaciente = QStringLiteral("P1");
    d.fecIni = content.lines.first().SI_FECINI;
    d.fecFin = content.lines.first().SI_FECFIN;
    d.patient = QStringLiteral("P1 UNO");
    d.reason = QStringLiteral("BLISTER DUDOSO DE P1 UNO");
    ASSERT_TRUE(LoadFileAside::setDoubt(file, d));
    QProcess other;
    startPeer(other, SharedPeer, QStringLiteral("holds"), {LoadFileAside::doubtPath(file, d)});
    ASSERT_TRUE(waitPeerReady(other));
    console->BuscarCargasDisponibles();
    ASSERT_EQ(QFileInfo(console->currentFilePath()).fileName(), QStringLiteral("A.Qorv"))
        << errors.join('|').toStdString();
    int row = -1;
    for (int i = 0; i < console->loads().size(); ++i)
        if (console->loads().at(i).doubtful)
            row = i;
    ASSERT_GE(row, 0);
    errors.clear();
    warnings.clear();
    answers = {true};
    console->SettleDoubtfulLoadClick(row, true);
    const QString said = (errors + warnings).join('|');
    EXPECT_TRUE(said.contains(QStringLiteral("OTRA CONSOLA")))
        << "said: " << said.toStdString() << " asked: " << questions.join('|').toStdString();
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0);
    EXPECT_TRUE(QFileInfo::exists(LoadFileAside::doubtPath(file, d)));
    ASSERT_TRUE(finishPeer(other));
}

TEST_F(ConsoleSharedFolder, AFileStartedByHandIsNotTakenByAnotherConsoleWhileItIsFilled)
{
    byHand();
    drop(QStringLiteral("A.Qorv"),
         patientLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
             + patientLoad(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2")));
    console->BuscarCargasDisponibles();
    ASSERT_EQ(console->loads().size(), 2);
    QString otherSaw;
    bool otherRan = false;
    QObject::connect(console.get(), &LoadFileConsole::loadSaved, console.get(), [&](int numCarga, int) {
        if (numCarga == 1)
            otherRan = runPeer(SharedPeer, QStringLiteral("take-all"), {inFolder()}, &otherSaw);
    });
    console->MenuIniciarClick();
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("Recarga")) == 2 && !console->runActive(); }))
        << errors.join('|').toStdString();
    EXPECT_TRUE(otherRan) << otherSaw.toStdString();
    EXPECT_FALSE(otherSaw.contains(QStringLiteral("took"))) << otherSaw.toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    // Both blisters stored and marked: nothing is left for a next start.
    EXPECT_TRUE(QDir(ClosedBlisterNote::folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(ConsoleSharedFolder, ALoadDeletedByHandLeavesAFileAnotherConsoleHoldsAlone)
{
    byHand();
    const QByteArray bytes = patientLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
        + patientLoad(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2"));
    drop(QStringLiteral("A.Qorv"), bytes);
    console->BuscarCargasDisponibles();
    ASSERT_EQ(console->loads().size(), 2);
    QProcess other;
    startPeer(other, HolderPeer, QStringLiteral("holder"), {inFolder(), QStringLiteral("A.Qorv")});
    ASSERT_TRUE(waitPeerReady(other));
    answers = {true};
    console->BorrarCargaClick(1);
    EXPECT_TRUE(qorvFilesIn(inFolder()).isEmpty()) << "a second copy of the file made in the load folder";
    EXPECT_TRUE(errors.join('|').contains(QStringLiteral("OTRA CONSOLA"))) << errors.join('|').toStdString();
    ASSERT_TRUE(finishPeer(other));
    EXPECT_EQ(readFile(QDir(inFolder()).filePath(QStringLiteral("A.Qorv"))), bytes);

    // Held by nobody, the load goes and the file stays in the load folder.
    console->BuscarCargasDisponibles();
    answers = {true};
    console->BorrarCargaClick(1);
    EXPECT_EQ(reread(QDir(inFolder()).filePath(QStringLiteral("A.Qorv"))).loadCount, 1);
    EXPECT_TRUE(claimFoldersIn(inFolder()).isEmpty()
                || qorvFilesIn(QDir(inFolder()).filePath(claimFoldersIn(inFolder()).first())).isEmpty());
}

// The last load of a file deleted by hand removes the file, and its folder
// is synced after the removal: a power cut then cannot bring the deleted
// loads back for a console to fill.
TEST_F(ConsoleSharedFolder, AFileWhoseLastLoadIsDeletedIsGoneForGood)
{
    byHand();
    drop(QStringLiteral("A.Qorv"), patientLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1")));
    console->BuscarCargasDisponibles();
    ASSERT_EQ(console->loads().size(), 1);
    test::TraceSelf trace(QStringLiteral("unlink,unlinkat,openat,fsync,fdatasync"));
    if (const QString why = trace.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    answers = {true};
    console->BorrarCargaClick(0);
    const QString calls = trace.stop();
    EXPECT_TRUE(qorvFilesIn(inFolder()).isEmpty());
    // unlink(at) of the file, then its folder opened and synced.
    static const QRegularExpression removed(
        QStringLiteral("unlink(?:at)?\\((?:AT_FDCWD, )?\"([^\"]*)/A\\.Qorv\"(?:, 0)?\\) = 0"));
    const QRegularExpressionMatch m = removed.match(calls);
    ASSERT_TRUE(m.hasMatch()) << calls.toStdString();
    const QString after = calls.mid(m.capturedEnd());
    const QRegularExpression opened(QStringLiteral("openat\\(AT_FDCWD, \"") + QRegularExpression::escape(m.captured(1))
                                    + QStringLiteral("\", O_RDONLY[^)]*O_DIRECTORY[^)]*\\) = (\\d+)"));
    const QRegularExpressionMatch folder = opened.match(after);
    ASSERT_TRUE(folder.hasMatch()) << "the folder was not synced after the removal:\n" << after.toStdString();
    const QRegularExpression synced(QStringLiteral("fsync\\(") + folder.captured(1) + QStringLiteral("\\) += 0"));
    EXPECT_TRUE(synced.match(after.mid(folder.capturedEnd())).hasMatch()) << after.toStdString();
}

// The console stops (killed) the moment the machine has closed a blister:
// at its next start the blister is shown to the operator and the file is
// not offered for filling again; the file never says loaded what is not
// stored.
TEST(ConsoleClosedBlister, AConsoleStoppedAfterTheCloseShowsTheBlisterAtItsNextStart)
{
    TempProgramFolder home;
    const QString in = home.file(QStringLiteral("IN"));
    QDir().mkpath(in);
    writeBytes(QDir(in).filePath(QStringLiteral("A.Qorv")),
               patientLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1")));
    QString said;
    QProcess first;
    startPeer(first, SharedPeer, QStringLiteral("console-stops-at-close"), {in});
    first.closeWriteChannel();
    ASSERT_TRUE(first.waitForFinished(-1));
    said = QString::fromLocal8Bit(first.readAllStandardOutput() + first.readAllStandardError());
    ASSERT_EQ(first.exitStatus(), QProcess::CrashExit) << said.toStdString();

    LiveConsole next(in);
    ASSERT_TRUE(next.opened && next.connected);
    const QString shown = next.errors.join('|');
    const int stored = next.loadsStored();
    EXPECT_TRUE(stored == 1 || shown.contains(QStringLiteral("P1")))
        << "the closed blister is lost: " << shown.toStdString() << said.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("P1 UNO"))) << shown.toStdString();
    // Wherever the file is now, it does not say loaded a load not stored.
    QStringList files;
    for (const QString& name : qorvFilesIn(in))
        files << QDir(in).filePath(name);
    for (const QString& claim : claimFoldersIn(in))
        for (const QString& name : qorvFilesIn(QDir(in).filePath(claim)))
            files << QDir(in).filePath(claim + QLatin1Char('/') + name);
    ASSERT_EQ(files.size(), 1);
    LoadFileSettings s;
    s.folder = in;
    const LoadFileContent c = LeerFicheroCargas(files.first(), s);
    for (const PendingLoadLine& p : c.lines)
        EXPECT_TRUE(!p.ICarga || stored == 1) << "the file says loaded, and nothing is stored";
    // Not filled a second time before the operator has looked.
    next.serve();
    EXPECT_EQ(next.loadsStored(), stored);
    EXPECT_TRUE(next.sim->closedBlisters().empty());
}

// A console that died left its claim folder on a file system of its own (a
// mount), with a file whose first blister went to its machine: that blister
// is doubtful and told, and the file goes back to the load folder all the
// same (it cannot be renamed there: it is copied whole, then removed), its
// other loads filled.
TEST(ConsoleSharedFolderMount, AFileInADeadConsolesClaimFolderOnAnotherFileSystemGoesBackAndIsServed)
{
    TempProgramFolder home;
    const QString in = home.file(QStringLiteral("IN"));
    QDir().mkpath(in);
    QProcess peer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(PeerRoleVariable), QStringLiteral("claim-folder-mounted"));
    env.insert(QString::fromLatin1(PeerArgumentsVariable), in);
    peer.setProcessEnvironment(env);
    peer.start(QStringLiteral("unshare"),
               {QStringLiteral("--mount"), QCoreApplication::applicationFilePath(),
                QStringLiteral("--gtest_filter=") + SharedPeer});
    ASSERT_TRUE(peer.waitForStarted(-1));
    peer.closeWriteChannel();
    ASSERT_TRUE(peer.waitForFinished(-1));
    const QString said = QString::fromLocal8Bit(peer.readAllStandardOutput() + peer.readAllStandardError());
    if (peer.exitCode() != 0 && !said.contains(QStringLiteral("stored")))
        GTEST_SKIP() << "this system does not start a program in a mount space of its own: " << said.toStdString();
    if (said.contains(QStringLiteral("no mount")))
        GTEST_SKIP() << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("left in the claim folder 0"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("filled P2"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("filled P3"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("filled P1"))) << "filled again: " << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("stored 2"))) << said.toStdString();
    // The doubtful blister told, naming its patient; nothing in English.
    QStringList told;
    for (const QString& line : said.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("error ")))
            told << line;
    EXPECT_EQ(told.filter(QStringLiteral("P1 UNO")).size(), 1) << said.toStdString();
    EXPECT_TRUE(told.filter(QStringLiteral("cross-device")).isEmpty()) << said.toStdString();
    // Back in the load folder, P1 still to fill (doubtful), the others loaded.
    ASSERT_TRUE(QFileInfo::exists(QDir(in).filePath(QStringLiteral("X.Qorv")))) << said.toStdString();
    LoadFileSettings s;
    s.folder = in;
    for (const PendingLoadLine& p : LeerFicheroCargas(QDir(in).filePath(QStringLiteral("X.Qorv")), s).lines)
        EXPECT_EQ(p.ICarga, p.RefPaciente != QLatin1String("P1")) << p.RefPaciente.toStdString();
}

// A second workstation's console, with a program folder of its own: what
// one console leaves only in its own program folder it never sees.
void startOtherWorkstation(QProcess& p, const QString& home, const QString& role, const QStringList& args)
{
    const QByteArray before = qgetenv("QORV_HOME");
    qputenv("QORV_HOME", QFile::encodeName(home));
    startPeer(p, SharedPeer, role, args);
    qputenv("QORV_HOME", before);
}

// The patients whose blister the console's machine filled.
QStringList filledBy(const LiveConsole& console)
{
    QStringList out;
    for (const auto& closed : console.sim->closedBlisters())
        out << closed.patientId;
    return out;
}

// Wherever the load file named `name` is now (the load folder or a claim
// folder), whether its load of `ref` says loaded; nothing when the file is
// gone.
std::optional<bool> loadedIn(const QString& in, const QString& name, const QString& ref)
{
    QStringList where{QDir(in).filePath(name)};
    for (const QString& claim : claimFoldersIn(in))
        where << QDir(in).filePath(claim + QLatin1Char('/') + name);
    for (const QString& path : where) {
        if (!QFileInfo::exists(path))
            continue;
        LoadFileSettings s;
        s.folder = in;
        bool loaded = true;
        for (const PendingLoadLine& p : LeerFicheroCargas(path, s).lines)
            if (p.RefPaciente == ref)
                loaded = loaded && p.ICarga;
        return loaded;
    }
    return std::nullopt;
}

// The file names P1 "ANA GARCIA LOPEZ DE LA FUENTE", the pharmacy's record
// "ANA GARCIA LOPEZ": the store renames the record, and the console stops
// (killed) as its operator is told so. The console that serves the file
// next finds that blister stored and loaded, never doubtful: nothing is
// told of it, it is not filled again, and the rest of the file is.
TEST(ConsoleClosedBlister, AConsoleStoppedAsItTellsOfARenameLeavesTheBlisterLoadedNotDoubtful)
{
    TempProgramFolder home;
    const QString in = home.file(QStringLiteral("IN"));
    QDir().mkpath(in);
    writeBytes(QDir(in).filePath(QStringLiteral("A.Qorv")),
               patientLoad(QStringLiteral("P1"), QStringLiteral("ANA GARCIA LOPEZ DE LA FUENTE"), QStringLiteral("1"))
                   + patientLoad(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2")));
    QProcess first;
    startPeer(first, SharedPeer, QStringLiteral("console-stops-at-rename"), {in});
    first.closeWriteChannel();
    ASSERT_TRUE(first.waitForFinished(-1));
    const QString said = QString::fromLocal8Bit(first.readAllStandardOutput() + first.readAllStandardError());
    ASSERT_EQ(first.exitStatus(), QProcess::CrashExit) << said.toStdString();

    LiveConsole next(in);
    ASSERT_TRUE(next.opened && next.connected);
    ASSERT_EQ(next.loadsStored(), 1) << said.toStdString();
    next.serve();
    const QString told = (next.errors + next.warnings).join('|');
    EXPECT_FALSE(told.contains(QStringLiteral("ANA GARCIA"))) << "told as doubtful: " << told.toStdString();
    EXPECT_EQ(filledBy(next), QStringList{QStringLiteral("P2")}) << told.toStdString();
    EXPECT_EQ(next.loadsStored(), 2);
    // Loaded in its file, or the file is gone, loaded whole.
    const std::optional<bool> p1 = loadedIn(in, QStringLiteral("A.Qorv"), QStringLiteral("P1"));
    EXPECT_TRUE(!p1 || *p1) << "P1's blister is not loaded in its file: " << told.toStdString();
    EXPECT_EQ(next.dm->fgleerdato(QStringLiteral("SELECT Nombre FROM Paciente WHERE RefPaciente = 'P1'")).toString(),
              QStringLiteral("ANA GARCIA LOPEZ DE LA FUENTE"));
}

// A console that stopped after holding a load's week and before noting its
// START left the hold alone: nothing of that blister reached a machine, no
// journal or doubt speaks for it, and a console serving that file's load
// fills it once. A hold of another load, or of a console that still runs,
// keeps the week from it.
TEST(ConsoleWeekHold, AHoldAStoppedConsoleLeftBeforeItsStartIsTakenOverOnlyForItsOwnLoad)
{
    struct Case {
        const char* name;
        const char* fichero; // the hold's file
        int numCarga; // and load
        bool holderRuns;
        bool filled;
    };
    for (const Case& k : {Case{"its own load, holder gone", "A.Qorv", 1, false, true},
                          Case{"another file's load", "B.Qorv", 1, false, false},
                          Case{"another load of the file", "A.Qorv", 2, false, false},
                          Case{"its own load, holder running", "A.Qorv", 1, true, false}}) {
        SCOPED_TRACE(k.name);
        TempProgramFolder home;
        const QString in = home.file(QStringLiteral("IN"));
        QDir().mkpath(in);
        LiveConsole console(in);
        ASSERT_TRUE(console.opened && console.connected);
        // A console's hold on P1's week, by reference (the patient is new).
        insertRow(console.dm->mainDb(), DatabaseKind::Main, QStringLiteral("CargaEnCurso"),
                  {{QStringLiteral("RefPaciente"), QStringLiteral("P1")},
                   {QStringLiteral("FechaInicio"), QDate(2025, 6, 30)},
                   {QStringLiteral("FechaFin"), QDate(2025, 7, 6)},
                   {QStringLiteral("Toma"), 0},
                   {QStringLiteral("Puesto"), PuestoActual()},
                   {QStringLiteral("FechaComienzo"), QDateTime::currentDateTime()},
                   {QStringLiteral("Clave"), QStringLiteral("a-stopped-console")},
                   {QStringLiteral("Programa"), QStringLiteral("Qorv_Dosarion")},
                   // A process of this workstation that left no mark: gone.
                   {QStringLiteral("Marca"),
                    k.holderRuns ? databaseUseName() : hostNameForFileNames() + QStringLiteral(".999999999")},
                   {QStringLiteral("Consola"), 1},
                   {QStringLiteral("Fichero"), QString::fromLatin1(k.fichero)},
                   {QStringLiteral("NumCarga"), k.numCarga}});
        writeBytes(QDir(in).filePath(QStringLiteral("A.Qorv")),
                   patientLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1")));
        console.serve();
        const int filled = int(console.sim->closedBlisters().size());
        EXPECT_EQ(filled, k.filled ? 1 : 0) << (console.errors + console.warnings).join('|').toStdString();
        EXPECT_EQ(console.loadsStored(), k.filled ? 1 : 0);
        const int holds = console.dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM CargaEnCurso")).toInt();
        EXPECT_EQ(holds, k.filled ? 0 : 1) << "the hold a stopped console left goes only with its own load";
    }
}

// Workstation A's machine closes the blister it confirmed cancelled (it had
// filled it), and A stops (a power cut, a crash) as it tells its operator:
// the console of workstation B that takes the file back never fills that
// blister again; it fills the rest.
TEST(ConsoleCancelledBlister, AConsoleStoppedAsItTellsOfACloseAfterACancelLeavesThatBlisterNeverFilledAgain)
{
    TempProgramFolder home;
    QTemporaryDir otherHome;
    ASSERT_TRUE(otherHome.isValid());
    const QString in = home.file(QStringLiteral("IN"));
    QDir().mkpath(in);
    writeBytes(QDir(in).filePath(QStringLiteral("A.Qorv")),
               patientLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
                   + patientLoad(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2")));
    QProcess a;
    startOtherWorkstation(a, otherHome.path(), QStringLiteral("cancel-then-close"), {in});
    a.closeWriteChannel();
    ASSERT_TRUE(a.waitForFinished(-1));
    const QString said = QString::fromLocal8Bit(a.readAllStandardOutput() + a.readAllStandardError());
    ASSERT_EQ(a.exitStatus(), QProcess::CrashExit) << said.toStdString();
    ASSERT_TRUE(said.contains(QStringLiteral("cancelled"))) << said.toStdString();

    LiveConsole b(in);
    ASSERT_TRUE(b.opened && b.connected);
    b.serve();
    b.serve();
    EXPECT_EQ(filledBy(b), QStringList{QStringLiteral("P2")})
        << "filled again: " << (b.errors + b.warnings).join('|').toStdString();
    // Loaded in its file (gone, once loaded whole), or told as doubtful.
    const std::optional<bool> p1 = loadedIn(in, QStringLiteral("A.Qorv"), QStringLiteral("P1"));
    const bool toldOfIt = b.errors.join('|').contains(QStringLiteral("P1 UNO"));
    EXPECT_TRUE(!p1 || *p1 || toldOfIt) << "neither loaded nor doubtful: " << b.errors.join('|').toStdString();
}

// Workstation A's machine is told to cancel a blister and confirms it; the
// file goes back for the others. B serves it meanwhile and leaves that
// blister alone. Then A's machine closes it (it filled it): A stores it,
// marks it loaded in its file, and tells its operator the machine filled it.
TEST(ConsoleCancelledBlister, ABlisterCancelledAtAnotherConsoleIsNotFilledUntilItsMachineIsDoneWithIt)
{
    TempProgramFolder home;
    QTemporaryDir otherHome;
    ASSERT_TRUE(otherHome.isValid());
    const QString in = home.file(QStringLiteral("IN"));
    QDir().mkpath(in);
    writeBytes(QDir(in).filePath(QStringLiteral("A.Qorv")),
               patientLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
                   + patientLoad(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2")));
    QProcess a;
    startOtherWorkstation(a, otherHome.path(), QStringLiteral("cancel-then-close"), {in, QStringLiteral("word")});
    QByteArray said;
    ASSERT_TRUE(a.waitForStarted(-1));
    ASSERT_TRUE(waitPeerSaid(a, "cancelled", &said)) << said.toStdString() << a.readAllStandardError().toStdString();

    LiveConsole b(in);
    ASSERT_TRUE(b.opened && b.connected);
    b.serve();
    EXPECT_EQ(filledBy(b), QStringList{QStringLiteral("P2")})
        << "filled while its machine may still close it: " << (b.errors + b.warnings).join('|').toStdString();

    a.write("\n");
    a.closeWriteChannel();
    ASSERT_TRUE(a.waitForFinished(-1));
    said += a.readAllStandardOutput();
    const QString aSaid = QString::fromLocal8Bit(said + a.readAllStandardError());
    ASSERT_EQ(a.exitStatus(), QProcess::NormalExit) << aSaid.toStdString();
    EXPECT_TRUE(aSaid.contains(QStringLiteral("LO HA LLENADO"))) << aSaid.toStdString();
    EXPECT_FALSE(aSaid.contains(QStringLiteral("LO ESTA CARGANDO OTRA CONSOLA"))) << aSaid.toStdString();
    EXPECT_TRUE(aSaid.contains(QStringLiteral("stored 1"))) << aSaid.toStdString();

    b.serve();
    EXPECT_EQ(filledBy(b), QStringList{QStringLiteral("P2")});
    const std::optional<bool> p1 = loadedIn(in, QStringLiteral("A.Qorv"), QStringLiteral("P1"));
    EXPECT_TRUE(!p1 || *p1) << "the load A's machine filled still reads to be filled";
}

// The console stops (killed) after two blisters of a file were filled and
// stored, with a third on the machine: when the file goes back to the load
// folder it says both loaded, whatever it had written of them before the
// stop, and the third is left to the operator.
TEST(ConsoleClosedBlister, AConsoleStoppedAfterTwoBlistersKeepsBothInTheFile)
{
    TempProgramFolder home;
    const QString in = home.file(QStringLiteral("IN"));
    QDir().mkpath(in);
    writeBytes(QDir(in).filePath(QStringLiteral("A.Qorv")),
               patientLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
                   + patientLoad(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2"))
                   + patientLoad(QStringLiteral("P3"), QStringLiteral("TRES"), QStringLiteral("3"))
                   + patientLoad(QStringLiteral("P4"), QStringLiteral("CUATRO"), QStringLiteral("4")));
    QProcess first;
    startPeer(first, SharedPeer, QStringLiteral("console-stops-at-third-close"), {in});
    first.closeWriteChannel();
    ASSERT_TRUE(first.waitForFinished(-1));
    const QString said = QString::fromLocal8Bit(first.readAllStandardOutput() + first.readAllStandardError());
    ASSERT_EQ(first.exitStatus(), QProcess::CrashExit) << said.toStdString();

    LiveConsole next(in);
    ASSERT_TRUE(next.opened && next.connected);
    ASSERT_GE(next.loadsStored(), 2) << said.toStdString();
    // Back in the load folder, nowhere else, with nothing of the stop left
    // beside it.
    EXPECT_EQ(qorvFilesIn(in), QStringList{QStringLiteral("A.Qorv")});
    for (const QString& claim : claimFoldersIn(in))
        EXPECT_TRUE(QDir(QDir(in).filePath(claim))
                        .entryList(QDir::Files | QDir::Hidden)
                        .filter(QStringLiteral(".Qorv"))
                        .isEmpty())
            << claim.toStdString();
    EXPECT_TRUE(QDir(in).entryList({QStringLiteral("*.loaded")}, QDir::Files | QDir::Hidden).isEmpty());
    LoadFileSettings s;
    s.folder = in;
    const LoadFileContent c = LeerFicheroCargas(QDir(in).filePath(QStringLiteral("A.Qorv")), s);
    ASSERT_EQ(c.lines.size(), 4);
    for (const PendingLoadLine& p : c.lines) {
        SCOPED_TRACE(p.RefPaciente.toStdString());
        if (p.RefPaciente == QLatin1String("P1") || p.RefPaciente == QLatin1String("P2"))
            EXPECT_TRUE(p.ICarga) << "a filled and stored blister goes back as still to fill";
        else if (p.RefPaciente == QLatin1String("P4"))
            EXPECT_FALSE(p.ICarga);
        else
            EXPECT_TRUE(!p.ICarga || next.loadsStored() == 3) << "the file says loaded, and nothing is stored";
    }
    EXPECT_TRUE(next.errors.join('|').contains(QStringLiteral("P3 TRES"))) << next.errors.join('|').toStdString();
}

TEST(ConsoleSharedFolderLinks, ADatabaseMarkPlantedAsALinkTruncatesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString victim = dir.filePath(QStringLiteral("precious.dat"));
    writeBytes(victim, QByteArray(4096, 'x'));
    QProcess other;
    startPeer(other, SharedPeer, QStringLiteral("mark"), {dir.filePath(QStringLiteral("data.dat"))});
    ASSERT_TRUE(waitPeerReady(other));
    const QString planted = dir.filePath(
        QStringLiteral(".data.dat.%1.%2.inuse.new").arg(hostNameForFileNames()).arg(other.processId()));
    ASSERT_TRUE(QFile::link(victim, planted));
    ASSERT_TRUE(finishPeer(other));
    EXPECT_TRUE(QString::fromLocal8Bit(other.readAllStandardOutput()).contains(QStringLiteral("marked 1")));
    EXPECT_EQ(readFile(victim), QByteArray(4096, 'x'));
}

TEST(ConsoleSharedFolderLinks, AClaimFolderThatIsALinkMovesNothingOfTheLinkedFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("IN")), elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(in);
    QDir().mkpath(elsewhere);
    writeBytes(QDir(elsewhere).filePath(QStringLiteral("kept.Qorv")), "R1;\r\n");
    writeBytes(QDir(elsewhere).filePath(QStringLiteral("notes.txt")), "mine\r\n");
    writeBytes(QDir(in).filePath(QStringLiteral("A.Qorv")), "R1;\r\n");

    // Named like the claim folder of a console that died.
    ASSERT_TRUE(
        QFile::link(elsewhere, QDir(in).filePath(QStringLiteral(".qorv-claim.%1.1").arg(hostNameForFileNames()))));
    QString said;
    ASSERT_TRUE(runPeer(SharedPeer, QStringLiteral("take-back"), {in}, &said)) << said.toStdString();
    EXPECT_EQ(qorvFilesIn(elsewhere), QStringList{QStringLiteral("kept.Qorv")}) << said.toStdString();
    EXPECT_TRUE(QFile::exists(QDir(elsewhere).filePath(QStringLiteral("notes.txt"))));
    EXPECT_EQ(qorvFilesIn(in), QStringList{QStringLiteral("A.Qorv")});

    // Named like the claim folder the next console will use.
    QProcess other;
    startPeer(other, SharedPeer, QStringLiteral("take-all"), {in});
    QByteArray ready;
    ASSERT_TRUE(other.waitForStarted(-1));
    ASSERT_TRUE(waitPeerSaid(other, "ready", &ready)) << ready.toStdString();
    const QString claimName =
        QString::fromLocal8Bit(ready).section(QStringLiteral("claim "), 1).section(QLatin1Char('\n'), 0, 0);
    ASSERT_TRUE(claimName.startsWith(QStringLiteral(".qorv-claim."))) << ready.toStdString();
    ASSERT_TRUE(QFile::link(elsewhere, QDir(in).filePath(claimName)));
    ASSERT_TRUE(finishPeer(other));
    said = QString::fromLocal8Bit(ready + other.readAllStandardOutput());
    EXPECT_FALSE(said.contains(QStringLiteral("took"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("refused A.Qorv"))) << said.toStdString();
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("kept.Qorv"), QStringLiteral("notes.txt")}));
    EXPECT_EQ(qorvFilesIn(in), QStringList{QStringLiteral("A.Qorv")});
}

TEST_F(ConsoleSharedFolder, ALoadFileThatIsALinkIsRefusedAndItsTargetKept)
{
    const QString outside = folder.file(QStringLiteral("outside.Qorv"));
    const QByteArray bytes = patientLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"));
    writeBytes(outside, bytes);
    ASSERT_TRUE(QFile::link(outside, QDir(inFolder()).filePath(QStringLiteral("A.Qorv"))));
    console->TCargaAutoTimer();
    waitUntil([&] { return !console->runActive(); });
    EXPECT_EQ(readFile(outside), bytes);
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0);
    EXPECT_TRUE(errors.join('|').contains(QStringLiteral("ENLACE"))) << errors.join('|').toStdString();
}

TEST(ConsoleSharedFolderGiveBack, AConsoleStoppedInItsGiveBackLeavesTheFileUnderOneName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeBytes(dir.filePath(QStringLiteral("A.Qorv")), "R1;\r\n");
    QString said;
    runPeer(SharedPeer, QStringLiteral("give-back-stopped"), {dir.path(), QStringLiteral("A.Qorv")}, &said);
    if (said.contains(QStringLiteral("no filter")))
        GTEST_SKIP() << "this system cannot stop a program at its unlink";
    QStringList names;
    for (const QString& name : qorvFilesIn(dir.path()))
        names << name;
    for (const QString& claim : claimFoldersIn(dir.path()))
        for (const QString& name : qorvFilesIn(dir.filePath(claim)))
            names << claim + QLatin1Char('/') + name;
    EXPECT_EQ(names, QStringList{QStringLiteral("A.Qorv")}) << said.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral("A.Qorv"))).constData(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
}

TEST(ConsoleSharedFolderAccess, ALoadFolderTheConsoleCannotWriteIsSaidSo)
{
    TempProgramFolder home;
    const QString in = home.file(QStringLiteral("IN"));
    QDir().mkpath(in);
    writeBytes(QDir(in).filePath(QStringLiteral("A.Qorv")),
               patientLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1")));
    ASSERT_TRUE(QFile::setPermissions(in,
                                      QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                          | QFile::ReadOther | QFile::ExeOther));
    QString said;
    const bool ran = runPeer(SharedPeer, QStringLiteral("console-unwritable"), {in}, &said);
    QFile::setPermissions(in, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(ran) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("stored 0"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("error NO SE PUEDE TOMAR EL FICHERO DE CARGAS A.Qorv")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QDir::toNativeSeparators(in))) << said.toStdString();
}

// Two files of one patient's week: another console filled and stored the
// first (two blisters of the week, its own, both filled); this console
// holds the second's load of that week back as a doubt naming the newest
// stored load, sends nothing of it, and fills the file's other patient.
// "Filled" says it is that load: marked loaded, nothing stored again.
// "Not filled" says it is another blister: the answer stands beside the
// file, so the other console fills it; a load stored for the week after the
// answer asks again. A load the files number as another blister of the week
// is filled without a word. Blister numbers are compared as numbers.
TEST_F(ConsoleSharedFolder, ASecondFileOfAStoredWeekWaitsForTheOperatorsWord)
{
    enum class Word { None, Filled, NotFilled };
    struct Case {
        const char* name;
        QString blister; // the second file's for P1; the first file's is "120050"
        Word word;
        bool storedAfterTheAnswer; // a desk stores the week between the answer and the fill
        int p1Stored; // at the end
        bool byHand = false; // the second file started with INICIO, not by the service
    };
    const Case cases[] = {
        {"the same number written with zeros: the same load", QStringLiteral("00120050"), Word::Filled, false, 2},
        {"the same number: another blister", QStringLiteral("120050"), Word::NotFilled, false, 3},
        {"the same number, started by hand", QStringLiteral("120050"), Word::Filled, false, 2, true},
        {"no number: another blister, the week stored again meanwhile", QString(), Word::NotFilled, true, 4},
        {"another number", QStringLiteral("00120051"), Word::None, false, 3},
    };
    const auto p1Stored = [this] {
        return dm
            ->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Recarga r JOIN Paciente p ON p.idPaciente = "
                                        "r.idPaciente WHERE p.RefPaciente = 'P1'"))
            .toInt();
    };
    const auto newestOfP1 = [this] {
        return dm
            ->fgleerdato(QStringLiteral("SELECT MAX(r.idRecarga) FROM Recarga r JOIN Paciente p ON "
                                        "p.idPaciente = r.idPaciente WHERE p.RefPaciente = 'P1'"))
            .toInt();
    };
    const auto filledHere = [this](const char* ref) {
        const auto closed = sim->closedBlisters();
        return std::count_if(closed.begin(), closed.end(),
                             [&](const auto& b) { return b.patientId == QLatin1String(ref); });
    };
    const auto heldBack = [&](const QString& name) -> std::optional<LoadFileAside::Doubt> {
        const QList<LoadFileAside::Doubt> doubts = LoadFileAside::doubtsOf(inFolder(), name);
        if (doubts.size() != 1)
            return std::nullopt;
        return doubts.first();
    };
    const auto expectHeldBackNaming = [&](const LoadFileAside::Doubt& d, int stored, const QString& blister) {
        EXPECT_EQ(d.refPaciente, QStringLiteral("P1"));
        EXPECT_TRUE(d.reason.startsWith(QStringLiteral("LA CARGA 1 DE P1 UNO (30/06/2025 - 06/07/2025) YA CARGADA: EL "
                                                       "PACIENTE TIENE GUARDADA LA CARGA %1 (BLISTER %2, ")
                                            .arg(stored)
                                            .arg(blister)))
            << d.reason.toStdString();
        EXPECT_TRUE(d.reason.contains(QStringLiteral("DEL 30/06/2025 AL 06/07/2025, GUARDADA EL ")))
            << d.reason.toStdString();
    };
    int run = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ++run;
        runQuery(dm->mainDb(), QStringLiteral("DELETE FROM RecargaLinea"));
        runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Recarga"));
        errors.clear();
        const long filledBefore = filledHere("P1");
        // The first file, at the other console: P1's week twice, both its
        // own blisters of the week.
        const QString first = QStringLiteral("A%1.Qorv").arg(run);
        drop(first,
             patientLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("120050"))
                 + patientLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("120050")));
        QString said;
        ASSERT_TRUE(runPeer(SharedPeer, QStringLiteral("console-serves"), {inFolder()}, &said)) << said.toStdString();
        ASSERT_EQ(said.count(QStringLiteral("filled P1")), 2) << said.toStdString();
        ASSERT_EQ(p1Stored(), 2) << said.toStdString();
        ASSERT_FALSE(QFileInfo::exists(QDir(inFolder()).filePath(first))) << said.toStdString();

        // The second file, here.
        const QString second = QStringLiteral("B%1.Qorv").arg(run);
        const QString file = drop(second,
                                  patientLoad(QStringLiteral("P1"), QStringLiteral("UNO"), k.blister)
                                      + patientLoad(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2")));
        if (k.byHand) {
            byHand();
            console->BuscarCargasDisponibles();
            ASSERT_EQ(QFileInfo(console->currentFilePath()).fileName(), second);
            console->MenuIniciarClick();
            ASSERT_TRUE(waitUntil([&] { return filledHere("P2") == run && !console->runActive(); }))
                << errors.join('|').toStdString();
            // The other console serves the folder by the same settings.
            setIni("IRSERVICIO", QStringLiteral("1"));
            console->show();
        } else {
            ASSERT_TRUE(serveUntil([&] { return filledHere("P2") == run; })) << errors.join('|').toStdString();
        }
        if (k.word == Word::None) {
            ASSERT_TRUE(serveUntil([&] { return !QFileInfo::exists(file); })) << errors.join('|').toStdString();
            EXPECT_EQ(filledHere("P1") - filledBefore, 1);
            EXPECT_EQ(p1Stored(), k.p1Stored);
            EXPECT_FALSE(heldBack(second));
            continue;
        }
        // Held back, nothing of it sent; the service goes on.
        const std::optional<LoadFileAside::Doubt> d = heldBack(second);
        ASSERT_TRUE(d) << errors.join('|').toStdString();
        expectHeldBackNaming(*d, newestOfP1(), QStringLiteral("120050"));
        EXPECT_EQ(filledHere("P1"), filledBefore);
        EXPECT_EQ(p1Stored(), 2);
        EXPECT_TRUE(QFileInfo::exists(file));
        EXPECT_EQ(console->serviceState(), ServiceState::Waiting) << errors.join('|').toStdString();
        const int linesBefore = count(QStringLiteral("RecargaLinea"));

        ASSERT_TRUE(console->settleDoubt(d->path, k.word == Word::Filled)) << errors.join('|').toStdString();
        if (k.word == Word::Filled) {
            EXPECT_FALSE(QFileInfo::exists(file)) << "not marked loaded: " << errors.join('|').toStdString();
            EXPECT_EQ(p1Stored(), k.p1Stored);
            EXPECT_EQ(count(QStringLiteral("RecargaLinea")), linesBefore) << "stored twice";
            EXPECT_EQ(filledHere("P1"), filledBefore);
            continue;
        }
        EXPECT_FALSE(heldBack(second)) << "still held back once answered";
        if (k.storedAfterTheAnswer) {
            // A desk stores the week meanwhile: asked again, naming it.
            runQuery(dm->mainDb(),
                     QStringLiteral("INSERT INTO Recarga (idPaciente, refRecarga, FechaInicio, FechaFin, "
                                    "FechaRealizado) SELECT idPaciente, refRecarga + 1, FechaInicio, FechaFin, "
                                    "FechaRealizado FROM Recarga WHERE idRecarga = :id"),
                     {{QStringLiteral("id"), newestOfP1()}});
            ASSERT_TRUE(runPeer(SharedPeer, QStringLiteral("console-serves"), {inFolder()}, &said))
                << said.toStdString();
            EXPECT_EQ(said.count(QStringLiteral("filled P1")), 0) << said.toStdString();
            const std::optional<LoadFileAside::Doubt> again = heldBack(second);
            ASSERT_TRUE(again) << said.toStdString();
            // The desk's load has no blister number.
            expectHeldBackNaming(*again, newestOfP1(), QStringLiteral("-"));
            ASSERT_TRUE(console->settleDoubt(again->path, false)) << errors.join('|').toStdString();
        }
        // Filled at the other console, by the answer given here.
        ASSERT_TRUE(runPeer(SharedPeer, QStringLiteral("console-serves"), {inFolder()}, &said)) << said.toStdString();
        EXPECT_EQ(said.count(QStringLiteral("filled P1")), 1) << said.toStdString();
        EXPECT_FALSE(QFileInfo::exists(file)) << said.toStdString();
        EXPECT_EQ(p1Stored(), k.p1Stored);
        EXPECT_EQ(filledHere("P1"), filledBefore);
    }
}

// A console of another user stopped with a file in its claim folder: this
// console may not move it back, and says so once, however many ticks find
// it, naming the folder and its owner; the file too where the folder may be
// read (one made under a umask that keeps others out cannot: what it holds
// is told all the same, never hidden without a word).
TEST(ConsoleSharedFolderAccess, AFileLeftInAnotherUsersClaimFolderIsToldOnce)
{
    struct Case {
        const char* name;
        mode_t mode;
        bool fileNamed;
    };
    const Case cases[] = {{"readable by every console", 0755, true}, {"readable by its user only", 0700, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempProgramFolder home;
        const QString in = home.file(QStringLiteral("IN"));
        const QString claim = QDir(in).filePath(QStringLiteral(".qorv-claim.%1.900001").arg(hostNameForFileNames()));
        QDir().mkpath(claim);
        writeBytes(QDir(claim).filePath(QStringLiteral("A.Qorv")),
                   patientLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1")));
        if (::chown(QFile::encodeName(claim).constData(), 4242, 4242) != 0)
            GTEST_SKIP() << "this user cannot give a folder to another user";
        ASSERT_EQ(::chmod(QFile::encodeName(claim).constData(), c.mode), 0);
        QString said;
        ASSERT_TRUE(runPeer(SharedPeer, QStringLiteral("console-without-bypass"), {in}, &said)) << said.toStdString();
        const QStringList told = said.split(QLatin1Char('\n')).filter(QDir::toNativeSeparators(claim));
        ASSERT_EQ(told.size(), 1) << said.toStdString();
        EXPECT_TRUE(told.first().startsWith(QLatin1String("error "))) << told.first().toStdString();
        EXPECT_TRUE(told.first().contains(QStringLiteral("4242"))) << told.first().toStdString();
        EXPECT_EQ(told.first().contains(QStringLiteral("A.Qorv")), c.fileNamed) << told.first().toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("stored 0"))) << said.toStdString();
    }
}

// A file kept with a load not to be filled is read again at every tick:
// its treatment log holds its results once, and is not written again when
// nothing of it changed.
TEST_F(ConsoleSharedFolder, AFileTakenAgainKeepsOneRecordInItsTreatmentLog)
{
    drop(QStringLiteral("A.Qorv"),
         patientLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
             + patientLoad(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2"), QStringLiteral("0")));
    const QString log = QDir(outFolder()).filePath(QStringLiteral("A.log"));
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("Recarga")) == 1 && !console->runActive(); }))
        << errors.join('|').toStdString();
    ino_t written = 0;
    for (int tick = 0; tick < 3; ++tick) {
        console->TCargaAutoTimer();
        waitUntil([&] { return !console->runActive(); });
        const QByteArray now = readFile(log);
        EXPECT_EQ(now.count("UNO"), 1) << "tick " << tick << ": " << now.toStdString();
        EXPECT_EQ(now.count("DOS"), 1) << "tick " << tick << ": " << now.toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(log).constData(), &st), 0);
        if (tick > 0)
            EXPECT_EQ(st.st_ino, written) << "rewritten with nothing changed at tick " << tick;
        written = st.st_ino;
    }
    // The console starts again and takes the file again.
    console = std::make_unique<LoadFileConsole>();
    console->setMachine(tcp.get());
    console->setDataModule(dm.get());
    console->setLabelOutput(pdf.get());
    console->fileSettleMs = 0; // each file is written whole before a tick looks
    console->hooks.showError = [this](const QString& t) { errors << t; };
    console->show();
    console->TCargaAutoTimer();
    waitUntil([&] { return !console->runActive(); });
    const QByteArray again = readFile(log);
    EXPECT_EQ(again.count("UNO"), 1) << again.toStdString();
    EXPECT_EQ(again.count("DOS"), 1) << again.toStdString();
    EXPECT_EQ(count(QStringLiteral("Recarga")), 1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
}

// A mark beside a load file that a console cannot read (no one may read it;
// another user's own; a doubtful blister's): the file is held back as if the
// mark were read, the operator is told once, naming the file and the mark,
// and the other files are served.
TEST(ConsoleSharedFolderAccess, AMarkTheConsoleCannotReadHoldsItsFileBackAndIsToldOnce)
{
    struct Case {
        const char* name;
        mode_t mode;
        bool anotherUsers;
        bool blisterMark;
    };
    const Case cases[] = {{"no one may read it", 0000, false, false},
                          {"another user's own", 0600, true, false},
                          {"a doubtful blister's, no one may read it", 0000, false, true},
                          {"a doubtful blister's, another user's own", 0600, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempProgramFolder home;
        const QString in = home.file(QStringLiteral("IN"));
        QDir().mkpath(in);
        const QString doubtful = QDir(in).filePath(QStringLiteral("A.Qorv"));
        const QByteArray bytes = patientLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"));
        writeBytes(doubtful, bytes);
        writeBytes(QDir(in).filePath(QStringLiteral("B.Qorv")),
                   patientLoad(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2")));
        QByteArray mark;
        if (c.blisterMark) {
            // Which load it keeps out cannot be read: none of the file goes.
            mark = QFile::encodeName(QDir(in).filePath(QStringLiteral("A.Qorv.1.0123456789ab.doubtful")));
            writeBytes(QFile::decodeName(mark), "file=A.Qorv\nload=1\nref=P1\n");
        } else {
            ASSERT_TRUE(LoadFileAside::set(doubtful, ConsoleFileMemory::contentHashOf(bytes),
                                           QStringLiteral("BLISTER DUDOSO DE P1")));
            mark = QFile::encodeName(LoadFileAside::markPath(doubtful));
        }
        if (c.anotherUsers)
            ASSERT_EQ(::chown(mark.constData(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(mark.constData(), c.mode), 0);

        QString said;
        ASSERT_TRUE(runPeer(SharedPeer, QStringLiteral("console-without-bypass"), {in}, &said)) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("stored 1"))) << said.toStdString();
        EXPECT_EQ(readFile(doubtful), bytes) << "the doubtful file was taken";
        EXPECT_FALSE(QFileInfo::exists(QDir(in).filePath(QStringLiteral("B.Qorv")))) << "the other file was not served";
        QStringList told;
        for (const QString& line : said.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("error ")) && line.contains(QLatin1String("A.Qorv")))
                told << line;
        ASSERT_EQ(told.size(), 1) << said.toStdString();
        EXPECT_TRUE(told.first().contains(QString::fromLatin1(mark))) << told.first().toStdString();
    }
}

// The note of a blister a stopped console left, that this console cannot
// read: the operator is told once, naming it; the files are served.
TEST(ConsoleSharedFolderAccess, ANoteTheConsoleCannotReadIsToldOnce)
{
    TempProgramFolder home;
    const QString in = home.file(QStringLiteral("IN"));
    QDir().mkpath(in);
    writeBytes(QDir(in).filePath(QStringLiteral("B.Qorv")),
               patientLoad(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2")));
    ASSERT_TRUE(QDir().mkpath(ClosedBlisterNote::folder()));
    const QString note = QDir(ClosedBlisterNote::folder()).filePath(QStringLiteral("otherhost.4242.1.1.blister"));
    writeBytes(note,
               "file=" + QFile::encodeName(QDir(in).filePath(QStringLiteral("A.Qorv")))
                   + "\nload=1\npatient=P1 UNO\ncontents=ENALAPRIL\nstate=closed\n");
    ASSERT_EQ(::chmod(QFile::encodeName(note).constData(), 0000), 0);
    QString said;
    ASSERT_TRUE(runPeer(SharedPeer, QStringLiteral("console-without-bypass"), {in}, &said)) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("stored 1"))) << said.toStdString();
    EXPECT_EQ(said.count(QStringLiteral("error ")), 1) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("error NO SE PUEDE LEER LA NOTA ") + note)) << said.toStdString();
}

// A console run with a umask that keeps others out leaves its claim folder,
// the journal and marks of the file it took and its blister's note readable
// by whoever may read the load file and use the folders.
TEST(ConsoleSharedFolderAccess, WhatAConsoleLeavesIsReadableByWhoeverUsesTheFolder)
{
    TempProgramFolder home;
    ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
    const QString in = home.file(QStringLiteral("IN"));
    QDir().mkpath(in);
    ASSERT_EQ(::chmod(QFile::encodeName(in).constData(), 0755), 0);
    const QString file = QDir(in).filePath(QStringLiteral("A.Qorv"));
    writeBytes(file, patientLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1")));
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);

    QProcess peer;
    startPeer(peer, SharedPeer, QStringLiteral("umask-077-leaves"), {in, QStringLiteral("A.Qorv")});
    ASSERT_TRUE(waitPeerReady(peer));
    const QStringList claims = claimFoldersIn(in);
    ASSERT_EQ(claims.size(), 1);
    const QString claim = QDir(in).filePath(claims.first());
    const QStringList notes = QDir(ClosedBlisterNote::folder()).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(notes.size(), 1);
    const QStringList doubts = QDir(in).entryList({QStringLiteral("*.doubtful")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(doubts.size(), 1);
    const std::pair<QString, int> expected[] = {
        {claim, 0755},
        {QDir(claim).filePath(QStringLiteral(".holder")), 0644},
        {ResultsJournal::pathFor(QDir(claim).filePath(QStringLiteral("A.Qorv"))), 0644},
        {LoadFileAside::markPath(file), 0644},
        {QDir(in).filePath(doubts.first()), 0644},
        {ClosedBlisterNote::folder(), 0755},
        {QDir(ClosedBlisterNote::folder()).filePath(notes.first()), 0644},
    };
    for (const auto& [path, mode] : expected)
        EXPECT_EQ(modeOf(path), mode) << path.toStdString();
    ASSERT_TRUE(finishPeer(peer));
}

// Another program writes a load file in place, a piece at a time: however
// many ticks look at it meanwhile, the service takes it only once it stands
// written, whole, and its first patient's blister holds both medicines.
TEST_F(ConsoleSharedFolder, AFileStillBeingWrittenIsTakenOnlyOnceItStandsWhole)
{
    // Standing a minute unchanged, however slow this machine runs.
    console->fileSettleMs = 60000;
    const QString file = QDir(inFolder()).filePath(QStringLiteral("A.Qorv"));
    const QList<QByteArray> pieces = {
        r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1")),
        r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1, 5}),
        r2(QStringLiteral("7123456"), QStringLiteral("SINTROM 1/2"), {2}),
        patientLoad(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2")),
    };
    QStringList args{file};
    for (const QByteArray& piece : pieces)
        args << QString::fromLatin1(piece);
    QProcess writer;
    startPeer(writer, SharedPeer, QStringLiteral("slow-writer"), args);
    QByteArray said;
    for (int piece = 1; piece <= pieces.size(); ++piece) {
        ASSERT_TRUE(waitPeerSaid(writer, "wrote " + QByteArray::number(piece), &said)) << said.toStdString();
        // The writer's share stamps it long before this clock says now: its
        // time says nothing of whether it still changes.
        stampedBehind(file);
        console->TCargaAutoTimer();
        ASSERT_TRUE(waitUntil([&] { return !console->runActive(); })) << consoleRunStateName(console->run().state());
        EXPECT_TRUE(sim->closedBlisters().empty()) << "taken while written, after piece " << piece;
        EXPECT_TRUE(errors.isEmpty()) << "piece " << piece << ": " << errors.join('|').toStdString();
        const QList<ConsoleFile>& files = console->files();
        const auto listed = std::find_if(files.cbegin(), files.cend(),
                                         [](const ConsoleFile& f) { return f.NomFic == QLatin1String("A.Qorv"); });
        ASSERT_NE(listed, files.cend());
        EXPECT_TRUE(listed->settling) << "not listed as being written after piece " << piece;
        writer.write("\n");
        writer.waitForBytesWritten(-1);
    }
    writer.closeWriteChannel();
    ASSERT_TRUE(writer.waitForFinished(-1));
    ASSERT_EQ(writer.exitCode(), 0) << said.toStdString() << writer.readAllStandardError().toStdString();

    // Written whole and left so, as this console's clock has seen: taken,
    // and each blister as the file says.
    console->fileSettleMs = 200;
    ASSERT_TRUE(serveUntil([&] { return count(QStringLiteral("Recarga")) == 2 && !console->runActive(); }))
        << errors.join('|').toStdString();
    EXPECT_EQ(count(QStringLiteral("RecargaLinea")), 3) << "a blister went with a medicine missing";
    EXPECT_FALSE(QFileInfo::exists(file));
}

// Another program writes the file in place and pauses, holding it open: in
// the middle of its last patient's medicines, or between two patients. Its
// file stands still as long as the console cares to look, yet it is neither
// taken nor any blister of it sent until the writer has closed it; then
// every patient is filled whole and the file goes.
TEST_F(ConsoleSharedFolder, AFileAWriterHoldsOpenIsNotTakenHoweverLongItPauses)
{
    struct Case {
        const char* name;
        QList<QByteArray> pieces; // written one at a time, the writer pausing after each
    };
    // Each case's file holds blisters of the week of their own numbers: the
    // case before stored the same patients' week.
    const Case cases[] = {
        {"paused after the first medicine of the last patient",
         {patientLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("11"))
              + r1(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("12"))
              + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1, 5}),
          r2(QStringLiteral("7123456"), QStringLiteral("SINTROM 1/2"), {2})}},
        {"paused between two patients",
         {patientLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("21")),
          r1(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("22"))
              + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1, 5})
              + r2(QStringLiteral("7123456"), QStringLiteral("SINTROM 1/2"), {2})}},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = QDir(inFolder()).filePath(QStringLiteral("W%1.Qorv").arg(++run));
        const int storedBefore = count(QStringLiteral("Recarga"));
        const int linesBefore = count(QStringLiteral("RecargaLinea"));
        QStringList args{file};
        for (const QByteArray& piece : c.pieces)
            args << QString::fromLatin1(piece);
        QProcess writer;
        startPeer(writer, SharedPeer, QStringLiteral("slow-writer"), args);
        QByteArray said;
        ASSERT_TRUE(waitPeerSaid(writer, "wrote 1", &said)) << said.toStdString();
        // Unchanged across ticks, each well past the console's wait for a
        // file to stand still.
        console->fileSettleMs = 0;
        for (int tick = 0; tick < 3; ++tick) {
            console->TCargaAutoTimer();
            ASSERT_TRUE(waitUntil([&] { return !console->runActive(); }));
        }
        EXPECT_EQ(count(QStringLiteral("Recarga")), storedBefore) << "a blister of a file still written was filled";
        EXPECT_TRUE(QFileInfo::exists(file)) << "a file still written was deleted";
        const QList<ConsoleFile>& files = console->files();
        const auto listed = std::find_if(files.cbegin(), files.cend(),
                                         [&](const ConsoleFile& f) { return f.NomFic == QFileInfo(file).fileName(); });
        ASSERT_NE(listed, files.cend());
        EXPECT_TRUE(listed->settling);
        for (int piece = 2; piece <= c.pieces.size(); ++piece) {
            writer.write("\n");
            writer.waitForBytesWritten(-1);
            ASSERT_TRUE(waitPeerSaid(writer, "wrote " + QByteArray::number(piece), &said)) << said.toStdString();
        }
        writer.write("\n");
        writer.closeWriteChannel();
        ASSERT_TRUE(writer.waitForFinished(-1));
        ASSERT_EQ(writer.exitCode(), 0) << said.toStdString() << writer.readAllStandardError().toStdString();

        ASSERT_TRUE(serveUntil([&] { return !QFileInfo::exists(file); })) << errors.join('|').toStdString();
        EXPECT_EQ(count(QStringLiteral("Recarga")) - storedBefore, 2);
        EXPECT_EQ(count(QStringLiteral("RecargaLinea")) - linesBefore, 3) << "a blister went with a medicine missing";
        EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    }
}

// A file whose last line has no end yet (a writer on a share, where no one
// can tell whether it still has the file open) is not whole by its format:
// however long it stands, nothing of it goes to the machine until the line
// is ended.
TEST_F(ConsoleSharedFolder, AFileWhoseLastLineIsNotEndedIsNotTaken)
{
    QByteArray last = r2(QStringLiteral("7123456"), QStringLiteral("SINTROM 1/2"), {2});
    last.chop(2);
    const QString file = drop(QStringLiteral("A.Qorv"),
                              patientLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
                                  + r1(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2"))
                                  + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1, 5}) + last);
    for (int tick = 0; tick < 3; ++tick) {
        console->TCargaAutoTimer();
        ASSERT_TRUE(waitUntil([&] { return !console->runActive(); }));
    }
    EXPECT_TRUE(sim->closedBlisters().empty()) << "a load of a file not whole went to the machine";
    ASSERT_EQ(console->files().size(), 1);
    EXPECT_TRUE(console->files().first().settling);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("\r\n");
    }
    ASSERT_TRUE(serveUntil([&] { return !QFileInfo::exists(file); })) << errors.join('|').toStdString();
    EXPECT_EQ(count(QStringLiteral("RecargaLinea")), 3);
}

// Out of service mode a file listed as still being written is listed whole
// once it has stood unchanged, with no second search by the operator.
TEST_F(ConsoleSharedFolder, AFileListedAsBeingWrittenIsListedWholeOnceItHasStood)
{
    byHand();
    console->fileSettleMs = 300;
    drop(QStringLiteral("A.Qorv"), patientLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1")));
    console->BuscarCargasDisponibles();
    ASSERT_EQ(console->files().size(), 1);
    EXPECT_TRUE(console->files().first().settling);
    EXPECT_TRUE(waitFor([&] { return console->files().size() == 1 && !console->files().first().settling; }))
        << console->files().value(0).reason.toStdString();
    EXPECT_TRUE(console->files().first().reason.isEmpty()) << console->files().first().reason.toStdString();
}

// Started by hand while another program still has the file open for
// writing: refused, saying so; started again once it has closed it, filled.
TEST_F(ConsoleSharedFolder, AFileAWriterHoldsOpenIsRefusedWhenStartedByHand)
{
    byHand();
    const QString file = QDir(inFolder()).filePath(QStringLiteral("A.Qorv"));
    QProcess writer;
    startPeer(
        writer, SharedPeer, QStringLiteral("slow-writer"),
        {file, QString::fromLatin1(patientLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1")))});
    QByteArray said;
    ASSERT_TRUE(waitPeerSaid(writer, "wrote 1", &said)) << said.toStdString();
    console->BuscarCargasDisponibles();
    ASSERT_EQ(console->loads().size(), 1);
    console->MenuIniciarClick();
    waitUntil([&] { return !console->runActive(); });
    EXPECT_TRUE(sim->closedBlisters().empty()) << "filled while another program writes it";
    EXPECT_TRUE(warnings.join('|').contains(QStringLiteral("LO TIENE ABIERTO OTRO PROGRAMA")))
        << warnings.join('|').toStdString();
    EXPECT_EQ(qorvFilesIn(inFolder()), QStringList{QStringLiteral("A.Qorv")}) << "not given back";
    writer.write("\n");
    writer.closeWriteChannel();
    ASSERT_TRUE(writer.waitForFinished(-1));

    console->BuscarCargasDisponibles();
    console->MenuIniciarClick();
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("Recarga")) == 1 && !console->runActive(); }))
        << errors.join('|').toStdString();
}

// Another program adds a load to the file the service took as the machine
// closes the first blister: the file is
// neither written over nor deleted, the operator is told, naming it, and the
// added load is filled later, the filled one never again.
TEST_F(ConsoleSharedFolder, ALoadAddedWhileTheFileIsFilledIsNeitherLostNorDeleted)
{
    const QString file = drop(QStringLiteral("A.Qorv"),
                              patientLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
                                  + patientLoad(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2")));
    QProcess writer;
    startPeer(writer, SharedPeer, QStringLiteral("appender"),
              {inFolder(), QStringLiteral("A.Qorv"),
               QString::fromLatin1(patientLoad(QStringLiteral("P3"), QStringLiteral("TRES"), QStringLiteral("3")))});
    ASSERT_TRUE(waitPeerReady(writer));
    bool appended = false;
    QByteArray said;
    sim->onClose = [&] {
        if (appended)
            return;
        appended = true;
        writer.write("go\n");
        writer.waitForBytesWritten(-1);
        waitPeerSaid(writer, "appended", &said);
    };
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return !console->runActive(); })) << consoleRunStateName(console->run().state());
    ASSERT_TRUE(appended);
    ASSERT_TRUE(said.contains("appended")) << said.toStdString();
    ASSERT_TRUE(finishPeer(writer));
    const QStringList told = errors.filter(QStringLiteral("A.Qorv"));
    ASSERT_EQ(told.size(), 1) << errors.join('|').toStdString();
    EXPECT_TRUE(told.first().contains(QStringLiteral("HA CAMBIADO"))) << told.first().toStdString();

    // The rest is served; each patient's blister is filled once.
    for (int tick = 0; tick < 4 && count(QStringLiteral("Recarga")) < 3; ++tick) {
        console->TCargaAutoTimer();
        ASSERT_TRUE(waitUntil([&] { return !console->runActive(); })) << consoleRunStateName(console->run().state());
    }
    EXPECT_EQ(count(QStringLiteral("Recarga")), 3) << errors.join('|').toStdString();
    EXPECT_EQ(sim->closedBlisters().size(), 3u);
    EXPECT_EQ(count(QStringLiteral("Paciente")), 3);
    EXPECT_FALSE(QFileInfo::exists(file)) << "loaded whole at last, the file goes";
}

// A console stops with a closed blister on the machine, and the name of its
// file's mark is taken (a folder, a FIFO, a link): the file and its blister
// stay where the stop left them, and the next console tells the operator
// once, naming the file and the blister, however many ticks find it.
TEST(ConsoleClosedBlister, AMarkWhoseNameIsTakenIsToldOnce)
{
    struct Case {
        const char* name;
        std::function<bool(const QString& mark, const QString& home)> plant;
    };
    const Case cases[] = {
        {"a folder", [](const QString& mark, const QString&) { return QDir().mkpath(mark); }},
        {"a link",
         [](const QString& mark, const QString& home) {
             writeBytes(QDir(home).filePath(QStringLiteral("outside")), "x");
             return QFile::link(QDir(home).filePath(QStringLiteral("outside")), mark);
         }},
        {"a FIFO",
         [](const QString& mark, const QString&) { return ::mkfifo(QFile::encodeName(mark).constData(), 0600) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempProgramFolder home;
        const QString in = home.file(QStringLiteral("IN"));
        QDir().mkpath(in);
        const QString file = QDir(in).filePath(QStringLiteral("A.Qorv"));
        writeBytes(file, patientLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1")));
        QProcess first;
        startPeer(first, SharedPeer, QStringLiteral("console-stops-at-close"), {in});
        first.closeWriteChannel();
        ASSERT_TRUE(first.waitForFinished(-1));
        ASSERT_EQ(first.exitStatus(), QProcess::CrashExit) << first.readAllStandardOutput().toStdString();
        ASSERT_TRUE(c.plant(LoadFileAside::markPath(file), home.path()));

        LiveConsole next(in);
        ASSERT_TRUE(next.opened && next.connected);
        for (int tick = 0; tick < 3; ++tick)
            next.serve();
        const QStringList told = next.errors.filter(QStringLiteral("P1 UNO"));
        ASSERT_EQ(told.size(), 1) << next.errors.join('|').toStdString();
        EXPECT_TRUE(told.first().contains(QStringLiteral("A.Qorv"))) << told.first().toStdString();
        EXPECT_EQ(QSet<QString>(next.errors.begin(), next.errors.end()).size(), next.errors.size())
            << "said again: " << next.errors.join('|').toStdString();
        EXPECT_TRUE(next.sim->closedBlisters().empty()) << "filled again";
    }
}

// Writes a stop cut short left in the load folder and in the program folder
// go, as those in a claim folder do, once this console has seen them stand
// unchanged, whatever time their share stamped them with; one a live program
// holds, and one still being written, stay.
TEST(ConsoleSharedFolderGiveBack, TemporaryFilesAStopLeftAreSwept)
{
    TempProgramFolder home;
    const QString in = home.file(QStringLiteral("IN"));
    QDir().mkpath(in);
    const QString inProgram = QDir(programFolder()).filePath(QStringLiteral("QorvConsole.mem"));
    const QString inLoads = QDir(in).filePath(QStringLiteral("A.Qorv"));
    for (const QString& target : {inProgram, inLoads}) {
        QString said;
        runPeer(SharedPeer, QStringLiteral("killed-at-rename"), {target}, &said);
        if (said.contains(QStringLiteral("no filter")))
            GTEST_SKIP() << "this system cannot stop a program at its rename";
        EXPECT_FALSE(said.contains(QStringLiteral("not stopped"))) << said.toStdString();
    }
    const auto temporaries = [](const QString& folder) {
        QStringList out;
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name))
            if (isSharedTemporaryName(name))
                out << name;
        return out;
    };
    const QStringList left = temporaries(programFolder()) + temporaries(in);
    ASSERT_EQ(left.size(), 2) << left.join(',').toStdString();
    // A live writer's, and one another program is still writing.
    const QString held = QDir(in).filePath(QStringLiteral(".B.Qorv.qorv-tmp.Held01"));
    const QString growing = QDir(in).filePath(QStringLiteral(".C.Qorv.qorv-tmp.Fresh1"));
    writeBytes(held, "being written\n");
    writeBytes(growing, "being written\n");
    for (const QString& folder : {programFolder(), in})
        for (const QString& name : temporaries(folder))
            stampedBehind(QDir(folder).filePath(name));
    QProcess writer;
    startPeer(writer, SharedPeer, QStringLiteral("holds"), {held});
    ASSERT_TRUE(waitPeerReady(writer));
    // A third writer has its temporary open, holding no lock, and is idle.
    const QString idle = QDir(in).filePath(QStringLiteral(".D.Qorv.qorv-tmp.Idle01"));
    QProcess idleWriter;
    startPeer(idleWriter, SharedPeer, QStringLiteral("slow-writer"), {idle, QStringLiteral("being written\n")});
    QByteArray idleSaid;
    ASSERT_TRUE(waitPeerSaid(idleWriter, "wrote 1", &idleSaid)) << idleSaid.toStdString();
    stampedBehind(idle);

    LiveConsole next(in);
    ASSERT_TRUE(next.opened && next.connected);
    // However old their time says they are, none goes at the first sight.
    next.serve();
    EXPECT_EQ(temporaries(programFolder()).size(), 1) << "taken at first sight";
    EXPECT_EQ(temporaries(in).size(), 4) << "taken at first sight";
    next.console->temporaryLeftMs = 300;
    QByteArray more = "being written\n";
    ASSERT_TRUE(waitFor([&] {
        more += "more\n";
        writeBytes(growing, more);
        next.serve();
        return temporaries(programFolder()).isEmpty() && temporaries(in).size() == 3;
    })) << temporaries(programFolder()).join(',').toStdString()
        << " " << temporaries(in).join(',').toStdString();
    EXPECT_EQ(temporaries(in),
              (QStringList{QStringLiteral(".B.Qorv.qorv-tmp.Held01"), QStringLiteral(".C.Qorv.qorv-tmp.Fresh1"),
                           QStringLiteral(".D.Qorv.qorv-tmp.Idle01")}));
    ASSERT_TRUE(finishPeer(writer));
    idleWriter.write("\n");
    idleWriter.closeWriteChannel();
    ASSERT_TRUE(idleWriter.waitForFinished(-1));
}

} // namespace
} // namespace qorv::test
