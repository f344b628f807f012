// The updater's side of the start-up: the UPDATE.UPD swap, the once-a-day
// decision and the updater's command line.
#include "settings/UpdaterLaunch.h"

#include "UpdateCheckPrompterFake.h"
#include "base/ProgramFolder.h"
#include "settings/Settings.h"
#include "support/TempProgramFolder.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace qorv;
using qorv::test::RecordingPrompter;

namespace {

// Gives each case a temporary program folder and a fake process wait, so no real process is looked
// for and no test truly waits. Executable name, folder and arguments are set through global
// overrides; TearDown clears the name and folder so that later tests do not inherit them.
class UpdaterLaunchTest : public qorv::test::ProgramFolderTest {
protected:
    void SetUp() override
    {
        setExecutableNameOverride(QStringLiteral("Qorv_Dosarion"));
        setExecutableFolderOverride(folder.path());
        setProgramArguments({});
        wait.running = [this](const QString& name) {
            asked << name;
            // The count is tested before it is lowered: 3 gives true, true, true, then false. It
            // goes on below zero, so later polls stay false until a test sets it again.
            return runningPolls-- > 0;
        };
        // Adds up the requested milliseconds instead of sleeping, so a test can check the exact
        // waiting time.
        wait.sleep = [this](int ms) { slept += ms; };
    }
    void TearDown() override
    {
        setExecutableNameOverride(QString());
        setExecutableFolderOverride(QString());
    }

    ProcessWait wait;
    int runningPolls = 0; // how many more polls see the process running
    int slept = 0;
    QStringList asked;
    RecordingPrompter prompter;
};

TEST_F(UpdaterLaunchTest, SwapWaitsForTheRunningUpdaterThenReplacesIt)
{
    folder.write(QStringLiteral("Update"), "old");
    folder.write(QStringLiteral("UPDATE.UPD"), "new");
    runningPolls = 3;
    EXPECT_EQ(swapUpdaterReplacement(wait), UpdaterSwap::Swapped);
    // Three polls see the updater running and each costs one 500 ms sleep; the fourth sees it gone
    // and ends the wait.
    EXPECT_EQ(slept, 3 * 500);
    // The process is asked for by its Windows name although the file in the folder is Update.
    EXPECT_EQ(asked.value(0), QStringLiteral("update.exe"));
    EXPECT_EQ(folder.read(QStringLiteral("Update")), QByteArray("new"));
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("UPDATE.UPD"))));
    // The replacement becomes the program that is started next, so the swap must leave it
    // executable and leave no Update.new behind.
    EXPECT_TRUE(QFileInfo(folder.file(QStringLiteral("Update"))).isExecutable());
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("Update.new"))));
}

TEST_F(UpdaterLaunchTest, SwapWithoutAnOldUpdaterAndWithNothingToSwap)
{
    EXPECT_EQ(swapUpdaterReplacement(wait), UpdaterSwap::NothingToSwap);
    // With no UPDATE.UPD the swap returns before it polls for a process.
    EXPECT_TRUE(asked.isEmpty());
    folder.write(QStringLiteral("UPDATE.UPD"), "new");
    EXPECT_EQ(swapUpdaterReplacement(wait), UpdaterSwap::Swapped);
    EXPECT_EQ(folder.read(QStringLiteral("Update")), QByteArray("new"));
}

TEST_F(UpdaterLaunchTest, UpdaterThatNeverEndsLeavesBothFilesForTheNextStart)
{
    folder.write(QStringLiteral("Update"), "old");
    folder.write(QStringLiteral("UPDATE.UPD"), "new");
    runningPolls = 1000000;
    // The million polls outlast the limit, so only limitMs can end the wait: 3000 ms is six sleeps
    // of 500.
    wait.limitMs = 3000;
    EXPECT_EQ(swapUpdaterReplacement(wait), UpdaterSwap::StillRunning);
    EXPECT_EQ(slept, 3000);
    EXPECT_EQ(folder.read(QStringLiteral("Update")), QByteArray("old"));
    EXPECT_EQ(folder.read(QStringLiteral("UPDATE.UPD")), QByteArray("new"));
}

TEST(UpdaterCommandLine, SwitchLanguageTwoBlanksCountryAndHostMode)
{
    // Without a switch, -p takes its place. Both blanks before the country are part of the
    // expected line, so they must not be collapsed.
    EXPECT_EQ(updaterArgumentLine(QString(), 0, QStringLiteral("0"), 2), QStringLiteral("-p 0  0 2"));
    EXPECT_EQ(updaterArgumentLine(QStringLiteral("-DEV"), 3, QStringLiteral("9"), 2), QStringLiteral("-DEV 3  9 2"));
    EXPECT_EQ(updaterArgumentLine(QStringLiteral("-TODO"), 12, QStringLiteral("16"), 1),
              QStringLiteral("-TODO 12  16 1"));
}

TEST(UpdaterCommandLine, TheFullEditionAsksForHostModeOneTheConsoleForTwo)
{
    // Of these names only Qorv gives mode 1, with a capital or without; the other two give 2.
    const struct {
        const char* executable;
        int mode;
    } cases[] = {{"Qorv", 1}, {"qorv", 1}, {"Qorv_Dosarion", 2}, {"Update", 2}};
    for (const auto& c : cases) {
        setExecutableNameOverride(QString::fromLatin1(c.executable));
        EXPECT_EQ(updaterHostMode(), c.mode) << c.executable;
    }
    // There is no fixture here to clear the override, so it is reset by hand before another test
    // reads it.
    setExecutableNameOverride(QString());
}

