// A load is whole by the load file's own format only once its L1 record is
// read. Another program that writes a file, closes it, pauses and appends
// the rest later leaves a file that stands still and reads whole to its
// last line, yet its last load may lack medicines: that load is never sent.
// The file is listed as being written; one that stays so is told, naming
// the file and the patient, and the loads before it are filled. Written on
// by its writer, the file is taken again and the last load filled whole.
#include "ConsoleTestSupport.h"

#include "support/PeerProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <unistd.h>

namespace qorv::test {
namespace {

const QString ClosingWriterPeer = QStringLiteral("ConsoleLoadWholePeer.Run");

// Writes each piece when told, opening the file to append and closing it
// again: between two pieces nobody holds it open, as a writer that closes
// and comes back later.
TEST(ConsoleLoadWholePeer, Run)
{
    if (peerRole() != QLatin1String("closing-writer"))
        GTEST_SKIP() << "run by the load-file tests only";
    const QStringList args = peerArguments();
    const QByteArray path = QFile::encodeName(args.value(0));
    for (int i = 1; i < args.size(); ++i) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ASSERT_GE(fd, 0);
        const QByteArray piece = args.at(i).toLatin1();
        ASSERT_EQ(::write(fd, piece.constData(), size_t(piece.size())), ssize_t(piece.size()));
        ASSERT_EQ(::close(fd), 0);
        std::printf("wrote %d\n", i);
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
    }
}

bool writerSaid(QProcess& p, const QByteArray& line, QByteArray* said)
{
    while (!said->contains(line + '\n')) {
        if (!p.waitForReadyRead(-1))
            return false;
        *said += p.readAllStandardOutput();
    }
    return true;
}

class ConsoleLoadWhole : public ConsoleFixture {
protected:
    void tick()
    {
        console->TCargaAutoTimer();
        ASSERT_TRUE(waitUntil([&] { return !console->runActive(); })) << consoleRunStateName(console->run().state());
    }

    const ConsoleFile* listed(const QString& name) const
    {
        const QList<ConsoleFile>& files = console->files();
        const auto f = std::find_if(files.cbegin(), files.cend(),
                                    [&](const ConsoleFile& f) { return f.NomFic == name; });
        return f == files.cend() ? nullptr : &*f;
    }
};

TEST_F(ConsoleLoadWhole, ALoadWithoutItsL1IsNeverSentAndTheLoadsBeforeItAreFilled)
{
    // Each case's file holds blisters of the week of their own numbers
    // (`run`): the case before stored the same patients' week.
    const auto first = [](int run) {
        return r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1%1").arg(run))
            + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1, 5})
            + l1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1%1").arg(run))
            + l2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), "1");
    };
    const auto header = [](int run) {
        return r1(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2%1").arg(run));
    };
    const QByteArray enalapril = r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1, 5});
    const auto rest = [](int run) {
        return r2(QStringLiteral("7123456"), QStringLiteral("SINTROM 1/2"), {2})
            + l1(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2%1").arg(run))
            + l2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), "1")
            + l2(QStringLiteral("7123456"), QStringLiteral("SINTROM 1/2"), "1");
    };
    struct Case {
        const char* name;
        QByteArray written, later; // the writer's first piece, and the rest
        bool earlierFilled; // the first patient is filled before the rest comes
        QString toldNames; // what the operator's message names beside the file
    };
    const Case cases[] = {
        {"paused after the last patient's first medicine", first(1) + header(1) + enalapril, rest(1), true,
         QStringLiteral("P2 DOS")},
        // Written again with its results, the file would lose the R1 its
        // writer goes on from: nothing of it is taken.
        {"paused after the last patient's R1", first(2) + header(2), enalapril + rest(2), false, QStringLiteral("(2)")},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("W%1.Qorv").arg(++run);
        const QString file = QDir(inFolder()).filePath(name);
        const int storedBefore = count(QStringLiteral("Recarga"));
        const int linesBefore = count(QStringLiteral("RecargaLinea"));
        const size_t closedBefore = sim->closedBlisters().size();
        errors.clear();
        QProcess writer;
        startPeer(writer, ClosingWriterPeer, QStringLiteral("closing-writer"),
                  {file, QString::fromLatin1(c.written), QString::fromLatin1(c.later)});
        QByteArray said;
        ASSERT_TRUE(writerSaid(writer, "wrote 1", &said)) << said.toStdString();

        // Closed by its writer and standing still, whole to its last line,
        // however many ticks look.
        console->fileSettleMs = 0;
        console->unfinishedLoadMs = 3600000;
        for (int i = 0; i < 3; ++i)
            tick();
        EXPECT_EQ(sim->closedBlisters().size(), closedBefore) << "a load of a file not whole went to the machine";
        ASSERT_NE(listed(name), nullptr);
        EXPECT_TRUE(listed(name)->settling) << "not listed as being written";
        EXPECT_TRUE(listed(name)->Icorrect) << listed(name)->reason.toStdString();
        EXPECT_EQ(console->serviceState(), ServiceState::Waiting) << errors.join('|').toStdString();

        // It stays so: the operator is told once, and what is whole of it
        // is filled.
        console->unfinishedLoadMs = 0;
        for (int i = 0; i < 3; ++i)
            tick();
        const QStringList told = errors.filter(name);
        ASSERT_EQ(told.size(), 1) << errors.join('|').toStdString();
        EXPECT_TRUE(told.first().contains(c.toldNames)) << told.first().toStdString();
        EXPECT_EQ(count(QStringLiteral("Recarga")) - storedBefore, c.earlierFilled ? 1 : 0);
        for (size_t i = closedBefore; i < sim->closedBlisters().size(); ++i)
            EXPECT_EQ(sim->closedBlisters().at(i).patientId, QStringLiteral("P1")) << "the last load went unfinished";
        EXPECT_TRUE(QFileInfo::exists(file)) << "a file still being written was deleted";
        EXPECT_EQ(console->serviceState(), ServiceState::Waiting) << errors.join('|').toStdString();

        // Its writer writes the rest: every patient filled whole, once.
        writer.write("\n");
        writer.waitForBytesWritten(-1);
        ASSERT_TRUE(writerSaid(writer, "wrote 2", &said)) << said.toStdString();
        writer.write("\n");
        writer.closeWriteChannel();
        ASSERT_TRUE(writer.waitForFinished(-1));
        ASSERT_EQ(writer.exitCode(), 0) << said.toStdString() << writer.readAllStandardError().toStdString();
        ASSERT_TRUE(serveUntil([&] { return !QFileInfo::exists(file); })) << errors.join('|').toStdString();
        EXPECT_EQ(count(QStringLiteral("Recarga")) - storedBefore, 2);
        EXPECT_EQ(count(QStringLiteral("RecargaLinea")) - linesBefore, 3) << "a blister went with a medicine missing";
        EXPECT_EQ(sim->closedBlisters().size() - closedBefore, 2u);
    }
}

