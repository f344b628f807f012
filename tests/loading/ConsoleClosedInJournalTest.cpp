// A blister the machine closed is noted in its file's results journal
// before anything of it is written. A console that stops before the blister
// is marked loaded leaves the note beside the file it had taken: whoever
// takes the file back writes the loads marked before into it, shows the
// blister to the operator and keeps that load out as doubtful, so that it
// is never filled a second time before someone looks.
#include "ConsoleTestSupport.h"

#include "loading/console/ConsoleRecorder.h"
#include "loading/format/LoadFileWriter.h"
#include "loading/shared/ClosedBlisterNote.h"
#include "loading/shared/ResultsJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

QByteArray twoLoadsOfAStop()
{
    return r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
        + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1, 5})
        + r1(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2"))
        + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {2, 6});
}

void putJournalTestBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// Whether each load of the file says loaded, by its patient.
QMap<QString, bool> loadedByPatient(const QString& path, const QString& folder)
{
    LoadFileSettings s;
    s.folder = folder;
    QMap<QString, bool> out;
    for (const PendingLoadLine& p : LeerFicheroCargas(path, s).lines)
        out[p.RefPaciente] = out.value(p.RefPaciente, true) && p.ICarga;
    return out;
}

// Load 1 filled and marked; load 2 closed by the machine and stored as 57,
// and the console stopped before it was marked.
void journalOfAStop(const QString& file)
{
    ResultsJournal::append(file, {1, QStringLiteral("P1")});
    ResultsJournal::noteClosed(file,
                               {2, QStringLiteral("P2"), QStringLiteral("P2 DOS"), QStringLiteral("ENALAPRIL"), 0});
    ResultsJournal::noteStored(file, 2, 57);
}

TEST(ResultsJournalClosed, AClosedBlisterIsOpenUntilItsLoadIsMarked)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        QByteArray journal;
        QList<int> loaded;
        QList<ResultsJournal::Closed> open;
    };
    const ResultsJournal::Closed two{2, QStringLiteral("P2"), QStringLiteral("P2 DOS"), QStringLiteral("ENALAPRIL"), 0};
    ResultsJournal::Closed twoStored = two;
    twoStored.idRecarga = 57;
    const QList<Case> cases = {
        {"closed only", "closed\t2\tP2\tP2 DOS\tENALAPRIL\n", {}, {two}},
        {"closed and stored", "loaded\t1\tP1\nclosed\t2\tP2\tP2 DOS\tENALAPRIL\nstored\t2\t57\n", {1}, {twoStored}},
        {"closed, stored and marked", "closed\t2\tP2\tP2 DOS\tENALAPRIL\nstored\t2\t57\nloaded\t2\tP2\n", {2}, {}},
        {"a close cut short by the stop", "loaded\t1\tP1\nclosed\t2\tP2\tP2 D", {1}, {}},
        {"a stored note cut short", "closed\t2\tP2\tP2 DOS\tENALAPRIL\nstored\t2\t5", {}, {two}},
    };
    const QString file = dir.filePath(QStringLiteral("A.Qorv"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putJournalTestBytes(ResultsJournal::pathFor(file), c.journal);
        const std::optional<ResultsJournal::Contents> read = ResultsJournal::readAll(file);
        ASSERT_TRUE(read.has_value());
        QList<int> loaded;
        for (const ResultsJournal::Entry& e : read->loaded)
            loaded << e.numCarga;
        EXPECT_EQ(loaded, c.loaded);
        EXPECT_EQ(read->open, c.open);
    }
    putJournalTestBytes(ResultsJournal::pathFor(file), "closed\t2\tP2\tP2 DOS\tENALAPRIL\nsomething\t2\n");
    EXPECT_FALSE(ResultsJournal::readAll(file).has_value()) << "a record that is not one is not passed over";
}

