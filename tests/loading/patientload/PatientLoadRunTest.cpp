// The run of the patient load screen on its own: every command in every
// state, allowed or refused with a reason; the captured blister is a copy
// nothing outside reaches; "what was charged" of a blister finished by
// hand; the doses of a period's saved blisters; one run per machine; each
// blister's life, driven by the moves the screens make, ends once.
#include "loading/patient/PatientLoadRun.h"

#include "base/SharedFile.h"
#include "data/LotsUsed.h"
#include "loading/patient/DeskBlisterNote.h"
#include "support/TempProgramFolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <vector>

namespace qorv::test {
namespace {

using C = RunCommand;
using S = RunState;

TEST(PatientLoadRunTable, EveryCommandInEveryStateIsAllowedOrRefusedWithAReason)
{
    const std::set<C> always{C::ListClick};
    const std::set<C> idleOnly{C::ListDoubleClick, C::ChangePeriod, C::Start,        C::ForceManual,
                               C::Print,           C::MainMenu,     C::WorkspaceTab, C::OpenScreen};
    // What each state allows besides the click on a row.
    const std::map<S, std::set<C>> allowed{
        {S::Idle,
         {C::ListDoubleClick, C::ChangePeriod, C::Start, C::ForceManual, C::Print, C::MainMenu, C::WorkspaceTab,
          C::OpenScreen, C::Leave}},
        {S::Preparing, {C::Stop, C::Leave}},
        {S::Between, {C::Stop, C::Leave}},
        {S::Sending, {C::Leave}},
        {S::Filling, {C::Stop, C::FinishNow, C::AcceptPack, C::Leave}},
        {S::HandFilling, {}},
        {S::Saving, {}},
        {S::SaveFailed, {C::RetrySave, C::Discard}},
    };
    ASSERT_EQ(int(allowed.size()), kRunStateCount);
    for (int s = 0; s < kRunStateCount; ++s) {
        for (int c = 0; c < kRunCommandCount; ++c) {
            const S state = S(s);
            const C command = C(c);
            SCOPED_TRACE((runStateName(state) + u' ' + runCommandName(command)).toStdString());
            const bool expected = always.count(command) != 0 || allowed.at(state).count(command) != 0;
            const RunVerdict v = runAllows(state, command);
            EXPECT_EQ(v.allowed, expected);
            EXPECT_EQ(v.reason.isEmpty(), v.allowed) << "a refusal says why, an allowed command says nothing";
        }
    }
    // The reasons the pharmacist reads for the commands most often refused.
    EXPECT_EQ(runAllows(S::Filling, C::MainMenu).reason,
              QStringLiteral("HAY UNA CARGA EN CURSO: TERMINE O CANCELE EL BLISTER ANTES"));
    EXPECT_EQ(runAllows(S::SaveFailed, C::Leave).reason,
              QStringLiteral("EL BLISTER LLENADO NO SE HA GUARDADO: GUARDELO DE NUEVO O DESCARTELO ANTES"));
    EXPECT_EQ(runAllows(S::Sending, C::Stop).reason,
              QStringLiteral("ESPERE: SE ESTAN ENVIANDO LAS ORDENES DEL BLISTER A LA MAQUINA"));
    EXPECT_EQ(runAllows(S::Idle, C::Stop).reason, QStringLiteral("NO HAY NINGUN BLISTER EN LA MAQUINA"));
    for (C c : idleOnly)
        EXPECT_TRUE(runAllows(S::Idle, c)) << runCommandName(c).toStdString();
}

TDosisPtr dose(TRecarga& r, int med, int idSpd, const QString& cells, bool spd = true, int tipoCarga = 0)
{
    TDosis d;
    d.idMedicamento = med;
    d.idSPD = idSpd;
    d.SPD = spd;
    d.TipoCarga = tipoCarga;
    d.ProductName = QStringLiteral("MED %1").arg(med);
    d.LoadDosisFromString(cells);
    return r.Add(std::move(d));
}

const QString kWeek = QStringLiteral("1;0;0;0;1;0;0;0;1;0;0;0;1;0;0;0;1;0;0;0;1;0;0;0;1;0;0;0;");

MemTable tabletsLayout()
{
    MemTable t;
    t.addField(QStringLiteral("IdMedicamento"), FieldType::WideText);
    t.addField(QStringLiteral("Cantidad"), FieldType::Integer);
    t.createDataSet();
    t.append({{QStringLiteral("IdMedicamento"), QStringLiteral("earlier blister")}, {QStringLiteral("Cantidad"), 3}});
    return t;
}

// The run's state follows its blister's life: no blister in course
// between blisters, a blister sent before it fills, filled before it is
// saved; any other move is refused and changes nothing.
TEST(PatientLoadRunTable, EachRunStateFitsOnlyTheBlisterLivesItCanStandFor)
{
    using B = BlisterEvent;
    struct Life {
        const char* name;
        std::vector<B> events; // from a captured blister; empty name: none
        bool none;
        std::set<S> fits;
    };
    const Life lives[]{
        {"no blister", {}, true, {S::Idle, S::Preparing, S::Between}},
        {"captured", {}, false, {S::Sending, S::HandFilling}},
        {"sent", {B::Start}, false, {S::Sending}},
        {"filling", {B::Start, B::OrdersOut}, false, {S::Filling}},
        {"link lost", {B::Start, B::OrdersOut, B::EndUnknown}, false, {S::Filling}},
        {"closed", {B::Start, B::OrdersOut, B::MachineClosed}, false, {S::HandFilling, S::Saving, S::SaveFailed}},
        {"closed after its cancel",
         {B::Start, B::OrdersOut, B::CancelAsked, B::Cancelled, B::MachineClosed},
         false,
         {S::HandFilling, S::Saving, S::SaveFailed}},
        {"stored", {B::Start, B::OrdersOut, B::MachineClosed, B::Stored}, false, {S::Idle, S::Preparing, S::Between}},
    };
    for (const Life& l : lives) {
        SCOPED_TRACE(l.name);
        MachineBlister life;
        for (B e : l.events)
            ASSERT_TRUE(moveBlister(life, e));
        for (int i = 0; i < kRunStateCount; ++i) {
            const S st = S(i);
            EXPECT_EQ(PatientLoadRun::stateFits(st, l.none ? nullptr : &life), l.fits.count(st) == 1)
                << runStateName(st).toStdString();
            PatientLoadRun run;
            EXPECT_EQ(run.setState(st, l.none ? nullptr : &life), l.fits.count(st) == 1);
            EXPECT_EQ(run.state(), l.fits.count(st) ? st : S::Idle) << "a refused move changes nothing";
        }
    }
}

// A load screen's blister writes its records through the core's recorder:
// what a console keeps in its journal is this workstation's copy; the
// stored load is where every workstation reads, except at the ward screen,
// which stores none.
TEST(PatientLoadRunLife, TheLoadScreensRecordsGoThroughTheCoresRecorder)
{
    for (const bool ward : {false, true}) {
        SCOPED_TRACE(ward ? "ward" : "patient and category");
        BlisterRecorder& notes = ward ? static_cast<BlisterRecorder&>(WorkstationNotes::ward())
                                      : static_cast<BlisterRecorder&>(WorkstationNotes::loadScreens());
        MachineBlister life;
        for (BlisterEvent e :
             {BlisterEvent::Start, BlisterEvent::OrdersOut, BlisterEvent::MachineClosed, BlisterEvent::Stored}) {
            ASSERT_TRUE(moveBlister(life, e, notes));
            EXPECT_TRUE(life.mayTell()) << "nothing left owed";
        }
        EXPECT_EQ(life.kept(BlisterRecord::JournalStarted), BlisterKept::ThisWorkstation);
        EXPECT_EQ(life.kept(BlisterRecord::JournalClosed), BlisterKept::ThisWorkstation);
        EXPECT_EQ(life.kept(BlisterRecord::LoadStored), ward ? BlisterKept::ThisWorkstation : BlisterKept::Shared);
        EXPECT_EQ(life.end(), BlisterEnd::Stored);
    }
}

TEST(PatientLoadRunCapture, TheCapturedBlisterIsACopyThatNothingOutsideChanges)
{
    TempProgramFolder folder; // where its blisters are noted
    TRecarga shown;
    dose(shown, 100, 1, kWeek);
    dose(shown, 300, 2, QStringLiteral("0;"), false);
    PatientLoadRun run;
    const quint64 before = run.epoch();
    const CapturedPatientBlister& b = run.capture(shown, 7, QStringLiteral("P-7"), QStringLiteral("ANA"),
                                                  QDate(2026, 3, 2), QDate(2026, 3, 8), 2, 3, tabletsLayout());
    EXPECT_EQ(run.state(), S::Sending);
    EXPECT_TRUE(run.inFlight());
    EXPECT_NE(run.epoch(), before);
    EXPECT_EQ(b.lots.rowCount(), 0) << "each blister counts its own tablets";
    ASSERT_EQ(b.carga.DosisCount(), 2);
    // The list planned again, or its doses changed, leave the copy alone.
    shown.GetDosis(0)->LoadDosisFromString(QStringLiteral("9;9;"));
    shown.ClearDosis();
    EXPECT_EQ(b.carga.GetDosis(0)->TotalPills, 7);
    EXPECT_EQ(b.carga.GetDosis(0)->idMedicamento, 100);
    EXPECT_TRUE(b.describe().contains(QStringLiteral("P-7")));
    EXPECT_TRUE(b.describe().contains(QStringLiteral("2/3")));
}

TEST(PatientLoadRunCapture, WhatWasChargedKeepsTheReportedCellsAndDropsWhatNeverCameIn)
{
    TempProgramFolder folder; // where its blisters are noted
    TRecarga shown;
    dose(shown, 100, 1, kWeek); // charged whole
    dose(shown, 200, 2, kWeek); // three pills placed
    dose(shown, 300, 3, kWeek); // never reported
    dose(shown, 400, 4, QStringLiteral("2;"), false); // outside the blister
    dose(shown, 500, 5, kWeek, true, 1); // a hand dose
    PatientLoadRun run;
    CapturedPatientBlister& b = run.capture(shown, 7, QStringLiteral("P-7"), {}, QDate(2026, 3, 2), QDate(2026, 3, 8),
                                            1, 1, tabletsLayout());
    const TDosisPtr whole = b.carga.GetDosis(0);
    whole->Mode = dm_Charged;
    const TDosisPtr part = b.carga.GetDosis(1);
    part->Mode = dm_Charging;
    TArrayPastillas placed(28, 0);
    placed[0] = placed[4] = placed[8] = 1; // the machine's report: 28 cells, what it placed so far
    part->SetDosis(placed);
    b.reported.insert(part.get());
    EXPECT_EQ(b.notCharged(), (QStringList{QStringLiteral("MED 200"), QStringLiteral("MED 300")}));
    b.keepOnlyCharged();
    QStringList kept;
    for (const TDosisPtr& d : b.carga.Doses())
        kept << QStringLiteral("%1:%2").arg(d->idMedicamento).arg(d->TotalPills);
    EXPECT_EQ(kept, (QStringList{"100:7", "200:3", "400:2", "500:7"}));
    EXPECT_EQ(part->strDosis.left(18), QStringLiteral("1;0;0;0;1;0;0;0;1;"));
    EXPECT_TRUE(b.notCharged().isEmpty());
}

TEST(PatientLoadRunPeriod, TheDosesOfSavedBlistersAreRememberedForTheirPeriodOnly)
{
    TempProgramFolder folder; // where its blisters are noted
    TRecarga first;
    dose(first, 100, 1, kWeek);
    TRecarga other;
    const TDosisPtr samePlannedAgain = dose(other, 100, 1, kWeek);
    const TDosisPtr notSaved = dose(other, 200, 2, kWeek);
    PatientLoadRun run;
    const QString week = periodKey(7, QDate(2026, 3, 2), QDate(2026, 3, 8), 0, 0);
    run.setPeriod(week);
    run.capture(first, 7, {}, {}, QDate(2026, 3, 2), QDate(2026, 3, 8), 1, 2, tabletsLayout());
    ASSERT_TRUE(run.startGoesOut() && run.ordersOut() && run.machineClosed());
    ASSERT_TRUE(run.endSaved());
    EXPECT_EQ(run.blister(), nullptr);
    EXPECT_EQ(run.savedBlisters(), 1);
    EXPECT_TRUE(run.savedInPeriod(*samePlannedAgain));
    EXPECT_FALSE(run.savedInPeriod(*notSaved));
    // A cancelled blister leaves nothing behind.
    run.capture(other, 7, {}, {}, QDate(2026, 3, 2), QDate(2026, 3, 8), 2, 2, tabletsLayout());
    run.endCancelled();
    EXPECT_FALSE(run.savedInPeriod(*notSaved));
    run.setPeriod(week);
    EXPECT_TRUE(run.savedInPeriod(*samePlannedAgain)) << "the same period keeps them";
    run.setPeriod(periodKey(7, QDate(2026, 3, 9), QDate(2026, 3, 15), 0, 0));
    EXPECT_FALSE(run.savedInPeriod(*samePlannedAgain));
    EXPECT_EQ(run.savedBlisters(), 0);
}

TEST(PatientLoadRunMachine, OneRunHoldsAMachineUntilItLetsGo)
{
    int machine = 0, otherMachine = 0;
    int a = 0, b = 0;
    EXPECT_TRUE(claimMachine(&machine, &a));
    EXPECT_TRUE(claimMachine(&machine, &a)) << "the owner again";
    EXPECT_FALSE(claimMachine(&machine, &b));
    EXPECT_TRUE(claimMachine(&otherMachine, &b));
    EXPECT_EQ(machineOwner(&machine), &a);
    releaseMachine(&machine, &b); // not b's to release
    EXPECT_EQ(machineOwner(&machine), &a);
    releaseMachine(&machine, &a);
    EXPECT_EQ(machineOwner(&machine), nullptr);
    EXPECT_TRUE(claimMachine(&machine, &b));
    releaseMachine(&machine, &b);
    releaseMachine(&otherMachine, &b);
}

// Every run hears what the machine asks; the one that holds the machine
// answers, and while nobody holds it only the standing answerer does.
TEST(PatientLoadRunMachine, OnlyTheRunThatHoldsTheMachineAnswersIt)
{
    int machine = 0;
    int patient = 0, console = 0;
    EXPECT_FALSE(answersMachine(&machine, &patient));
    EXPECT_TRUE(answersMachine(&machine, &console, true)) << "nobody holds it: the standing answerer";
    ASSERT_TRUE(claimMachine(&machine, &patient));
    EXPECT_TRUE(answersMachine(&machine, &patient));
    EXPECT_FALSE(answersMachine(&machine, &console, true)) << "the patient's run holds it";
    releaseMachine(&machine, &patient);
    ASSERT_TRUE(claimMachine(&machine, &console));
    EXPECT_TRUE(answersMachine(&machine, &console, true));
    EXPECT_FALSE(answersMachine(&machine, &patient));
    releaseMachine(&machine, &console);
}

// A blister cancelled after its START stays captured until another START:
// the machine's close for it brings it back to be saved, once; a close
// after another START, or of a blister never sent to the machine, or one
// thrown away once the machine had closed it, finds nothing.
TEST(PatientLoadRunCapture, ABlisterCancelledOnTheMachineComesBackOnlyForItsOwnClose)
{
    TempProgramFolder folder; // where its blisters are noted
    struct Case {
        const char* name;
        quint64 start; // its START (0: never sent)
        bool onMachine; // cancelled while the machine had it (else closed by it first)
        quint64 startsAtClose; // the machine's STARTs when the close comes
        bool back;
    };
    for (const Case& k :
         {Case{"closed before any other START", 5, true, 5, true},
          Case{"closed after another START", 5, true, 6, false}, Case{"never sent to the machine", 0, true, 0, false},
          Case{"closed, then thrown away", 5, false, 5, false}}) {
        SCOPED_TRACE(k.name);
        TRecarga shown;
        dose(shown, 100, 1, kWeek);
        PatientLoadRun run;
        run.capture(shown, 7, QStringLiteral("P-7"), QStringLiteral("ANA"), QDate(2026, 3, 2), QDate(2026, 3, 8), 1, 1,
                    tabletsLayout());
        if (k.start != 0) {
            ASSERT_TRUE(run.startGoesOut() && run.ordersOut());
            run.blister()->start = k.start;
        }
        run.setState(S::Filling);
        if (!k.onMachine) {
            ASSERT_TRUE(run.machineClosed());
        }
        ASSERT_TRUE(run.endCancelled());
        run.setState(S::Idle);
        const quint64 epoch = run.epoch();
        EXPECT_EQ(run.takeBackClosedAfterCancel(k.startsAtClose), k.back);
        if (!k.back) {
            EXPECT_EQ(run.blister(), nullptr);
            EXPECT_EQ(run.state(), S::Idle);
            continue;
        }
        ASSERT_NE(run.blister(), nullptr);
        EXPECT_EQ(run.blister()->refPaciente, QStringLiteral("P-7"));
        EXPECT_EQ(run.state(), S::Saving);
        EXPECT_NE(run.epoch(), epoch);
        EXPECT_TRUE(run.endSaved());
        run.setState(S::Idle);
        EXPECT_FALSE(run.takeBackClosedAfterCancel(k.startsAtClose)) << "saved once";
    }
}

// The moves the screens make of their blister, in the order they make them.
enum class Move {
    Capture, // the next blister captured
    Start, // its START goes out (the machine's STARTs count one more)
    OrdersOut,
    CancelAsked,
    MachineCancelled,
    MachineClosed,
    FilledByHand,
    LinkLost,
    Relaunched,
    Stored,
    Cancelled, // the screen ends it, nothing written
    TakeBack, // a close for the blister cancelled last, no START since
    TakeBackAfterOtherStart, // that close after another screen's START
};

const char* moveName(Move m)
{
    static const char* const names[] = {"Capture",
                                        "Start",
                                        "OrdersOut",
                                        "CancelAsked",
                                        "MachineCancelled",
                                        "MachineClosed",
                                        "FilledByHand",
                                        "LinkLost",
                                        "Relaunched",
                                        "Stored",
                                        "Cancelled",
                                        "TakeBack",
                                        "TakeBackAfterOtherStart"};
    return names[int(m)];
}

struct Step {
    Move move;
    bool taken = true; // false: the run refuses it and nothing changes ...
    bool endsKept = false; // ... but the blister kept from a cancel, which it says can no longer close
};

// A blister as it leaves the run: its number, its last state, its end.
struct Left {
    int numero;
    BlisterState state;
    std::optional<BlisterEnd> end;
    bool operator==(const Left&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Left& l)
{
    os << "blister " << l.numero << ' ' << blisterStateName(l.state) << ' ';
    if (!l.end)
        return os << "not ended";
    return os << (*l.end == BlisterEnd::Stored               ? "stored"
                      : *l.end == BlisterEnd::NothingWritten ? "nothing written"
                                                             : "doubtful");
}

// What a refused move must leave as it was.
QString runNow(const PatientLoadRun& run)
{
    const auto lifeOf = [](const CapturedPatientBlister* b) {
        return b ? QStringLiteral("%1 %2").arg(b->numero).arg(b->life.describe()) : QStringLiteral("-");
    };
    return QStringLiteral("%1 epoch %2 saved %3 blister %4 kept %5")
        .arg(runStateName(run.state()))
        .arg(run.epoch())
        .arg(run.savedBlisters())
        .arg(lifeOf(run.blister()), lifeOf(run.cancelledOnMachine()));
}

// Every sequence of moves the load screens make ends each blister exactly
// once, in its end: stored, or nothing written. A move its life refuses (a
// late or repeated report, a save of a blister ended) changes nothing.
TEST(PatientLoadRunLife, EachBlisterEndsOnceInItsEndAndRefusedMovesChangeNothing)
{
    TempProgramFolder folder; // where its blisters are noted
    using M = Move;
    using E = BlisterEnd;
    using BS = BlisterState;
    const auto no = [](Move m) { return Step{m, false, false}; };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Left> left; // in the order they leave the run
        std::optional<BS> inFlight; // the blister still captured at the end
    };
    const std::vector<Case> cases{
        {"filled by the machine and stored",
         {{M::Capture}, {M::Start}, {M::OrdersOut}, {M::MachineClosed}, {M::Stored}},
         {{1, BS::Closed, E::Stored}},
         std::nullopt},
        {"filled by hand and stored",
         {{M::Capture}, {M::FilledByHand}, {M::Stored}},
         {{1, BS::Closed, E::Stored}},
         std::nullopt},
        {"a hand guide cancelled",
         {{M::Capture}, {M::Cancelled}},
         {{1, BS::Captured, E::NothingWritten}},
         std::nullopt},
        {"a cancel asked, then finished now by the pharmacist with what was placed",
         {{M::Capture}, {M::Start}, {M::OrdersOut}, {M::CancelAsked}, {M::MachineClosed}, {M::Stored}},
         {{1, BS::Closed, E::Stored}},
         std::nullopt},
        {"cancel confirmed, then the next START",
         {{M::Capture},
          {M::Start},
          {M::OrdersOut},
          {M::CancelAsked},
          {M::MachineCancelled},
          {M::Cancelled},
          {M::Capture},
          {M::Start}},
         {{1, BS::Cancelled, E::NothingWritten}},
         BS::Sent},
        {"cancel confirmed, then the machine closes it: stored after all",
         {{M::Capture},
          {M::Start},
          {M::OrdersOut},
          {M::CancelAsked},
          {M::MachineCancelled},
          {M::Cancelled},
          {M::TakeBack},
          {M::Stored}},
         {{1, BS::ClosedAfterCancel, E::Stored}},
         std::nullopt},
        {"the machine's cancel before INIT, then the next START",
         {{M::Capture}, {M::Start}, {M::Cancelled}, {M::Capture}, {M::Start}},
         {{1, BS::Cancelled, E::NothingWritten}},
         BS::Sent},
        {"cancelled with nothing placed, unconfirmed, then the next START",
         {{M::Capture}, {M::Start}, {M::OrdersOut}, {M::Cancelled}, {M::Capture}, {M::Start}},
         {{1, BS::Cancelling, E::NothingWritten}},
         BS::Sent},
        {"the link lost, then the machine back closes it: stored",
         {{M::Capture}, {M::Start}, {M::OrdersOut}, {M::LinkLost}, {M::Cancelled}, {M::TakeBack}, {M::Stored}},
         {{1, BS::ClosedAfterCancel, E::Stored}},
         std::nullopt},
        {"the link lost, then the next START",
         {{M::Capture}, {M::Start}, {M::OrdersOut}, {M::LinkLost}, {M::Cancelled}, {M::Capture}, {M::Start}},
         {{1, BS::Cancelled, E::NothingWritten}},
         BS::Sent},
        {"never begun by the machine: sent again",
         {{M::Capture}, {M::Start}, {M::OrdersOut}, {M::Relaunched}, {M::Capture}, {M::Start}},
         {{1, BS::Cancelled, E::NothingWritten}},
         BS::Sent},
        {"its save failed, then discarded",
         {{M::Capture}, {M::Start}, {M::OrdersOut}, {M::MachineClosed}, {M::Cancelled}},
         {{1, BS::Closed, E::NothingWritten}},
         std::nullopt},
        // A blister filled by hand sends no START: the machine may still
        // close the one cancelled before it, and that one is stored.
        {"a hand blister between a cancel and the machine's close",
         {{M::Capture},
          {M::Start},
          {M::OrdersOut},
          {M::CancelAsked},
          {M::MachineCancelled},
          {M::Cancelled},
          {M::Capture},
          {M::FilledByHand},
          {M::Stored},
          {M::TakeBack},
          {M::Stored}},
         {{2, BS::Closed, E::Stored}, {1, BS::ClosedAfterCancel, E::Stored}},
         std::nullopt},
        {"a close after another screen's START",
         {{M::Capture},
          {M::Start},
          {M::OrdersOut},
          {M::CancelAsked},
          {M::MachineCancelled},
          {M::Cancelled},
          Step{M::TakeBackAfterOtherStart, false, true},
          no(M::TakeBack)},
         {{1, BS::Cancelled, E::NothingWritten}},
         std::nullopt},

        {"a second close",
         {{M::Capture}, {M::Start}, {M::OrdersOut}, {M::MachineClosed}, no(M::MachineClosed), {M::Stored}},
         {{1, BS::Closed, E::Stored}},
         std::nullopt},
        {"a close, a take-back and a save after the save",
         {{M::Capture},
          {M::Start},
          {M::OrdersOut},
          {M::MachineClosed},
          {M::Stored},
          no(M::MachineClosed),
          no(M::TakeBack),
          no(M::Stored)},
         {{1, BS::Closed, E::Stored}},
         std::nullopt},
        {"a take-back after the next START",
         {{M::Capture},
          {M::Start},
          {M::OrdersOut},
          {M::CancelAsked},
          {M::MachineCancelled},
          {M::Cancelled},
          {M::Capture},
          {M::Start},
          {M::OrdersOut},
          {M::MachineClosed},
          {M::Stored},
          no(M::TakeBack)},
         {{1, BS::Cancelled, E::NothingWritten}, {2, BS::Closed, E::Stored}},
         std::nullopt},
        {"a save after a discard",
         {{M::Capture}, {M::Start}, {M::OrdersOut}, {M::MachineClosed}, {M::Cancelled}, no(M::Stored), no(M::TakeBack)},
         {{1, BS::Closed, E::NothingWritten}},
         std::nullopt},
        {"a save before the machine closed it",
         {{M::Capture}, {M::Start}, {M::OrdersOut}, no(M::Stored), {M::MachineClosed}, {M::Stored}},
         {{1, BS::Closed, E::Stored}},
         std::nullopt},
        {"orders before the START, a hand word for a machine blister",
         {{M::Capture},
          no(M::OrdersOut),
          {M::Start},
          {M::OrdersOut},
          no(M::FilledByHand),
          {M::MachineClosed},
          no(M::Relaunched),
          no(M::LinkLost),
          {M::Stored}},
         {{1, BS::Closed, E::Stored}},
         std::nullopt},
        {"a confirmed cancel twice, the machine's close of it twice",
         {{M::Capture},
          {M::Start},
          {M::OrdersOut},
          {M::CancelAsked},
          {M::MachineCancelled},
          no(M::MachineCancelled),
          {M::Cancelled},
          {M::TakeBack},
          no(M::TakeBack),
          {M::Stored}},
         {{1, BS::ClosedAfterCancel, E::Stored}},
         std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TRecarga shown;
        dose(shown, 100, 1, kWeek);
        PatientLoadRun run;
        std::vector<Left> left;
        run.blisterLeft = [&left](const CapturedPatientBlister& b) {
            left.push_back({b.numero, b.life.state(), b.life.end()});
            // Nothing owed when it leaves; these screens keep no journal, so
            // only the stored load is where every workstation reads.
            EXPECT_TRUE(b.life.mayTell()) << b.life.describe().toStdString();
            EXPECT_NE(b.life.kept(BlisterRecord::JournalStarted), BlisterKept::Shared);
            EXPECT_NE(b.life.kept(BlisterRecord::JournalClosed), BlisterKept::Shared);
            EXPECT_EQ(b.life.kept(BlisterRecord::LoadStored),
                      b.life.end() == BlisterEnd::Stored ? BlisterKept::Shared : BlisterKept::No);
        };
        quint64 starts = 0; // the machine's STARTs
        int captured = 0;
        for (const Step& step : k.steps) {
            SCOPED_TRACE(moveName(step.move));
            const QString before = runNow(run);
            const std::size_t leftBefore = left.size();
            bool taken = false;
            switch (step.move) {
            case M::Capture:
                ++captured;
                run.capture(shown, 7, QStringLiteral("P-7"), QStringLiteral("ANA"), QDate(2026, 3, 2),
                            QDate(2026, 3, 8), captured, 2, tabletsLayout());
                taken = true;
                break;
            case M::Start:
                taken = run.startGoesOut();
                if (taken)
                    run.blister()->start = ++starts;
                break;
            case M::OrdersOut:
                taken = run.ordersOut();
                break;
            case M::CancelAsked:
                taken = run.cancelAsked();
                break;
            case M::MachineCancelled:
                taken = run.machineCancelled();
                break;
            case M::MachineClosed:
                taken = run.machineClosed();
                break;
            case M::FilledByHand:
                taken = run.filledByHand();
                break;
            case M::LinkLost:
                taken = run.linkLost();
                break;
            case M::Relaunched:
                taken = run.relaunched();
                break;
            case M::Stored:
                EXPECT_EQ(run.mayStore(), step.taken);
                taken = run.endSaved();
                break;
            case M::Cancelled:
                taken = run.endCancelled();
                break;
            case M::TakeBack:
                taken = run.takeBackClosedAfterCancel(starts);
                break;
            case M::TakeBackAfterOtherStart:
                taken = run.takeBackClosedAfterCancel(starts + 1);
                break;
            }
            EXPECT_EQ(taken, step.taken);
            if (!step.taken && !step.endsKept) {
                EXPECT_EQ(runNow(run), before) << "a refused move changes nothing";
                EXPECT_EQ(left.size(), leftBefore);
            }
        }
        EXPECT_EQ(left, k.left);
        for (const Left& l : left)
            EXPECT_TRUE(l.end.has_value()) << "let go before its end: " << l;
        ASSERT_EQ(run.blister() != nullptr, k.inFlight.has_value());
        if (k.inFlight) {
            EXPECT_EQ(run.blister()->life.state(), *k.inFlight);
            EXPECT_FALSE(run.blister()->life.ended());
        }
        EXPECT_EQ(run.savedBlisters(),
                  int(std::count_if(left.begin(), left.end(), [](const Left& l) { return l.end == E::Stored; })));
    }
}

// A blister noted on this workstation's disk reads back as it was captured:
// every cell of every dose, a half and a quarter tablet exact, the packs
// read, its patient, period, take, blister n of N and its week's key. No
// other desk takes the note of a desk at work; once that desk is gone the
// first desk to look holds it and another one skips it; a note that cannot
// be read is told, never skipped; a blister that ends leaves no note.
TEST(PatientLoadRunNote, ANoteReadsBackExactAndIsTakenOnlyOnceItsDeskIsGone)
{
    TempProgramFolder folder;
    TRecarga shown;
    dose(shown, 100, 1, kWeek);
    const TDosisPtr half = dose(shown, 500, 2,
                                QStringLiteral("1;0;0;0;0;2;0;0;1;0;0;0;0;0;0;0;1;0;0;0;0;0;0;0;1;0;0;0;"));
    half->Porcion = Fraction::half();
    half->Lote = QStringLiteral("L-5");
    const TDosisPtr quarter = dose(shown, 600, 3,
                                   QStringLiteral("0;0;0;3;0;0;0;3;0;0;0;3;0;0;0;3;0;0;0;3;0;0;0;3;0;0;0;3;"));
    quarter->Porcion = Fraction::quarter();
    shown.toma = 2;
    shown.BlisterLote = QStringLiteral("BL-1");
    shown.Humedad = 41;
    MemTable lots;
    CreatePastillasUsadasCDS(lots);
    auto run = std::make_unique<PatientLoadRun>();
    run->setWeekKey(QStringLiteral("key-of-the-week"));
    CapturedPatientBlister& b = run->capture(shown, 7, QStringLiteral("P-7"), QStringLiteral("ANA"), QDate(2026, 3, 2),
                                             QDate(2026, 3, 8), 2, 3, lots);
    ASSERT_TRUE(run->startGoesOut() && run->ordersOut());
    b.lots.append({{QStringLiteral("IdMedicamento"), QStringLiteral("500")},
                   {QStringLiteral("IDMedicamentoR"), QStringLiteral("500")},
                   {QStringLiteral("Lote"), QStringLiteral("L-5")},
                   {QStringLiteral("Porcion"), 0.5},
                   {QStringLiteral("Cantidad"), 4}});
    ASSERT_TRUE(run->machineClosed());
    ASSERT_TRUE(run->noteAsItStands()) << run->noteError().toStdString();
    EXPECT_TRUE(DeskBlisterNote::leftovers().empty()) << "the note of a desk at work is never taken";
    // The desk goes with the blister closed and not stored.
    run.reset();
    std::vector<DeskBlisterNote::Left> taken = DeskBlisterNote::leftovers();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_TRUE(DeskBlisterNote::leftovers().empty()) << "held by the desk that took it";
    const DeskBlisterNote::Left& l = taken.front();
    ASSERT_TRUE(l.unreadable.isEmpty()) << l.unreadable.toStdString();
    EXPECT_EQ(l.content.record, BlisterRecord::JournalClosed);
    EXPECT_TRUE(l.content.closed);
    EXPECT_EQ(l.content.weekKey, QStringLiteral("key-of-the-week"));
    const CapturedPatientBlister& n = l.content.blister;
    EXPECT_EQ(n.idPaciente, 7);
    EXPECT_EQ(n.refPaciente, QStringLiteral("P-7"));
    EXPECT_EQ(n.nombre, QStringLiteral("ANA"));
    EXPECT_EQ(n.desde, QDate(2026, 3, 2));
    EXPECT_EQ(n.hasta, QDate(2026, 3, 8));
    EXPECT_EQ(n.numero, 2);
    EXPECT_EQ(n.total, 3);
    EXPECT_EQ(n.carga.toma, 2);
    EXPECT_EQ(n.carga.BlisterLote, QStringLiteral("BL-1"));
    EXPECT_EQ(n.carga.Humedad, 41);
    ASSERT_EQ(n.carga.DosisCount(), shown.DosisCount());
    for (int i = 0; i < shown.DosisCount(); ++i) {
        const TDosis& was = *shown.GetDosis(i);
        const TDosis& back = *n.carga.GetDosis(i);
        SCOPED_TRACE(was.idMedicamento);
        EXPECT_EQ(back.idMedicamento, was.idMedicamento);
        EXPECT_EQ(back.idSPD, was.idSPD);
        EXPECT_EQ(back.FDosis, was.FDosis);
        EXPECT_EQ(back.FDosisOriginal, was.FDosisOriginal);
        EXPECT_EQ(back.FDosis.size(), 28u);
        EXPECT_EQ(back.strDosis, was.strDosis);
        EXPECT_EQ(back.TotalPills, was.TotalPills);
        EXPECT_TRUE(back.Porcion == was.Porcion) << back.Porcion.ratioText().toStdString();
        EXPECT_TRUE(back.TotalTablets() == was.TotalTablets());
        EXPECT_EQ(back.Lote, was.Lote);
        EXPECT_EQ(back.SPD, was.SPD);
    }
    ASSERT_EQ(n.lots.rowCount(), 1);
    EXPECT_EQ(n.lots.value(0, QStringLiteral("Lote")).toString(), QStringLiteral("L-5"));
    EXPECT_EQ(n.lots.value(0, QStringLiteral("Porcion")).toDouble(), 0.5);
    EXPECT_EQ(n.lots.value(0, QStringLiteral("Cantidad")).toInt(), 4);

    // A note that cannot be read is told with why.
    QFile planted(QDir(DeskBlisterNote::folder()).filePath(QStringLiteral("otro.desk")));
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write("{ not a note");
    planted.close();
    std::vector<DeskBlisterNote::Left> bad = DeskBlisterNote::leftovers();
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_FALSE(bad.front().unreadable.isEmpty());
    ASSERT_TRUE(DeskBlisterNote::forget(bad.front()));
    ASSERT_TRUE(DeskBlisterNote::forget(taken.front()));

    // Blisters that end leave nothing: stored, or cancelled as the machine
    // confirmed and let go.
    for (const bool stored : {true, false}) {
        PatientLoadRun ends;
        ends.capture(shown, 7, QStringLiteral("P-7"), {}, QDate(2026, 3, 2), QDate(2026, 3, 8), 1, 1, lots);
        ASSERT_TRUE(ends.startGoesOut() && ends.ordersOut());
        if (stored) {
            ASSERT_TRUE(ends.machineClosed() && ends.endSaved());
        } else {
            ASSERT_TRUE(ends.cancelAsked() && ends.machineCancelled());
            ASSERT_TRUE(ends.endCancelled());
        }
    }
    EXPECT_TRUE(DeskBlisterNote::leftovers().empty());
    EXPECT_TRUE(QDir(DeskBlisterNote::folder()).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(DeskBlisterNote::folder()).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString();
}

// The run's state follows from its events alone: each move of its blister
// (the captured one at the patient screen, the one the ward keeps itself)
// and each step of the run between blisters takes it where the table says,
// and what the screen says of the run with it. A step the run refuses (a
// close after the run's end, a save after a cancel, a second INIT, the run
// ended with a blister on the machine) changes nothing.
enum class Act {
    On, // a step of the run (its event), no move of a blister
    Capture,
    Start,
    OrdersOut,
    CancelAsked,
    MachineCancelled,
    MachineClosed,
    FilledByHand,
    LinkLost,
    Relaunched,
    Stored,
    Cancelled,
    TakeBack,
};

struct RunStep {
    Act act;
    S after; // the run's state once the step is taken (or refused)
    bool taken = true;
    RunEvent event = RunEvent::Started; // for Act::On
};

TEST(PatientLoadRunTable, TheRunsStateFollowsFromItsEventsAndRefusedOnesChangeNothing)
{
    TempProgramFolder folder; // where the captured blisters are noted
    using E = RunEvent;
    const auto on = [](E e, S after, bool taken = true) { return RunStep{Act::On, after, taken, e}; };
    const auto no = [](Act a, S after) { return RunStep{a, after, false}; };
    struct Case {
        const char* name;
        bool ward; // the ward's run, which keeps its blister itself
        std::vector<RunStep> steps;
        // What the patient screen says at the end (the ward's says what
        // its own run does).
        std::optional<usState> said;
    };
    const std::vector<Case> cases{
        {"filled by the machine and stored, the next one prepared, a late close after the run's end",
         false,
         {on(E::Started, S::Preparing),
          {Act::Capture, S::Sending},
          {Act::Start, S::Sending},
          {Act::OrdersOut, S::Filling},
          no(Act::OrdersOut, S::Filling),
          on(E::Ended, S::Filling, false),
          {Act::MachineClosed, S::Saving},
          on(E::Finished, S::Saving),
          on(E::SaveBegun, S::Saving),
          {Act::Stored, S::Between},
          on(E::NextBlister, S::Preparing),
          on(E::Waiting, S::Between),
          on(E::NextBlister, S::Preparing),
          on(E::Ended, S::Idle),
          no(Act::MachineClosed, S::Idle),
          no(Act::Stored, S::Idle)},
         usCompleted},
        {"its save failed, then saved again",
         false,
         {on(E::Started, S::Preparing),
          {Act::Capture, S::Sending},
          {Act::Start, S::Sending},
          {Act::OrdersOut, S::Filling},
          {Act::MachineClosed, S::Saving},
          on(E::Finished, S::Saving),
          on(E::SaveFailed, S::SaveFailed),
          no(Act::Stored, S::SaveFailed),
          on(E::NextBlister, S::SaveFailed, false),
          on(E::SaveBegun, S::Saving),
          {Act::Stored, S::Between},
          on(E::Ended, S::Idle)},
         usCompleted},
        {"cancelled on the machine, a save after the cancel, then its close stores it",
         false,
         {on(E::Started, S::Preparing),
          {Act::Capture, S::Sending},
          {Act::Start, S::Sending},
          {Act::OrdersOut, S::Filling},
          {Act::CancelAsked, S::Filling},
          {Act::MachineCancelled, S::Filling},
          {Act::Cancelled, S::Idle},
          no(Act::Stored, S::Idle),
          on(E::EndedCancelled, S::Idle),
          {Act::TakeBack, S::Saving},
          no(Act::TakeBack, S::Saving),
          {Act::Stored, S::Between},
          on(E::Planned, S::Between),
          on(E::EndedStored, S::Idle)},
         usCompleted},
        {"the link lost while it filled, cancelled on the pharmacist's word",
         false,
         {on(E::Started, S::Preparing),
          {Act::Capture, S::Sending},
          {Act::Start, S::Sending},
          {Act::OrdersOut, S::Filling},
          {Act::LinkLost, S::Filling},
          no(Act::FilledByHand, S::Filling),
          {Act::Cancelled, S::Idle},
          on(E::Planned, S::Idle),
          on(E::EndedCancelled, S::Idle)},
         usCanceled},
        {"never begun by the machine: prepared again",
         false,
         {on(E::Started, S::Preparing),
          {Act::Capture, S::Sending},
          no(Act::Relaunched, S::Sending),
          {Act::Start, S::Sending},
          {Act::OrdersOut, S::Filling},
          {Act::Relaunched, S::Preparing},
          {Act::Capture, S::Sending},
          {Act::Start, S::Sending}},
         usStarted},
        {"a hand blister: its guides, taken on, all confirmed",
         false,
         {on(E::Planned, S::Idle),
          on(E::Started, S::Preparing),
          on(E::Started, S::Preparing, false),
          {Act::Capture, S::Sending},
          on(E::HandGuides, S::HandFilling),
          no(Act::MachineClosed, S::HandFilling),
          on(E::HandAccepted, S::HandFilling),
          {Act::FilledByHand, S::Saving},
          on(E::Finished, S::Saving),
          {Act::Stored, S::Between}},
         usCompleted},
        {"the hand doses of a blister the machine closed, then discarded",
         false,
         {on(E::Started, S::Preparing),
          {Act::Capture, S::Sending},
          {Act::Start, S::Sending},
          {Act::OrdersOut, S::Filling},
          {Act::MachineClosed, S::Saving},
          on(E::HandGuides, S::HandFilling),
          on(E::HandAccepted, S::HandFilling),
          on(E::GuidesDone, S::Saving),
          on(E::SaveBegun, S::Saving),
          on(E::SaveFailed, S::SaveFailed),
          {Act::Cancelled, S::Idle},
          on(E::Planned, S::Idle),
          on(E::EndedCancelled, S::Idle)},
         usCanceled},
        {"a move of the blister named as a step of the run",
         false,
         {on(E::Started, S::Preparing),
          {Act::Capture, S::Sending},
          on(E::BlisterStart, S::Sending, false),
          on(E::OrdersOut, S::Sending, false),
          on(E::MachineClosed, S::Sending, false),
          on(E::Saved, S::Sending, false)},
         usLoaded},
        {"the ward: its blister filled, completed, the next held by a question",
         true,
         {on(E::Started, S::Preparing),
          on(E::Captured, S::Sending),
          {Act::Start, S::Sending},
          {Act::OrdersOut, S::Filling},
          no(Act::OrdersOut, S::Filling),
          {Act::MachineClosed, S::Saving},
          {Act::Stored, S::Between},
          on(E::NextBlister, S::Preparing),
          on(E::Waiting, S::Between),
          on(E::NextBlister, S::Preparing),
          on(E::Ended, S::Idle),
          no(Act::MachineClosed, S::Idle)},
         std::nullopt},
        {"the ward: a cancel asked, confirmed, and a save after it",
         true,
         {on(E::Started, S::Preparing),
          on(E::Captured, S::Sending),
          {Act::Start, S::Sending},
          {Act::OrdersOut, S::Filling},
          {Act::CancelAsked, S::Filling},
          {Act::MachineCancelled, S::Filling},
          {Act::Cancelled, S::Idle},
          no(Act::Stored, S::Idle),
          on(E::Ended, S::Idle)},
         std::nullopt},
        {"the ward: filled by hand",
         true,
         {on(E::Started, S::Preparing),
          on(E::Captured, S::Sending),
          on(E::HandGuides, S::HandFilling),
          no(Act::Stored, S::HandFilling),
          {Act::FilledByHand, S::Saving},
          {Act::Stored, S::Between},
          on(E::NextBlister, S::Preparing)},
         std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TRecarga shown;
        dose(shown, 100, 1, kWeek);
        PatientLoadRun run;
        usState said = usLoaded;
        run.moved = [&](RunEvent e, RunState) {
            if (const std::optional<usState> s = screenStateAfter(e))
                said = *s;
        };
        MachineBlister own; // the ward's
        quint64 starts = 0;
        for (std::size_t i = 0; i < k.steps.size(); ++i) {
            const RunStep& step = k.steps[i];
            SCOPED_TRACE(::testing::Message() << "step " << i + 1);
            const S before = run.state();
            bool taken = false;
            WorkstationNotes& notes = WorkstationNotes::ward();
            const auto moveOf = [&](BlisterEvent e, bool (PatientLoadRun::*captured)()) {
                return k.ward ? run.moveOwn(own, e, notes) : (run.*captured)();
            };
            switch (step.act) {
            case Act::On:
                taken = run.on(step.event);
                break;
            case Act::Capture:
                run.capture(shown, 7, QStringLiteral("P-7"), QStringLiteral("ANA"), QDate(2026, 3, 2),
                            QDate(2026, 3, 8), 1, 1, tabletsLayout());
                taken = true;
                break;
            case Act::Start:
                taken = moveOf(BlisterEvent::Start, &PatientLoadRun::startGoesOut);
                if (taken && !k.ward)
                    run.blister()->start = ++starts;
                break;
            case Act::OrdersOut:
                taken = moveOf(BlisterEvent::OrdersOut, &PatientLoadRun::ordersOut);
                break;
            case Act::CancelAsked:
                taken = moveOf(BlisterEvent::CancelAsked, &PatientLoadRun::cancelAsked);
                break;
            case Act::MachineCancelled:
                taken = moveOf(BlisterEvent::Cancelled, &PatientLoadRun::machineCancelled);
                break;
            case Act::MachineClosed:
                taken = moveOf(BlisterEvent::MachineClosed, &PatientLoadRun::machineClosed);
                break;
            case Act::FilledByHand:
                taken = moveOf(BlisterEvent::SaidFilled, &PatientLoadRun::filledByHand);
                break;
            case Act::LinkLost:
                taken = moveOf(BlisterEvent::EndUnknown, &PatientLoadRun::linkLost);
                break;
            case Act::Relaunched:
                taken = run.relaunched();
                break;
            case Act::Stored:
                taken = moveOf(BlisterEvent::Stored, &PatientLoadRun::endSaved);
                break;
            case Act::Cancelled:
                taken = k.ward ? run.cancelOwn(own, notes) : run.endCancelled();
                break;
            case Act::TakeBack:
                taken = run.takeBackClosedAfterCancel(starts);
                break;
            }
            EXPECT_EQ(taken, step.taken);
            EXPECT_EQ(run.state(), step.after) << runStateName(run.state()).toStdString();
            if (!step.taken)
                EXPECT_EQ(run.state(), before) << "a refused step changes nothing";
            // What the run says it is stands for the blister it holds.
            const MachineBlister* life = k.ward ? &own : (run.blister() ? &run.blister()->life : nullptr);
            if (k.ward && (run.state() == S::Idle || run.state() == S::Preparing || run.state() == S::Between))
                life = nullptr;
            EXPECT_TRUE(PatientLoadRun::stateFits(run.state(), life))
                << runStateName(run.state()).toStdString() << " " << (life ? life->describe().toStdString() : "");
        }
        if (k.said)
            EXPECT_EQ(said, *k.said);
    }
}

} // namespace
} // namespace qorv::test
