// The run of the patient load screen on its own: every command in every
// state, allowed or refused with a reason; the captured blister is a copy
// nothing outside reaches; "what was charged" of a blister finished by
// hand; the doses of a period's saved blisters; one run per machine.
#include "loading/PatientLoadRun.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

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

TEST(PatientLoadRunCapture, TheCapturedBlisterIsACopyThatNothingOutsideChanges)
{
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
    TRecarga first;
    dose(first, 100, 1, kWeek);
    TRecarga other;
    const TDosisPtr samePlannedAgain = dose(other, 100, 1, kWeek);
    const TDosisPtr notSaved = dose(other, 200, 2, kWeek);
    PatientLoadRun run;
    const QString week = periodKey(7, QDate(2026, 3, 2), QDate(2026, 3, 8), 0, 0);
    run.setPeriod(week);
    run.capture(first, 7, {}, {}, QDate(2026, 3, 2), QDate(2026, 3, 8), 1, 2, tabletsLayout());
    run.endSaved();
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
// cancelled off the machine, finds nothing.
TEST(PatientLoadRunCapture, ABlisterCancelledOnTheMachineComesBackOnlyForItsOwnClose)
{
    struct Case {
        const char* name;
        quint64 start; // its START (0: never sent)
        bool onMachine; // cancelled while the machine had it
        quint64 startsAtClose; // the machine's STARTs when the close comes
        bool back;
    };
    for (const Case& k :
         {Case{"closed before any other START", 5, true, 5, true},
          Case{"closed after another START", 5, true, 6, false}, Case{"never sent to the machine", 0, true, 0, false},
          Case{"cancelled off the machine", 5, false, 5, false}}) {
        SCOPED_TRACE(k.name);
        TRecarga shown;
        dose(shown, 100, 1, kWeek);
        PatientLoadRun run;
        run.capture(shown, 7, QStringLiteral("P-7"), QStringLiteral("ANA"), QDate(2026, 3, 2), QDate(2026, 3, 8), 1, 1,
                    tabletsLayout())
            .start = k.start;
        run.setState(S::Filling);
        if (k.onMachine)
            run.endCancelledOnMachine();
        else
            run.endCancelled();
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
        run.endSaved();
        run.setState(S::Idle);
        EXPECT_FALSE(run.takeBackClosedAfterCancel(k.startsAtClose)) << "saved once";
    }
}

} // namespace
} // namespace qorv::test