TEST(ResultsJournalClosed, AnOpenCloseIsSettledOnlyByWhoeverCanShowIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("A.Qorv"));
    putJournalTestBytes(file, twoLoadsOfAStop());
    journalOfAStop(file);
    const QByteArray journal = readFile(ResultsJournal::pathFor(file));
    LoadFileSettings settings;
    settings.folder = dir.path();

    // Settled with nowhere to show the blister: nothing moves.
    QString why;
    EXPECT_FALSE(ResultsJournal::settle(file, settings, defaultLoadFileLineCipher(), &why));
    EXPECT_TRUE(why.contains(QStringLiteral("load 2"))) << why.toStdString();
    EXPECT_EQ(readFile(file), twoLoadsOfAStop());
    EXPECT_EQ(readFile(ResultsJournal::pathFor(file)), journal);

    QList<ResultsJournal::Closed> open;
    ASSERT_TRUE(ResultsJournal::settle(file, settings, defaultLoadFileLineCipher(), &why, &open)) << why.toStdString();
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open.first().numCarga, 2);
    EXPECT_EQ(open.first().patient, QStringLiteral("P2 DOS"));
    EXPECT_EQ(open.first().idRecarga, 57);
    EXPECT_FALSE(QFileInfo::exists(ResultsJournal::pathFor(file)));
    const QMap<QString, bool> loaded = loadedByPatient(file, dir.path());
    EXPECT_TRUE(loaded.value(QStringLiteral("P1"))) << "a load marked before the stop is lost";
    EXPECT_FALSE(loaded.value(QStringLiteral("P2"))) << "marked loaded on a note alone";
}

class ConsoleClosedInJournal : public ConsoleFixture {};

// A console stopped with a blister closed and stored, not yet marked: the
// next start shows it, the load marked before is kept, and the file is not
// filled again.
TEST_F(ConsoleClosedInJournal, ABlisterLeftClosedIsShownAtTheNextStartAndNotFilledAgain)
{
    const QString claim =
        QDir(inFolder()).filePath(QStringLiteral(".qorv-claim.%1.%2").arg(hostNameForFileNames()).arg(999999));
    ASSERT_TRUE(QDir().mkpath(claim));
    const QString taken = QDir(claim).filePath(QStringLiteral("A.Qorv"));
    putJournalTestBytes(taken, twoLoadsOfAStop());
    journalOfAStop(taken);

    console = std::make_unique<LoadFileConsole>();
    console->setMachine(tcp.get());
    console->setDataModule(dm.get());
    console->setLabelOutput(pdf.get());
    console->fileSettleMs = 0; // each file is written whole before a tick looks
    console->hooks.showError = [this](const QString& t) { errors << t; };
    console->show();

    const QString shown = errors.join('|');
    EXPECT_TRUE(shown.contains(QStringLiteral("P2 DOS"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("SE GUARDO COMO CARGA 57"))) << shown.toStdString();
    const QString back = QDir(inFolder()).filePath(QStringLiteral("A.Qorv"));
    ASSERT_TRUE(QFileInfo::exists(back)) << "the file did not go back to the load folder";
    EXPECT_FALSE(QFileInfo::exists(ResultsJournal::pathFor(taken)));
    const QMap<QString, bool> loaded = loadedByPatient(back, inFolder());
    EXPECT_TRUE(loaded.value(QStringLiteral("P1")));
    EXPECT_FALSE(loaded.value(QStringLiteral("P2")));

    console->TCargaAutoTimer();
    waitUntil([&] { return !console->runActive(); });
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0) << "filled again before anyone looked";
    EXPECT_TRUE(sim->closedBlisters().empty());
}

// The journals in the claim folders of `in`, with what they hold.
QMap<QString, QByteArray> journalsIn(const QString& in)
{
    QMap<QString, QByteArray> out;
    const QDir dir(in);
    for (const QString& claim :
         dir.entryList({QStringLiteral(".qorv-claim.*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QDir folder(dir.filePath(claim));
        for (const QString& name : folder.entryList({QStringLiteral("*.loaded")}, QDir::Files | QDir::Hidden))
            out[name] = readFile(folder.filePath(name));
    }
    return out;
}

// The note is one record in the journal of the file taken: a served file
// leaves no note of its own in the program folder while its blister is
// saved, and nothing at all once its blisters are marked.
TEST_F(ConsoleClosedInJournal, AServedFileNotesItsClosedBlistersBesideIt)
{
    drop(QStringLiteral("A.Qorv"), twoLoadsOfAStop());
    QList<int> notesApart;
    QList<QByteArray> journals;
    QList<std::pair<BlisterState, BlisterKept>> closes;
    // The save asks the machine for humidity and temperature: the blister
    // is closed, noted, and not yet stored.
    SimulatedDispenser* machine = sim.get();
    sim->onHTRequest = [&, machine] {
        if (machine->closedBlisters().size() <= size_t(journals.size()))
            return; // not a save's question
        notesApart << int(QDir(ClosedBlisterNote::folder()).entryList(QDir::Files | QDir::Hidden).size());
        journals << journalsIn(inFolder()).value(QStringLiteral("A.Qorv.loaded"));
        // The run's record of the blister says as much: closed, its close
        // kept where every console reads, nothing owed.
        const CapturedBlister* b = console->run().blister();
        closes << (b ? std::make_pair(b->life.state(), b->life.kept(BlisterRecord::JournalClosed))
                     : std::make_pair(BlisterState::Captured, BlisterKept::No));
    };
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("Recarga")) == 2 && !console->runActive(); }))
        << errors.join('|').toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    ASSERT_FALSE(journals.isEmpty());
    for (qsizetype i = 0; i < journals.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(notesApart.at(i), 0);
        EXPECT_TRUE(journals.at(i).contains("closed\t")) << journals.at(i).toStdString();
    }
    EXPECT_TRUE(journals.first().contains("closed\t1\tP1\tP1 UNO\t")) << journals.first().toStdString();
    EXPECT_TRUE(journals.last().contains("closed\t2\tP2\tP2 DOS\t")) << journals.last().toStdString();
    EXPECT_TRUE(journalsIn(inFolder()).isEmpty());
    const auto sharedClose = std::make_pair(BlisterState::Closed, BlisterKept::Shared);
    EXPECT_EQ(closes, (QList<std::pair<BlisterState, BlisterKept>>{sharedClose, sharedClose}));
}