// A load whose L1 record stands with no L2 line after it is whole. The
// console's rewrite of the file (a load left unticked, the rest filled)
// keeps that L1: the file reads as whole as before, and the load is filled
// when its turn comes, never held as still being written.
TEST_F(ConsoleLoadWhole, TheConsolesRewriteKeepsTheL1OfALoadWithoutL2Lines)
{
    setIni("IRSERVICIO", QStringLiteral("0"));
    console->show();
    ASSERT_FALSE(console->serviceMode());
    const QString file = drop(QStringLiteral("three.Qorv"),
                              r1(QStringLiteral("P-0001"), QStringLiteral("UNO"), QStringLiteral("1"))
                                  + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1, 5})
                                  + l1(QStringLiteral("P-0001"), QStringLiteral("UNO"), QStringLiteral("1"))
                                  + l2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), "1")
                                  + r1(QStringLiteral("P-0002"), QStringLiteral("DOS"), QStringLiteral("2"))
                                  + r2(QStringLiteral("7123456"), QStringLiteral("SINTROM 1/2"), {2})
                                  + l1(QStringLiteral("P-0002"), QStringLiteral("DOS"), QStringLiteral("2")));
    ASSERT_EQ(unfinishedLoadOf(reread(file)), 0);
    console->BuscarCargasDisponibles();
    ASSERT_TRUE(waitUntil(
        [&] { return listed(QStringLiteral("three.Qorv")) && !listed(QStringLiteral("three.Qorv"))->settling; }));
    console->FileClicked(0);
    ASSERT_EQ(console->loads().size(), 2);
    console->LoadDoubleClicked(1); // load 2 unticked
    ASSERT_FALSE(console->loads().at(1).Selected);
    console->MenuIniciarClick();
    ASSERT_TRUE(waitUntil([&] { return !console->runActive() && sim->closedBlisters().size() == 1; }))
        << errors.join('|').toStdString();

    const LoadFileContent after = reread(file);
    EXPECT_EQ(after.labelledLoads, 2) << readFile(file).toStdString();
    EXPECT_EQ(unfinishedLoadOf(after), 0) << "the console's own rewrite made the file look unfinished";
    EXPECT_TRUE(readFile(file).contains("L1;P-0002;DOS;2;")) << readFile(file).toStdString();
    // Ticked again and started, the load goes to the machine.
    console->FileClicked(0);
    ASSERT_EQ(console->loads().size(), 2);
    EXPECT_FALSE(console->loads().at(1).unfinished);
    if (!console->loads().at(1).Selected)
        console->LoadDoubleClicked(1);
    console->MenuIniciarClick();
    ASSERT_TRUE(waitUntil([&] { return !console->runActive() && sim->closedBlisters().size() == 2; }))
        << errors.join('|').toStdString();
    EXPECT_EQ(sim->closedBlisters().back().patientId, QStringLiteral("P-0002"));
}

} // namespace
} // namespace qorv::test
