// A long run by hand (scripts/console-soak.sh), not part of the test run:
// three consoles of three workstations on one load folder and one database,
// each with its own simulated machine, killed at random every 1-4 s and
// near the machine's close, restarted at once. Meanwhile no blister may be
// filled twice, and every blister filled has a stored load or a message
// for the operator (a file set aside, or a warning shown). Then an operator
// at one console, its service on, answers every doubtful blister's warning
// truthfully, as the machines' logs say, and at the end every blister is
// filled and stored exactly once.
#include "ConsoleTestSupport.h"

#include "base/IniFile.h"
#include "loading/shared/LoadFileAside.h"
#include "settings/Settings.h"
#include "support/PeerProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <execinfo.h>
#include <map>
#include <memory>
#include <unistd.h>

namespace qorv::test {
namespace {

const QString SoakPeer = QStringLiteral("ConsoleSoakPeer.Run");

void soakSay(const QString& text)
{
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

// One workstation's console, serving until the stop file appears. It kills
// itself now and then at the machine's close, before or after the console
// has heard of it.
TEST(ConsoleSoakPeer, Run)
{
    if (peerRole() != QLatin1String("soak"))
        GTEST_SKIP() << "run by the soak only";
    // A fault of the console itself is told apart from the soak's kills.
    for (const int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE})
        std::signal(sig, [](int s) {
            void* frames[64];
            const int n = ::backtrace(frames, 64);
            const char text[] = "console fault\n";
            (void)!::write(2, text, sizeof text - 1);
            ::backtrace_symbols_fd(frames, n, 2);
            ::_exit(128 + s);
        });
    const QStringList args = peerArguments();
    const QString in = args.value(0), database = args.value(1), stopFile = args.value(2);
    const int killPerMille = args.value(3).toInt();
    // The operator's answers, when this console settles the doubtful
    // blisters: the patients whose blister a machine closed, as the
    // machines' logs say.
    const QString answers = args.value(4);
    QSet<QString> machineFilled;
    if (!answers.isEmpty()) {
        QFile f(answers);
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& line : f.readAll().split('\n'))
                if (!line.isEmpty())
                    machineFilled.insert(QString::fromUtf8(line));
    }
    setExecutableNameOverride(QStringLiteral("Qorv"));
    inikeys::DatabaseFile.write(database);
    TDM dm;
    QStringList openErrors;
    dm.setErrorDialog([&](const QString& text) { openErrors << text; });
    ASSERT_EQ(dm.Open(), OpenStatus::Opened) << openErrors.join('|').toStdString();
    setExecutableNameOverride(QStringLiteral("Qorv_Dosarion"));
    writeConsoleTestIni(in, QDir(programFolder()).filePath(QStringLiteral("OUT")));
    IniFile(ownIniPath()).writeString(QStringLiteral("VERSION"), QStringLiteral("IBORRAR"), QStringLiteral("1"));
    std::unique_ptr<SimulatedDispenser> sim = consoleTestMachine();
    TDispenserTCP tcp(sim->loopbackConfig());
    ASSERT_TRUE(linkUp(*sim, tcp));
    const QString pdfFolder = QDir(programFolder()).filePath(QStringLiteral("pdf"));
    QDir().mkpath(pdfFolder);
    labels::PdfOutput pdf(pdfFolder);
    SimulatedDispenser* machine = sim.get();
    const auto maybeDie = [killPerMille] {
        if (QRandomGenerator::global()->bounded(1000) < killPerMille)
            ::raise(SIGKILL);
    };
    sim->onClose = [machine, maybeDie] {
        soakSay(QStringLiteral("closed ") + machine->closedBlisters().back().patientId);
        maybeDie();
    };
    // The save of a closed blister asks for humidity and temperature.
    auto saves = std::make_shared<size_t>(0);
    sim->onHTRequest = [machine, maybeDie, saves] {
        if (machine->closedBlisters().size() > *saves) {
            *saves = machine->closedBlisters().size();
            maybeDie();
        }
    };
    LoadFileConsole console;
    console.setMachine(&tcp);
    console.setDataModule(&dm);
    console.setLabelOutput(&pdf);
    console.chargeGapMs = 1;
    console.fileSettleMs = 0; // each file is written whole before a tick looks
    console.hooks.showError = [](const QString& t) { soakSay(QStringLiteral("shown ") + t); };
    console.hooks.showWarning = [](const QString& t) { soakSay(QStringLiteral("warned ") + t); };
    // The operator answers each doubtful blister's warning as it comes,
    // truthfully, with the service on.
    QList<ConsoleNotice> notices;
    if (!answers.isEmpty())
        console.hooks.showNotice = [&](const ConsoleNotice& n) { notices << n; };
    const auto answer = [&] {
        while (!notices.isEmpty()) {
            const ConsoleNotice n = notices.takeFirst();
            std::optional<LoadFileAside::Doubt> d;
            if (n.doubt)
                d = LoadFileAside::readDoubt(n.markPath);
            const bool filled = d && machineFilled.contains(d->refPaciente);
            if (d)
                soakSay(QStringLiteral("answered %1 %2")
                            .arg(d->refPaciente, filled ? QStringLiteral("filled") : QStringLiteral("not-filled")));
            console.answerNotice(n.id,
                                 !d           ? NoticeAnswer::Later
                                     : filled ? NoticeAnswer::Filled
                                              : NoticeAnswer::NotFilled);
        }
        // Those another console showed and left for later: from the
        // file's load list.
        for (const LoadFileAside::Doubt& d : LoadFileAside::doubtsIn(in)) {
            const bool filled = machineFilled.contains(d.refPaciente);
            soakSay(QStringLiteral("answered %1 %2")
                        .arg(d.refPaciente, filled ? QStringLiteral("filled") : QStringLiteral("not-filled")));
            console.settleDoubt(d.path, filled);
        }
    };
    console.show();
    soakSay(QStringLiteral("serving"));
    while (!QFileInfo::exists(stopFile)) {
        // A stopped service (a file found incorrect, a machine that did
        // not wait) starts again, as an operator would start it.
        if (console.serviceState() == ServiceState::Stopped)
            console.ServicioIniciarClick();
        if (!answers.isEmpty()) {
            waitUntil([&] { return !notices.isEmpty(); }, 50);
            answer();
        }
        console.TCargaAutoTimer();
        waitUntil([&] { return !console.runActive(); });
        // The service's own pace between ticks, as its timer gives it.
        waitUntil([] { return false; }, 50);
    }
    soakSay(QStringLiteral("stopped"));
}

struct SoakStation {
    QString home;
    std::unique_ptr<QProcess> process;
    QByteArray pending;
    QByteArray errors;
    int answered = 0;
    QSet<QString> answeredRefs;
};

TEST(ConsoleSoak, DISABLED_ThreeConsolesWithKills)
{
    const int blisters = qEnvironmentVariableIntValue("QORV_SOAK_BLISTERS") > 0
        ? qEnvironmentVariableIntValue("QORV_SOAK_BLISTERS")
        : 300;
    constexpr int LoadsPerFile = 3;
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    if (qEnvironmentVariableIsSet("QORV_SOAK_KEEP"))
        root.setAutoRemove(false);
    const QString in = root.filePath(QStringLiteral("IN"));
    const QString stopFile = root.filePath(QStringLiteral("stop"));
    QDir().mkpath(in);

    // The one database, made as an installation would ship it.
    const QString dbHome = root.filePath(QStringLiteral("db"));
    QDir().mkpath(dbHome);
    const QByteArray before = qgetenv("QORV_HOME");
    {
        qputenv("QORV_HOME", QFile::encodeName(dbHome));
        setExecutableNameOverride(QStringLiteral("Qorv"));
        TDM dm;
        ASSERT_EQ(dm.Open(), OpenStatus::Opened);
        setExecutableNameOverride(QString());
    }
    const QString database = QDir(dbHome).filePath(QStringLiteral("data.dat"));

    int files = 0;
    for (int made = 0; made < blisters; ++files) {
        QByteArray bytes;
        for (int l = 0; l < LoadsPerFile && made < blisters; ++l, ++made) {
            const QString ref = QStringLiteral("S%1-%2").arg(files).arg(l);
            bytes += r1(ref, QStringLiteral("PACIENTE %1").arg(ref), QString::number(l + 1))
                + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1, 5});
        }
        QFile f(QDir(in).filePath(QStringLiteral("F%1.Qorv").arg(files, 3, 10, QLatin1Char('0'))));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    std::map<QString, int> fills;
    QStringList messages;
    int kills = 0, killsNearClose = 0, selfKills = 0, starts = 0;
    std::vector<SoakStation> stations(3);
    const auto start = [&](SoakStation& w) {
        qputenv("QORV_HOME", QFile::encodeName(w.home));
        w.process = std::make_unique<QProcess>();
        startPeer(
            *w.process, SoakPeer, QStringLiteral("soak"),
            {in, database, stopFile,
             QString::fromLatin1(qgetenv("QORV_SOAK_SELF_KILLS").isEmpty() ? "40" : qgetenv("QORV_SOAK_SELF_KILLS"))});
        qputenv("QORV_HOME", before);
        w.pending.clear();
        w.errors.clear();
        ++starts;
    };
    // Reads what a station said; true when it reported a close.
    const auto read = [&](SoakStation& w) {
        bool closed = false;
        w.pending += w.process->readAllStandardOutput();
        w.errors += w.process->readAllStandardError();
        if (w.errors.size() > 4000)
            w.errors = w.errors.right(2000);
        for (qsizetype eol; (eol = w.pending.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(w.pending.left(eol));
            w.pending.remove(0, eol + 1);
            if (qEnvironmentVariableIsSet("QORV_SOAK_VERBOSE"))
                std::printf("soak: %s: %s\n", qPrintable(QFileInfo(w.home).fileName()), qPrintable(line.left(160)));
            if (line.startsWith(QLatin1String("answered "))) {
                ++w.answered;
                w.answeredRefs.insert(line.section(QLatin1Char(' '), 1, 1));
            } else if (line.startsWith(QLatin1String("closed "))) {
                ++fills[line.mid(7)];
                closed = true;
            } else if (line.startsWith(QLatin1String("shown ")) || line.startsWith(QLatin1String("warned "))) {
                messages << line;
            }
        }
        return closed;
    };
    for (int i = 0; i < 3; ++i) {
        stations[i].home = root.filePath(QStringLiteral("ws%1").arg(i));
        QDir().mkpath(stations[i].home);
        start(stations[i]);
    }

    QRandomGenerator random(qEnvironmentVariableIsSet("QORV_SOAK_SEED")
                                ? quint32(qEnvironmentVariableIntValue("QORV_SOAK_SEED"))
                                : 20261216u);
    QElapsedTimer sinceProgress, sinceKill;
    sinceProgress.start();
    sinceKill.start();
    int nextKillMs = 1000 + int(random.bounded(3000));
    const auto totalFills = [&] {
        int n = 0;
        for (const auto& [ref, count] : fills)
            n += count;
        return n;
    };
    // Done when every blister is filled or named doubtful by a mark, and
    // every one filled is stored or named to the operator: nothing is left
    // for a console to do. A run with no close for as long as only a fault
    // takes ends too (and the checks below tell what was left).
    const auto marksText = [&](QSet<QString>* doubtful) {
        QStringList texts;
        for (const QString& name : QDir(in).entryList({QStringLiteral("*.aside"), QStringLiteral("*.doubtful")},
                                                      QDir::Files | QDir::Hidden)) {
            QFile f(QDir(in).filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            texts << QString::fromUtf8(f.readAll());
            if (doubtful && name.endsWith(QLatin1String(".doubtful")))
                for (const QString& line : texts.last().split(QLatin1Char('\n')))
                    if (line.startsWith(QLatin1String("ref=")))
                        doubtful->insert(line.mid(4));
        }
        return texts.join(QLatin1Char('\n'));
    };
    QSqlDatabase live = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("soak-live"));
    live.setDatabaseName(database);
    live.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=0"));
    ASSERT_TRUE(live.open());
    const auto nothingLeft = [&] {
        QSet<QString> doubtful;
        const QString told = messages.join(QLatin1Char('\n')) + QLatin1Char('\n') + marksText(&doubtful);
        for (int f = 0, made = 0; made < blisters; ++f)
            for (int l = 0; l < LoadsPerFile && made < blisters; ++l, ++made) {
                const QString ref = QStringLiteral("S%1-%2").arg(f).arg(l);
                if (!fills.count(ref) && !doubtful.contains(ref))
                    return false;
            }
        QSet<QString> storedRefs;
        QSqlQuery q(live);
        if (!q.exec(QStringLiteral("SELECT DISTINCT p.RefPaciente FROM Recarga r JOIN Paciente p ON "
                                   "p.idPaciente = r.idPaciente")))
            return false; // busy: asked again
        while (q.next())
            storedRefs.insert(q.value(0).toString());
        for (const auto& [ref, count] : fills)
            if (!storedRefs.contains(ref) && !told.contains(QStringLiteral("DE ") + ref + QLatin1Char(' ')))
                return false;
        return true;
    };
    while (sinceProgress.elapsed() < faultLimitMs() && !nothingLeft()) {
        for (SoakStation& w : stations) {
            w.process->waitForReadyRead(20);
            if (read(w)) {
                sinceProgress.restart();
                // Now and then killed a moment after the machine's close.
                if (random.bounded(100) < 15 && !qEnvironmentVariableIsSet("QORV_SOAK_NO_KILLS")) {
                    QThread::msleep(random.bounded(40));
                    w.process->kill();
                    w.process->waitForFinished(-1);
                    read(w);
                    ++kills;
                    ++killsNearClose;
                    start(w);
                }
            }
            if (w.process->state() == QProcess::NotRunning) {
                read(w);
                if (w.process->exitStatus() == QProcess::CrashExit) {
                    ++selfKills;
                    if (qEnvironmentVariableIsSet("QORV_SOAK_VERBOSE"))
                        std::printf("soak: crash of %s (%d, %s)\n", qPrintable(QFileInfo(w.home).fileName()),
                                    w.process->exitCode(), qPrintable(w.process->errorString()));
                } else if (w.process->exitCode() != 0)
                    std::printf("soak: a console ended (%d): %s\n", w.process->exitCode(),
                                w.errors.right(600).constData());
                start(w);
            }
        }
        if (sinceKill.elapsed() >= nextKillMs && sinceProgress.elapsed() < 5000
            && !qEnvironmentVariableIsSet("QORV_SOAK_NO_KILLS")) {
            SoakStation& w = stations[random.bounded(3)];
            w.process->kill();
            w.process->waitForFinished(-1);
            read(w);
            ++kills;
            start(w);
            sinceKill.restart();
            nextKillMs = 1000 + int(random.bounded(3000));
        }
    }
    live.close();
    live = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("soak-live"));
    QFile(stopFile).open(QIODevice::WriteOnly);
    for (SoakStation& w : stations) {
        if (!w.process->waitForFinished(faultLimitMs(120000)))
            w.process->kill();
        w.process->waitForFinished(-1);
        read(w);
    }
    qputenv("QORV_HOME", before);