TEST(ProgramNames, WindowsNamesMapToTheProgramsBuiltIntoOneFolder)
{
    // The updater's name matches in either case, an unknown name only loses its .exe, and a name
    // without that ending passes unchanged.
    const struct {
        const char* windows;
        const char* linux;
    } cases[] = {{"update.exe", "Update"}, {"UPDATE.EXE", "Update"},
                 {"Qorv.exe", "Qorv"},     {"Qorv_Dosarion.exe", "Qorv_Dosarion"},
                 {"Setup.exe", "Setup"},   {"other.exe", "other"},
                 {"plain", "plain"}};
    for (const auto& c : cases)
        EXPECT_EQ(platformProgramName(QString::fromLatin1(c.windows)), QString::fromLatin1(c.linux)) << c.windows;
    setExecutableFolderOverride(QStringLiteral("/opt/qorv"));
    EXPECT_EQ(siblingProgram(QStringLiteral("Qorv.exe")), QStringLiteral("/opt/qorv/Qorv"));
    setExecutableFolderOverride(QString());
}

TEST(DailyUpdateDecision, OnceADayWithoutAQuestionThenAsk)
{
    const QDate today(2026, 12, 14);
    // Where no question is expected, answer is the opposite of goAhead, so a decision that wrongly
    // used the answer would fail the row.
    const struct {
        const char* lastView;
        bool pending;
        bool answer;
        bool goAhead;
        bool asked;
    } cases[] = {
        {"0", true, false, true, false}, // never started: no question
        {"20261213", true, false, true, false}, // yesterday
        {"20261214", true, true, true, true}, // again today: asked, yes
        {"20261214", true, false, false, true}, // again today: asked, no
        {"20261214", false, true, false, false}, {"0", false, true, false, false},
    };
    for (const auto& c : cases) {
        bool asked = false;
        const bool go = dailyUpdateGoAhead(QString::fromLatin1(c.lastView), today, c.pending, [&] {
            asked = true;
            return c.answer;
        });
        EXPECT_EQ(go, c.goAhead) << c.lastView << ' ' << c.pending;
        EXPECT_EQ(asked, c.asked) << c.lastView << ' ' << c.pending;
    }
}

TEST_F(UpdaterLaunchTest, DailyCheckStartsTheUpdaterOnceADay)
{
    folder.write(QStringLiteral("Update"), "updater");
    setProgramArguments({QStringLiteral("-DEV")});
    QStringList started;
    DailyUpdateCheck check;
    check.prompter = &prompter;
    check.languageIndex = 2;
    check.country = QStringLiteral("3");
    check.today = QDate(2026, 12, 14);
    check.pending = [] { return true; };
    check.start = [&](const QString& program, const QString& arguments) {
        started << program << arguments;
        return true;
    };
    check.wait = wait;
    runningPolls = 2; // Vordisk.exe still runs for two polls
    check.wait.running = [this](const QString& name) {
        asked << name;
        return runningPolls-- > 0;
    };

    EXPECT_TRUE(runDailyUpdateCheck(check));
    // Built from the -DEV argument, language 2, two blanks, country 3 and mode 2, which the name
    // Qorv_Dosarion gives.
    EXPECT_EQ(started, (QStringList{folder.file(QStringLiteral("Update")), QStringLiteral("-DEV 2  3 2")}));
    EXPECT_EQ(asked.value(0), QStringLiteral("Vordisk.exe"));
    // The started day is stored as yyyyMMdd; the second run below finds today's date there and
    // therefore asks.
    EXPECT_EQ(inikeys::LastView.read(), QStringLiteral("20261214"));
    EXPECT_TRUE(prompter.questions.isEmpty());

    // Second start the same day: asked, "no" goes on without the updater.
    started.clear();
    prompter.answer = false;
    EXPECT_FALSE(runDailyUpdateCheck(check));
    EXPECT_EQ(prompter.questions, QStringList{QStringLiteral("ACTUALIZACION PENDIENTE ¿QUIERES ACTUALIZAR?")});
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(UpdaterLaunchTest, DailyCheckWithoutUpdaterOrFailingStartGoesOn)
{
    DailyUpdateCheck check;
    check.prompter = &prompter;
    check.today = QDate(2026, 12, 14);
    check.pending = [] { return true; };
    bool startFails = true;
    int starts = 0;
    check.start = [&](const QString&, const QString&) {
        ++starts;
        return !startFails;
    };
    check.wait = wait;

    EXPECT_FALSE(runDailyUpdateCheck(check)); // no update.exe
    EXPECT_EQ(starts, 0);
    // Nothing was started, so the day is not marked and the next start tries again.
    EXPECT_EQ(inikeys::LastView.read(), QStringLiteral("0"));

    folder.write(QStringLiteral("Update"), "updater");
    EXPECT_FALSE(runDailyUpdateCheck(check)); // cannot be started: reported, start-up goes on
    EXPECT_EQ(starts, 1);
    // A failed start shows one error, and LastView stays at 0, so the day's attempt is not used
    // up.
    EXPECT_EQ(prompter.errors.size(), 1);
    EXPECT_EQ(inikeys::LastView.read(), QStringLiteral("0"));

    check.pending = [] { return false; };
    startFails = false;
    EXPECT_FALSE(runDailyUpdateCheck(check));
    // Still 1 from the failed start: with nothing pending, the start function is not called even
    // though it would now succeed.
    EXPECT_EQ(starts, 1);
}

} // namespace
