// What stands in the shared folders is not always what the console put
// there: a FIFO, a link or a folder under a journal's, a log's or a note
// folder's name, a temporary file of a console that was killed, a file
// loaded whole whose console died before deleting it, a file deleted by hand
// while another console holds it. Each is refused or dealt with, named, and
// the console goes on with the other files; nothing hangs, nothing outside
// the folders is read or written.
#include "ConsoleTestSupport.h"

#include "base/FileHold.h"
#include "loading/console/ConsoleFileMemory.h"
#include "loading/shared/ClosedBlisterNote.h"
#include "loading/shared/LoadFileAside.h"
#include "loading/shared/LoadFileClaim.h"
#include "loading/shared/ResultsJournal.h"
#include "support/PeerProcess.h"
#include "support/PlantedFifo.h"
#include "support/StopAtUnlink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace qorv::test {
namespace {

const QString PlantedPeer = QStringLiteral("ConsolePlantedPeer.Run");
const QString PlantedHolderPeer = QStringLiteral("LoadFileClaimPeer.Run");

QByteArray oneBlister(const QString& ref, const QString& name, const QString& blister)
{
    return r1(ref, name, blister) + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1, 5});
}

QStringList plantedQorvFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.Qorv")}, QDir::Files | QDir::System, QDir::Name);
}

