#pragma once
// The main program's side of the updater: the swap of a downloaded updater
// (UPDATE.UPD) into place at start-up, the once-a-day decision, and the
// start of the updater with its command line. The updater and the main
// program meet only through these process starts and files.
#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

namespace qorv {

class UpdatePrompter;

// The updater under its Windows name ("update.exe"): the program itself is
// siblingProgram() of it, beside the running executable.
QString updaterFileName();
QString updaterReplacementName(); // "UPDATE.UPD", in the program folder
QString companionProgramName(); // "Vordisk.exe", waited for before the updater starts

// The updater's argument line: the switch (the program's first argument or
// "-p"), a blank, the language index, two blanks, the country as read from
// PAIS, a blank and the host mode: 1 from the full edition (the updater
// then also updates its schema and catalogue and restarts Qorv), 2 from the
// console edition.
QString updaterArgumentLine(const QString& switchArg, int languageIndex, const QString& country, int hostMode);
// 1 for the full edition, 2 for the console edition.
int updaterHostMode();

// How the start-up waits for other processes; tests replace both.
struct ProcessWait {
    std::function<bool(const QString& exeName)> running; // ProcesoEnEjecucion by default
    std::function<void(int ms)> sleep; // a plain sleep by default
    int pauseMs = 500;
    // Upper bound of one wait: a process that does not end by then leaves
    // the step for the next start (logged) instead of hanging the start-up.
    int limitMs = 5 * 60 * 1000;
};
ProcessWait defaultProcessWait();
// Waits while `exeName` runs; true when it is not running (any more).
bool waitWhileRunning(const QString& exeName, const ProcessWait& wait);

enum class UpdaterSwap {
    NothingToSwap, // no UPDATE.UPD
    Swapped, // update.exe replaced, UPDATE.UPD deleted
    StillRunning, // update.exe did not end within the bound; nothing touched
    Failed // the copy failed; the old update.exe and UPDATE.UPD are kept
};

// Replaces the updater beside the running program with UPDATE.UPD of the
// program folder once no updater runs. The new file
// is copied beside the old one and renamed over it, so a failed copy never
// leaves the program folder without an updater.
UpdaterSwap swapUpdaterReplacement(const ProcessWait& wait = defaultProcessWait());

// Once a day without a question: true when the updater may start now. On a
// later start of the same day (`lastView` equal to today as yyyymmdd) the
// user is asked first.
bool dailyUpdateGoAhead(const QString& lastView, const QDate& today, bool pending,
                        const std::function<bool()>& askUser);

struct DailyUpdateCheck {
    int languageIndex = 0;
    QString country = QStringLiteral("0"); // PAIS as read at start-up
    QString switchArg; // empty: updaterSwitch()
    QDate today; // invalid: the current date
    // Whether an update is pending; by default ProcesarFicheroUpdate (which
    // chooses the server) on the program's own INI, through `prompter`.
    std::function<bool()> pending;
    // Starts the program with the argument line; false when it cannot be
    // started. By default EjecutarProceso, hidden and not waited for.
    std::function<bool(const QString& program, const QString& arguments)> start;
    ProcessWait wait = defaultProcessWait();
    // Who asks the question of a second start the same day and shows the
    // failure to start the updater; null: logOnlyUpdatePrompter().
    UpdatePrompter* prompter = nullptr;
};

// The daily update check of the start-up. True when the updater was started
// (LASTVIEW then holds today) and the program must end.
bool runDailyUpdateCheck(const DailyUpdateCheck& check);

} // namespace qorv