// What the window hears of a blister's close (its load completed) comes
// only once the close stands in the journal every console reads: a stop
// at that moment never leaves a close told and not recorded.
TEST_F(ConsoleClosedInJournal, ACloseIsInTheJournalBeforeTheWindowHearsOfIt)
{
    drop(QStringLiteral("A.Qorv"), twoLoadsOfAStop());
    // The journal as it stood the first time the window heard each close.
    QMap<int, QByteArray> journalWhenTold;
    QObject::connect(console.get(), &LoadFileConsole::loadStateChanged, console.get(), [&](LoadState now) {
        const CapturedBlister* b = console->run().blister();
        if (now == LoadState::Completed && b && !journalWhenTold.contains(b->numCarga))
            journalWhenTold.insert(b->numCarga, journalsIn(inFolder()).value(QStringLiteral("A.Qorv.loaded")));
    });
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("Recarga")) == 2 && !console->runActive(); }))
        << errors.join('|').toStdString();
    ASSERT_EQ(journalWhenTold.keys(), (QList<int>{1, 2}));
    EXPECT_TRUE(journalWhenTold.value(1).contains("closed\t1\tP1\tP1 UNO\t")) << journalWhenTold.value(1).toStdString();
    EXPECT_TRUE(journalWhenTold.value(2).contains("closed\t2\tP2\tP2 DOS\t")) << journalWhenTold.value(2).toStdString();
}