    // Then an operator at one console, with its service on, settles every
    // doubtful blister from the warnings, truthfully, as the machines' logs
    // say; the console serves what is left.
    int answered = 0;
    {
        const QString answers = root.filePath(QStringLiteral("answers"));
        QFile a(answers);
        ASSERT_TRUE(a.open(QIODevice::WriteOnly));
        for (const auto& [ref, count] : fills)
            a.write(ref.toUtf8() + '\n');
        a.close();
        const QString settleStop = root.filePath(QStringLiteral("settled"));
        SoakStation& w = stations[0];
        qputenv("QORV_HOME", QFile::encodeName(w.home));
        w.process = std::make_unique<QProcess>();
        startPeer(*w.process, SoakPeer, QStringLiteral("soak"),
                  {in, database, settleStop, QStringLiteral("0"), answers});
        qputenv("QORV_HOME", before);
        w.pending.clear();
        const auto folderDone = [&] {
            return QDir(in)
                .entryList({QStringLiteral("*.Qorv"), QStringLiteral("*.aside"), QStringLiteral("*.doubtful")},
                           QDir::Files | QDir::Hidden)
                .isEmpty();
        };
        sinceProgress.restart();
        while (sinceProgress.elapsed() < faultLimitMs() && !folderDone()) {
            w.process->waitForReadyRead(50);
            const int progress = totalFills() + int(messages.size()) + w.answered;
            read(w);
            if (totalFills() + int(messages.size()) + w.answered != progress)
                sinceProgress.restart();
            if (w.process->state() == QProcess::NotRunning) {
                std::printf("soak: the settling console ended (%d): %s\n", w.process->exitCode(),
                            w.process->readAllStandardError().right(600).constData());
                break;
            }
        }
        QFile(settleStop).open(QIODevice::WriteOnly);
        w.process->waitForFinished(faultLimitMs(120000));
        read(w);
        answered = int(w.answeredRefs.size());
        EXPECT_TRUE(folderDone()) << "load files or marks left once every doubtful blister is answered";
    }