QStringList plantedClaimFolders(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".qorv-claim.*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Every name in the load folder and its claim folders but the holders.
QStringList everythingBeside(const QString& folder)
{
    QStringList out;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!name.startsWith(QLatin1String(".qorv-claim."))) {
            out << name;
            continue;
        }
        for (const QString& inside :
             QDir(dir.filePath(name)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            if (inside != QLatin1String(".holder"))
                out << QStringLiteral("claim/") + inside;
    }
    return out;
}

void putBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// A claim folder as a console on another workstation leaves it when it
// dies: its holder there, held by nobody.
QString deadConsolesClaimFolder(const QString& loadFolder)
{
    const QString claim = QDir(loadFolder).filePath(QStringLiteral(".qorv-claim.otherhost.4242"));
    EXPECT_TRUE(QDir().mkpath(claim));
    putBytes(QDir(claim).filePath(QStringLiteral(".holder")), QByteArray());
    return claim;
}

class ConsolePlanted : public ConsoleFixture {
protected:
    void serve()
    {
        console->TCargaAutoTimer();
        waitUntil([&] { return !console->runActive(); });
    }
    void byHand()
    {
        setIni("IRSERVICIO", QStringLiteral("0"));
        console->show();
        ASSERT_FALSE(console->serviceMode());
    }
    int fileRow(const QString& name) const
    {
        for (qsizetype i = 0; i < console->files().size(); ++i)
            if (console->files().at(i).NomFic == name)
                return int(i);
        return -1;
    }
    QString ownClaimFolder() const { return QDir(inFolder()).filePath(LoadFileClaims::claimFolderName()); }
};

// The second program: a whole console serving the folder it is given,
// killed the moment it deletes a file it loaded whole.
class ConsolePlantedPeer : public ConsoleFixture {};

TEST_F(ConsolePlantedPeer, Run)
{
    if (peerRole() != QLatin1String("killed-at-deletion"))
        GTEST_SKIP() << "run by the two-program tests only";
    const QStringList args = peerArguments();
    setIni("DIRCARGA", args.value(0));
    const int last = args.value(1).toInt();
    bool filtered = true;
    QObject::connect(console.get(), &LoadFileConsole::loadSaved, console.get(), [&](int numCarga, int) {
        if (numCarga == last)
            filtered = killAtUnlink();
    });
    console->TCargaAutoTimer();
    waitUntil([&] { return !console->runActive(); });
    std::printf(filtered ? "not stopped\n" : "no filter\n");
    std::fflush(stdout);
    ::_exit(0);
}

// A FIFO planted under the journal's name in a claim folder whose console
// is gone: the console neither waits on it nor gives its file back unsettled,
// and serves the other files.
TEST_F(ConsolePlanted, AFifoUnderAJournalsNameHoldsNoConsoleAndKeepsItsFileBack)
{
    const QString claim = deadConsolesClaimFolder(inFolder());
    putBytes(QDir(claim).filePath(QStringLiteral("X.Qorv")),
             oneBlister(QStringLiteral("PX"), QStringLiteral("EQUIS"), QStringLiteral("9")));
    PlantedFifo fifo(QDir(claim).filePath(QStringLiteral("X.Qorv.loaded")));
    ASSERT_TRUE(fifo.made());
    drop(QStringLiteral("B.Qorv"), oneBlister(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1")));
    serve();
    EXPECT_FALSE(fifo.done()) << "the console waited on a FIFO planted as a journal";
    EXPECT_EQ(count(QStringLiteral("Recarga")), 1) << errors.join('|').toStdString();
    EXPECT_EQ(sim->closedBlisters().size(), 1u) << "the file with the FIFO beside it was filled";
    EXPECT_TRUE(QFileInfo::exists(QDir(claim).filePath(QStringLiteral("X.Qorv"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(inFolder()).filePath(QStringLiteral("X.Qorv"))));
}

// A FIFO planted in the program folder under the name of the console's
// memory of the files it converted and set aside: the console neither waits
// on it when it first looks at its folder nor at any tick; it says once,
// in its own words and naming the memory, that it cannot read it, and
// fills the load folder's files.
TEST_F(ConsolePlanted, AFifoUnderTheConsolesMemoryHoldsNothingBackButIsTold)
{
    const QString memory = QDir(programFolder()).filePath(QStringLiteral("QorvConsole.mem"));
    PlantedFifo fifo(memory);
    ASSERT_TRUE(fifo.made());
    drop(QStringLiteral("A.Qorv"), oneBlister(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1")));
    drop(QStringLiteral("B.Qorv"), oneBlister(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2")));
    console->BuscarFicherosCarga();
    ASSERT_EQ(console->files().size(), 2);
    ASSERT_TRUE(serveUntil([&] { return count(QStringLiteral("Recarga")) == 2; })) << errors.join('|').toStdString();
    EXPECT_FALSE(fifo.done()) << "the console waited on a FIFO planted as its memory";
    EXPECT_EQ(sim->closedBlisters().size(), 2u);
    const QStringList told = errors.filter(QStringLiteral("MEMORIA DE FICHEROS"));
    ASSERT_EQ(told.size(), 1) << errors.join('|').toStdString();
    EXPECT_TRUE(told.first().contains(QDir::toNativeSeparators(memory))) << told.first().toStdString();
    EXPECT_TRUE(told.first().contains(QStringLiteral("NO ES UN FICHERO NORMAL"))) << told.first().toStdString();
    EXPECT_FALSE(told.first().contains(QStringLiteral("FIFO"))) << "the system's words: " << told.first().toStdString();
}

// A link planted under the name of the journal this console will keep for
// its file: no record of a patient is written through it. The journal
// every console reads cannot be written, so no blister of the file goes to
// the machine: the file stays in the claim folder and the operator is told
// once, naming the folder. Once the link is cleared, the file is filled.
TEST_F(ConsolePlanted, NoResultIsAppendedThroughALinkUnderTheJournalsName)
{
    const QString outside = folder.file(QStringLiteral("outside.txt"));
    putBytes(outside, "not the console's\n");
    ASSERT_TRUE(QDir().mkpath(ownClaimFolder()));
    const QString planted = QDir(ownClaimFolder()).filePath(QStringLiteral("A.Qorv.loaded"));
    ASSERT_TRUE(QFile::link(outside, planted));
    drop(QStringLiteral("A.Qorv"),
         oneBlister(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
             + oneBlister(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2"))
             + oneBlister(QStringLiteral("P3"), QStringLiteral("TRES"), QStringLiteral("3")));
    for (int tick = 0; tick < 3; ++tick)
        serve();
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0) << errors.join('|').toStdString();
    EXPECT_TRUE(sim->closedBlisters().empty()) << "sent with nothing any other console reads of it";
    EXPECT_EQ(readFile(outside), "not the console's\n");
    EXPECT_TRUE(QFileInfo::exists(QDir(ownClaimFolder()).filePath(QStringLiteral("A.Qorv"))));
    ASSERT_EQ(errors.size(), 1) << errors.join('|').toStdString();
    EXPECT_TRUE(errors.first().contains(QDir::toNativeSeparators(ownClaimFolder()))) << errors.first().toStdString();
    EXPECT_EQ(console->serviceState(), ServiceState::Waiting);

    ASSERT_TRUE(QFile::remove(planted));
    serve();
    EXPECT_EQ(count(QStringLiteral("Recarga")), 3) << errors.join('|').toStdString();
    EXPECT_EQ(readFile(outside), "not the console's\n");
    EXPECT_TRUE(plantedQorvFiles(inFolder()).isEmpty()) << "loaded whole, the file goes";
}

// A treatment log planted as a link: the console never copies what it
// points at into the log, nor writes through it; the operator is told once,
// naming the load file, that its record is not written.
TEST_F(ConsolePlanted, ATreatmentLogThatIsALinkIsNeitherReadNorWritten)
{
    const QString outside = folder.file(QStringLiteral("outside.txt"));
    putBytes(outside, "SECRET OF ANOTHER PROGRAM\r\n");
    const QString log = QDir(outFolder()).filePath(QStringLiteral("A.log"));
    ASSERT_TRUE(QFile::link(outside, log));
    drop(QStringLiteral("A.Qorv"),
         oneBlister(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
             + oneBlister(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2")));
    serve();
    serve();
    EXPECT_EQ(count(QStringLiteral("Recarga")), 2) << errors.join('|').toStdString();
    EXPECT_EQ(readFile(outside), "SECRET OF ANOTHER PROGRAM\r\n");
    EXPECT_TRUE(QFileInfo(log).isSymLink()) << "the log now holds: " << readFile(log).toStdString();
    const QStringList told = errors.filter(QStringLiteral("REGISTRO DE TRATAMIENTO"));
    ASSERT_EQ(told.size(), 1) << errors.join('|').toStdString();
    EXPECT_TRUE(told.first().contains(QStringLiteral("A.Qorv"))) << told.first().toStdString();
}

// A mark that is a second name of another file holds its file back as it
// says, and cannot be noted as shown: it is told to the operator once,
// naming the file, however many ticks find it; the other files are served.
TEST_F(ConsolePlanted, AMarkThatIsAHardLinkIsToldOnce)
{
    const QByteArray bytes = oneBlister(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"));
    const QString doubtful = drop(QStringLiteral("A.Qorv"), bytes);
    drop(QStringLiteral("B.Qorv"), oneBlister(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2")));
    const QString mark = LoadFileAside::markPath(doubtful);
    putBytes(mark, "file=A.Qorv\nhash=" + ConsoleFileMemory::contentHashOf(bytes) + "\nreason=BLISTER DUDOSO DE P1\n");
    ASSERT_EQ(::link(QFile::encodeName(mark).constData(),
                     QFile::encodeName(folder.file(QStringLiteral("second-name"))).constData()),
              0);
    for (int tick = 0; tick < 3; ++tick)
        serve();
    EXPECT_EQ(readFile(doubtful), bytes);
    EXPECT_EQ(count(QStringLiteral("Recarga")), 1) << errors.join('|').toStdString();
    const QStringList told = errors.filter(QStringLiteral("BLISTER DUDOSO DE P1"));
    ASSERT_EQ(told.size(), 1) << errors.join('|').toStdString();
    EXPECT_TRUE(told.first().contains(QStringLiteral("A.Qorv"))) << told.first().toStdString();
}

// The workstation's folder of closed-blister notes planted as a link: the
// note is refused, and the operator is told, naming the blister and the
// folder; nothing goes into the linked folder. A blister that nothing on
// the disk would tell of after a stop never goes to the machine.
TEST_F(ConsolePlanted, AClosedBlisterNoteThatCannotBeWrittenIsToldToTheOperator)
{
    byHand();
    const QString linked = folder.file(QStringLiteral("linked"));
    ASSERT_TRUE(QDir().mkpath(linked));
    QDir(ClosedBlisterNote::folder()).removeRecursively();
    ASSERT_TRUE(QFile::link(linked, ClosedBlisterNote::folder()));
    const QString elsewhere = folder.file(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString file = QDir(elsewhere).filePath(QStringLiteral("B.Qorv"));
    putBytes(file, oneBlister(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1")));
    ASSERT_TRUE(console->LeerFichero(file));
    console->MenuIniciarClick();
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty() && !console->runActive(); }));
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0);
    EXPECT_TRUE(sim->closedBlisters().empty()) << "filled with nothing on the disk to tell of it";
    const QString told = errors.join('|');
    EXPECT_TRUE(told.contains(QStringLiteral("NO SE HA PODIDO ANOTAR EL INICIO DEL BLISTER"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("P1 UNO"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral(".closed-blisters"))) << told.toStdString();
    EXPECT_EQ(told.count(QStringLiteral("ANOTAR")), 1) << "told once a blister";
    EXPECT_TRUE(QDir(linked).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    QFile::remove(ClosedBlisterNote::folder());
}

// File > delete load file, confirmed, while another console fills the file:
// refused as a hand start is, and the file is still there for the other;
// held by nobody, it goes.
TEST_F(ConsolePlanted, AFileAnotherConsoleHoldsIsNotDeletedByHand)
{
    byHand();
    const QByteArray bytes = oneBlister(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"));
    drop(QStringLiteral("A.Qorv"), bytes);
    drop(QStringLiteral("B.Qorv"), oneBlister(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2")));
    console->BuscarCargasDisponibles();
    QProcess other;
    startPeer(other, PlantedHolderPeer, QStringLiteral("holder"), {inFolder(), QStringLiteral("A.Qorv")});
    ASSERT_TRUE(waitPeerReady(other));
    ASSERT_GE(fileRow(QStringLiteral("A.Qorv")), 0);
    answers = {true};
    console->EliminarFichero(fileRow(QStringLiteral("A.Qorv")));
    EXPECT_TRUE(errors.join('|').contains(QStringLiteral("A.Qorv LO ESTA CARGANDO OTRA CONSOLA")))
        << errors.join('|').toStdString();
    ASSERT_TRUE(finishPeer(other));
    EXPECT_EQ(readFile(QDir(inFolder()).filePath(QStringLiteral("A.Qorv"))), bytes);

    errors.clear();
    console->BuscarCargasDisponibles();
    for (const QString& name : {QStringLiteral("A.Qorv"), QStringLiteral("B.Qorv")}) {
        ASSERT_GE(fileRow(name), 0) << name.toStdString();
        answers = {true};
        console->EliminarFichero(fileRow(name));
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    EXPECT_TRUE(everythingBeside(inFolder()).isEmpty()) << everythingBeside(inFolder()).join(',').toStdString();
}

// A console killed as it deletes a file it loaded whole (IBORRAR=1), with
// a temporary file of an unfinished write beside it in its claim folder:
// the next console deletes the loaded file, fills nothing of it again, and
// gives back no temporary file as a load file.
TEST_F(ConsolePlanted, AConsoleKilledBeforeDeletingItsLoadedFileLeavesNothingBehind)
{
    drop(QStringLiteral("F30.Qorv"),
         oneBlister(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
             + oneBlister(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2")));
    QProcess killed;
    startPeer(killed, PlantedPeer, QStringLiteral("killed-at-deletion"), {inFolder(), QStringLiteral("2")});
    killed.closeWriteChannel();
    ASSERT_TRUE(killed.waitForFinished(-1));
    const QString said = QString::fromLocal8Bit(killed.readAllStandardOutput() + killed.readAllStandardError());
    if (said.contains(QStringLiteral("no filter")))
        GTEST_SKIP() << "this system cannot stop a program at its unlink";
    ASSERT_EQ(killed.exitStatus(), QProcess::CrashExit) << said.toStdString();
    const QStringList claims = plantedClaimFolders(inFolder());
    ASSERT_EQ(claims.size(), 1) << everythingBeside(inFolder()).join(',').toStdString();
    const QString claim = QDir(inFolder()).filePath(claims.first());
    ASSERT_TRUE(QFileInfo::exists(QDir(claim).filePath(QStringLiteral("F30.Qorv"))))
        << everythingBeside(inFolder()).join(',').toStdString();
    putBytes(QDir(claim).filePath(QStringLiteral("F30.Qorv.TzFcoZ")), "R1;P1;UN");
    putBytes(QDir(claim).filePath(QStringLiteral(".F30.Qorv.qorv-tmp.Ab12Cd")), "R1;P1;UN");
    // As if it had ended before writing the file's log: the console that
    // deletes the file writes it, the only record left of the file.
    const QString log = QDir(outFolder()).filePath(QStringLiteral("F30.log"));
    QFile::remove(log);

    serve();
    EXPECT_TRUE(everythingBeside(inFolder()).isEmpty()) << everythingBeside(inFolder()).join(',').toStdString();
    const QByteArray logged = readFile(log);
    EXPECT_EQ(logged.count("UNO"), 1) << logged.toStdString();
    EXPECT_EQ(logged.count("DOS"), 1) << logged.toStdString();
    EXPECT_TRUE(sim->closedBlisters().empty()) << "a blister filled again";
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
}

// A care home's weekly file keeps its name: the log keeps the earlier
// weeks' records where they are, byte for byte, and is never written again
// whole; each week's record follows them once.
TEST_F(ConsolePlanted, TheTreatmentLogKeepsEarlierWeeksInPlace)
{
    QByteArray earlier;
    for (int week = 1; week <= 3; ++week)
        earlier += QStringLiteral("R1;P%1;SEMANA %1;%1;\r\nR2;6543210;ENALAPRIL;1-5-;1;\r\n").arg(week).toLatin1();
    const QString log = QDir(outFolder()).filePath(QStringLiteral("HOME.log"));
    putBytes(log, earlier);
    struct stat planted {};
    ASSERT_EQ(::stat(QFile::encodeName(log).constData(), &planted), 0);
    const QStringList weeks = {QStringLiteral("CUARTA"), QStringLiteral("QUINTA")};
    int n = 0;
    for (const QString& week : weeks) {
        SCOPED_TRACE(week.toStdString());
        // Each week's blisters have numbers of their own (the records' dates
        // are one week's): the one before is not taken for a repeat of it.
        ++n;
        drop(QStringLiteral("HOME.Qorv"),
             oneBlister(QStringLiteral("P1"), week, QString::number(n * 10 + 1))
                 + oneBlister(QStringLiteral("P2"), week + QStringLiteral(" BIS"), QString::number(n * 10 + 2)));
        serve();
        ASSERT_FALSE(QFileInfo::exists(QDir(inFolder()).filePath(QStringLiteral("HOME.Qorv"))))
            << errors.join('|').toStdString();
        const QByteArray now = readFile(log);
        EXPECT_TRUE(now.startsWith(earlier)) << now.toStdString();
        EXPECT_EQ(now.count(week.toLatin1() + " BIS"), 1) << now.toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(log).constData(), &st), 0);
        EXPECT_EQ(st.st_ino, planted.st_ino) << "the log was written again whole";
    }
    const QByteArray last = readFile(log);
    EXPECT_LT(last.indexOf("CUARTA"), last.indexOf("QUINTA")) << last.toStdString();
    EXPECT_EQ(count(QStringLiteral("Recarga")), 4);
}

// A file far larger than any pharmacy's load file among the load files
// (a sparse one: its size costs no disk) is listed as incorrect naming its
// size, without being read, and said once; the other files are served.
TEST_F(ConsolePlanted, AFileFarBeyondAnyLoadFileIsListedByItsSizeAndTheOthersAreServed)
{
    const QString huge = QDir(inFolder()).filePath(QStringLiteral("huge.Qorv"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(MaxLoadFileBytes + 1024 * 1024));
    }
    drop(QStringLiteral("A.Qorv"), oneBlister(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1")));
    serve();
    serve();
    EXPECT_EQ(count(QStringLiteral("Recarga")), 1) << errors.join('|').toStdString();
    EXPECT_EQ(console->serviceState(), ServiceState::Waiting) << errors.join('|').toStdString();
    const int row = fileRow(QStringLiteral("huge.Qorv"));
    ASSERT_GE(row, 0);
    const ConsoleFile& listed = console->files().at(row);
    EXPECT_FALSE(listed.Icorrect);
    EXPECT_TRUE(listed.reason.contains(QStringLiteral("huge.Qorv"))
                && listed.reason.contains(QStringLiteral("65,0 MB")))
        << listed.reason.toStdString();
    EXPECT_EQ(errors.filter(QStringLiteral("huge.Qorv")).size(), 1) << errors.join('|').toStdString();
    EXPECT_TRUE(QFileInfo::exists(huge));
}

// A medicine name longer than the stored load's column holds (an order
// conversion that put 2 MB in it) makes its line incorrect: its load is
// never sent, nor stored cut short; the other loads are filled.
TEST_F(ConsolePlanted, AMedicineNameLongerThanItsColumnKeepsItsLoadOut)
{
    const QString longName(2 * 1024 * 1024, QLatin1Char('A'));
    drop(QStringLiteral("A.Qorv"),
         r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
             + r2(QStringLiteral("6543210"), longName, {1, 5})
             + oneBlister(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2")));
    serve();
    ASSERT_EQ(sim->closedBlisters().size(), 1u) << errors.join('|').toStdString();
    EXPECT_EQ(sim->closedBlisters().front().patientId, QStringLiteral("P2"));
    EXPECT_EQ(count(QStringLiteral("Recarga")), 1);
    const LoadFileContent after = reread(QDir(inFolder()).filePath(QStringLiteral("A.Qorv")));
    ASSERT_FALSE(after.lines.isEmpty());
    EXPECT_FALSE(after.lines.first().Icorrect);
    EXPECT_TRUE(after.lines.first().ErrText.contains(QStringLiteral("CABEN 150")))
        << after.lines.first().ErrText.left(200).toStdString();
}

// A file a stopped console left in its claim folder that cannot go back
// to the load folder (another file of its name stands there) is said once,
// naming the file, the folder and why, with what to do; never only logged
// at every scan. (Once the other file is filled and gone, it goes back.)
TEST_F(ConsolePlanted, AFileThatCannotGoBackFromAStoppedConsolesFolderIsToldOnce)
{
    const QString claim = deadConsolesClaimFolder(inFolder());
    putBytes(QDir(claim).filePath(QStringLiteral("X.Qorv")),
             oneBlister(QStringLiteral("PX"), QStringLiteral("EQUIS"), QStringLiteral("9")));
    drop(QStringLiteral("X.Qorv"), oneBlister(QStringLiteral("PY"), QStringLiteral("YE"), QStringLiteral("8")));
    serve();
    serve();
    const QStringList told = errors.filter(QDir::toNativeSeparators(claim));
    ASSERT_EQ(told.size(), 1) << errors.join('|').toStdString();
    EXPECT_TRUE(told.first().contains(QStringLiteral("X.Qorv"))) << told.first().toStdString();
    EXPECT_TRUE(told.first().contains(QStringLiteral("YA HAY OTRO FICHERO CON ESE NOMBRE")))
        << told.first().toStdString();
}

} // namespace
} // namespace qorv::test