// A file read from outside the load folder is not taken from it: its
// closed blisters are noted apart, in the program folder, as before.
TEST_F(ConsoleClosedInJournal, AFileReadFromElsewhereNotesItsClosedBlistersApart)
{
    setIni("IRSERVICIO", QStringLiteral("0"));
    console->show();
    const QString elsewhere = folder.file(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString file = QDir(elsewhere).filePath(QStringLiteral("B.Qorv"));
    putJournalTestBytes(file, twoLoadsOfAStop());
    ASSERT_TRUE(console->LeerFichero(file));
    QList<int> notesApart;
    QList<bool> journalBeside;
    QList<bool> keptApart;
    SimulatedDispenser* machine = sim.get();
    sim->onHTRequest = [&, machine] {
        if (machine->closedBlisters().size() <= size_t(notesApart.size()))
            return;
        notesApart << int(QDir(ClosedBlisterNote::folder()).entryList(QDir::Files | QDir::Hidden).size());
        journalBeside << QFileInfo::exists(ResultsJournal::pathFor(file));
        const CapturedBlister* b = console->run().blister();
        keptApart << (b && b->life.kept(BlisterRecord::JournalClosed) == BlisterKept::ThisWorkstation
                      && !b->life.inSharedJournal());
    };
    console->MenuIniciarClick();
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("Recarga")) == 2 && !console->runActive(); }))
        << errors.join('|').toStdString();
    EXPECT_EQ(notesApart, (QList<int>{1, 1}));
    EXPECT_EQ(journalBeside, (QList<bool>{false, false}));
    EXPECT_EQ(keptApart, (QList<bool>{true, true}));
    EXPECT_TRUE(QDir(ClosedBlisterNote::folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// Where the console's recorder is told the blister's file lies: held in
// this console's claim folder, or not.
struct RecordPlaceForTest : ConsoleRecordPlace {
    bool held = false;
    QStringList written;
    // Where a cancelled blister's load is kept out; nothing: nothing needs it.
    std::optional<BlisterKept> keep = BlisterKept::Shared;
    bool doubtWritable = true;
    bool resultWritable = true;
    QStringList doubts; // what each doubtful mark written says
    QList<int> results; // the loads whose results were written
    bool journalHeld(const QString&) const override { return held; }
    void journalWritten(const QString& filePath) override { written << filePath; }
    std::optional<BlisterKept> keepCancelled(const CapturedBlister&, QString* why) override
    {
        if (keep == BlisterKept::No && why)
            *why = QStringLiteral("full");
        return keep;
    }
    bool markDoubt(const CapturedBlister&, const QString& text, QString*) override
    {
        if (doubtWritable)
            doubts << text;
        return doubtWritable;
    }
    bool resultWritten(const CapturedBlister& b) override
    {
        if (resultWritable)
            results << b.numCarga;
        return resultWritable;
    }
};

// The console's one recorder, for each record a blister's moves owe, its
// file held in the claim folder or not: the journal's records go into the
// file's results journal, read back as every console reads it, or into
// the blister's note apart in this workstation's folder; the records the
// console's other steps write (its cancel mark, the stored load, the
// doubtful mark) are not kept here and stay owed.
TEST_F(ConsoleClosedInJournal, TheRecorderWritesEachRecordWhereTheBlistersFileLies)
{
    struct Step {
        BlisterEvent event;
        BlisterRecord owes;
        // The journal's open blister once written: closed, sent.
        bool closed, sent;
    };
    const Step journalSteps[] = {
        {BlisterEvent::Start, BlisterRecord::JournalStarted, false, false},
        {BlisterEvent::OrdersOut, BlisterRecord::JournalSent, false, true},
        // A close says all: the journal reads it as closed, whatever went before.
        {BlisterEvent::MachineClosed, BlisterRecord::JournalClosed, true, false},
    };
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "its file held in the claim folder" : "its file elsewhere");
        const QString file = drop(held ? QStringLiteral("held.Qorv") : QStringLiteral("apart.Qorv"),
                                  r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
                                      + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1, 2}));
        CapturedBlister b;
        b.filePath = file;
        b.numCarga = 1;
        b.load.RefPaciente = QStringLiteral("P1");
        b.load.Nombre = QStringLiteral("UNO");
        b.lines << PendingLoadLine{};
        b.lines.back().IdMedicamento = QStringLiteral("6543210");
        RecordPlaceForTest place;
        place.held = held;
        ConsoleBlisterRecorder recorder(place, b);
        for (const Step& step : journalSteps) {
            SCOPED_TRACE(blisterEventName(step.event));
            ASSERT_TRUE(b.life.move(step.event, recorder)) << b.life.describe().toStdString();
            EXPECT_TRUE(b.life.mayTell()) << b.life.describe().toStdString();
            EXPECT_EQ(b.life.kept(step.owes), held ? BlisterKept::Shared : BlisterKept::ThisWorkstation);
            const std::optional<ResultsJournal::Contents> journal = ResultsJournal::readAll(file);
            ASSERT_TRUE(journal.has_value());
            if (held) {
                ASSERT_EQ(journal->open.size(), 1);
                EXPECT_EQ(journal->open.at(0).refPaciente, QStringLiteral("P1"));
                EXPECT_EQ(journal->open.at(0).closed, step.closed);
                EXPECT_EQ(journal->open.at(0).sent, step.sent);
                EXPECT_FALSE(b.marks->note.isOpen());
            } else {
                EXPECT_TRUE(journal->open.isEmpty());
                EXPECT_TRUE(b.marks->note.isOpen());
            }
        }
        EXPECT_EQ(place.written, held ? QStringList{file} : QStringList{});
        // Its load stored: the journal says as which, then its results are
        // written, before the move is told.
        b.idRecarga = 7;
        ASSERT_TRUE(b.life.move(BlisterEvent::Stored, recorder));
        EXPECT_TRUE(b.life.mayTell()) << b.life.describe().toStdString();
        EXPECT_EQ(b.life.kept(BlisterRecord::LoadStored), BlisterKept::Shared);
        EXPECT_EQ(place.results, QList<int>{1});
        if (held) {
            const std::optional<ResultsJournal::Contents> journal = ResultsJournal::readAll(file);
            ASSERT_TRUE(journal.has_value());
            ASSERT_EQ(journal->open.size(), 1);
            EXPECT_EQ(journal->open.at(0).idRecarga, 7);
        }
        b.marks->note.done();
        ResultsJournal::remove(file);
    }
    // How each blister ends where the console writes what its end owes:
    // the cancel mark, the stored load, the doubtful mark, each kept where
    // it could be, or owed (and the blister's note left open) where not.
    struct Ending {
        const char* name;
        std::vector<BlisterEvent> events; // after its Start
        BlisterRecord owes;
        bool held; // its file in the claim folder
        std::optional<BlisterKept> keep; // the cancel mark
        bool doubtWritable, resultWritable;
        BlisterKept kept; // where the last record went
        bool noteOpen; // the note apart stays
        // The journal's blister once written: none (cancelled), or open.
        int journalOpen;
    };
    using BE = BlisterEvent;
    using BR = BlisterRecord;
    using BK = BlisterKept;
    const Ending endings[] = {
        {"cancelled, its load marked",
         {BE::OrdersOut, BE::CancelAsked, BE::Cancelled},
         BR::CancelMark,
         true,
         BK::Shared,
         true,
         true,
         BK::Shared,
         false,
         0},
        {"cancelled, its file elsewhere",
         {BE::OrdersOut, BE::CancelAsked, BE::Cancelled},
         BR::CancelMark,
         false,
         BK::Shared,
         true,
         true,
         BK::Shared,
         false,
         0},
        {"cancelled before its INIT: nothing to keep out",
         {BE::Cancelled},
         BR::CancelMark,
         true,
         std::nullopt,
         true,
         true,
         BK::ThisWorkstation,
         false,
         0},
        {"cancelled, its mark not writable",
         {BE::OrdersOut, BE::CancelAsked, BE::Cancelled},
         BR::CancelMark,
         false,
         BK::No,
         true,
         true,
         BK::No,
         true,
         0},
        {"said not filled",
         {BE::OrdersOut, BE::EndUnknown, BE::SaidNotFilled},
         BR::CancelMark,
         true,
         BK::Shared,
         true,
         true,
         BK::Shared,
         false,
         0},
        {"closed, nothing stored, its file not written",
         {BE::OrdersOut, BE::MachineClosed, BE::Stored},
         BR::LoadStored,
         true,
         BK::Shared,
         true,
         false,
         BK::No,
         false,
         1},
        {"its end lost with the link, marked doubtful",
         {BE::OrdersOut, BE::EndUnknown, BE::LeftDoubtful},
         BR::DoubtMark,
         false,
         BK::Shared,
         true,
         true,
         BK::Shared,
         false,
         0},
        {"its end lost, no mark: its journal tells",
         {BE::OrdersOut, BE::EndUnknown, BE::LeftDoubtful},
         BR::DoubtMark,
         true,
         BK::Shared,
         false,
         true,
         BK::Shared,
         false,
         1},
        {"its end lost, no mark: its note apart tells",
         {BE::OrdersOut, BE::EndUnknown, BE::LeftDoubtful},
         BR::DoubtMark,
         false,
         BK::Shared,
         false,
         true,
         BK::ThisWorkstation,
         true,
         0},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        CapturedBlister b;
        b.filePath = drop(QStringLiteral("ends.Qorv"),
                          r1(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2")));
        b.numCarga = 1;
        b.load.RefPaciente = QStringLiteral("P2");
        RecordPlaceForTest place;
        place.held = e.held;
        place.keep = e.keep;
        place.doubtWritable = e.doubtWritable;
        place.resultWritable = e.resultWritable;
        ConsoleBlisterRecorder recorder(place, b, nullptr, QStringLiteral("DUDOSO"));
        ASSERT_TRUE(b.life.move(BE::Start, recorder));
        for (const BE event : e.events)
            ASSERT_TRUE(b.life.move(event, recorder))
                << blisterEventName(event) << ": " << b.life.describe().toStdString();
        EXPECT_EQ(b.life.kept(e.owes), e.kept);
        EXPECT_EQ(b.life.owed(), e.kept == BK::No ? e.owes : BR::None);
        EXPECT_EQ(b.marks->note.isOpen(), e.noteOpen);
        EXPECT_EQ(place.doubts,
                  e.owes == BR::DoubtMark && e.doubtWritable ? QStringList{QStringLiteral("DUDOSO")} : QStringList{});
        const std::optional<ResultsJournal::Contents> journal = ResultsJournal::readAll(b.filePath);
        ASSERT_TRUE(journal.has_value());
        EXPECT_EQ(journal->open.size(), e.journalOpen);
        b.marks->note.done();
        ResultsJournal::remove(b.filePath);
    }
}

} // namespace
} // namespace qorv::test