    // Stored loads by patient, in the one database.
    std::map<QString, int> stored;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("soak-check"));
        db.setDatabaseName(database);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT p.RefPaciente, COUNT(*) FROM Recarga r JOIN Paciente p ON "
                                          "p.idPaciente = r.idPaciente GROUP BY p.RefPaciente")));
        while (q.next())
            stored[q.value(0).toString()] = q.value(1).toInt();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("soak-check"));
    // What the folder still tells: the marks of the files set aside.
    QStringList marks;
    for (const QString& name :
         QDir(in).entryList({QStringLiteral("*.aside"), QStringLiteral("*.doubtful")}, QDir::Files | QDir::Hidden)) {
        QFile f(QDir(in).filePath(name));
        if (f.open(QIODevice::ReadOnly))
            marks << QString::fromUtf8(f.readAll());
    }
    const QString told = messages.join(QLatin1Char('\n')) + QLatin1Char('\n') + marks.join(QLatin1Char('\n'));
    const auto named = [&](const QString& ref) {
        return told.contains(QStringLiteral("DE ") + ref + QLatin1Char(' '));
    };

    int twice = 0, storedTwice = 0, unaccounted = 0, storedOnce = 0, toldOnly = 0;
    for (const auto& [ref, count] : fills) {
        if (count > 1) {
            ++twice;
            ADD_FAILURE() << ref.toStdString() << " filled " << count << " times";
        }
        if (stored[ref] >= 1)
            ++storedOnce;
        else if (named(ref))
            ++toldOnly;
        else {
            ++unaccounted;
            ADD_FAILURE() << ref.toStdString() << " filled with no stored load and no message";
        }
    }
    for (const auto& [ref, count] : stored)
        if (count > 1) {
            ++storedTwice;
            ADD_FAILURE() << ref.toStdString() << " stored " << count << " times";
        }
    int left = 0;
    for (const QString& name : QDir(in).entryList({QStringLiteral("*.Qorv")}, QDir::Files))
        left += name.isEmpty() ? 0 : 1;
    // Every blister is filled but the doubtful ones, each of which a mark
    // names to the operator.
    QSet<QString> doubtful;
    for (const QString& mark : marks)
        for (const QString& line : mark.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("ref=")))
                doubtful.insert(line.mid(4));
    // Once every doubtful blister is answered, each blister is filled and
    // stored exactly once.
    int neverFilled = 0, neverStored = 0;
    for (int f = 0, made = 0; made < blisters; ++f)
        for (int l = 0; l < LoadsPerFile && made < blisters; ++l, ++made) {
            const QString ref = QStringLiteral("S%1-%2").arg(f).arg(l);
            if (!fills.count(ref)) {
                ++neverFilled;
                ADD_FAILURE() << ref.toStdString() << " never filled"
                              << (doubtful.contains(ref) ? " (still doubtful)" : "");
            }
            if (stored[ref] == 0) {
                ++neverStored;
                ADD_FAILURE() << ref.toStdString() << " never stored";
            }
        }
    std::printf("soak: doubtful blisters answered by the operator %d; still doubtful %d; never filled %d; never "
                "stored %d\n",
                answered, int(doubtful.size()), neverFilled, neverStored);
    std::printf("soak: %d blisters in %d files; machine closes %d (%d blisters); kills %d (%d near a close, %d at "
                "the close or save by the console itself); starts %d\n",
                blisters, files, totalFills(), int(fills.size()), kills + selfKills, killsNearClose, selfKills, starts);
    std::printf(
        "soak: stored %d; filled and told (set aside or shown) %d; filled twice %d; stored twice %d; filled "
        "with neither %d; marks left (doubtful blisters, files set aside) %d; load files left in the folder %d\n",
        storedOnce, toldOnly, twice, storedTwice, unaccounted, int(marks.size()), left);
    EXPECT_GT(totalFills(), blisters / 2) << "the consoles filled too little to tell anything";
}

} // namespace
} // namespace qorv::test
