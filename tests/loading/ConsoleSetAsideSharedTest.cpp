// Consoles of several workstations on one load folder, each its own
// program with its own machine: a blister one console left started or
// closed is doubtful for all of them, whatever the file's bytes become; the
// rest of its file is served; it is shown to an operator once (again when
// the console showing it stops), never filled a second time, and settled by
// the operator (filled: stored once and marked loaded; not filled: filled
// again). Marks that no longer match their file are neither shown nor left
// behind. A journal that cannot be read keeps its file back and is told
// once.
#include "ConsoleTestSupport.h"

#include "base/db/Database.h"
#include "data/PatientRemoved.h"
#include "loading/console/ConsoleStore.h"
#include "loading/shared/DoubtSettling.h"
#include "loading/shared/LoadFileClaim.h"
#include "loading/shared/ResultsJournal.h"
#include "support/PeerProcess.h"
#include "support/WaitFor.h"
#include "support/data/OtherWorkstation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <utility>

namespace qorv::test {
namespace {

const QString AsidePeer = QStringLiteral("ConsoleSetAsidePeer.Run");

QByteArray asideOneLoad(const QString& ref, const QString& name, const QString& blister)
{
    return r1(ref, name, blister) + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1, 5});
}

void putAsideBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// A workstation's console on the program folder QORV_HOME names, with its
// own simulated machine; `onError` sees what the console shows from its
// first start on.
struct AsideWorkstation {
    // `withNotices`: the warnings wait for an answer in `notices`, as the
    // window's do, from the first start on.
    explicit AsideWorkstation(const QString& loadFolder, std::function<void(const QString&)> onError = {},
                              bool withNotices = false)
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
        console->hooks.showError = [this, onError](const QString& t) {
            errors << t;
            if (onError)
                onError(t);
        };
        console->hooks.showWarning = [this](const QString& t) { warnings << t; };
        if (withNotices)
            console->hooks.showNotice = [this](const ConsoleNotice& n) { notices << n; };
        console->show();
    }

    // The warnings of a doubtful blister shown so far that name `patient`.
    int doubtNoticesOf(const QString& patient) const
    {
        return int(std::count_if(notices.begin(), notices.end(),
                                 [&](const ConsoleNotice& n) { return n.doubt && n.text.contains(patient); }));
    }

    ~AsideWorkstation()
    {
        console.reset();
        tcp.reset();
        sim.reset();
        dm.reset();
        setExecutableNameOverride(QString());
    }

    int loadsStored() const { return dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Recarga")).toInt(); }
    int storedOf(const QString& ref) const
    {
        return dm
            ->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Recarga r JOIN Paciente p ON p.idPaciente = "
                                        "r.idPaciente WHERE p.RefPaciente = :r"),
                         {{QStringLiteral("r"), ref}})
            .toInt();
    }
    int fillsOf(const QString& ref) const
    {
        int n = 0;
        for (const auto& b : sim->closedBlisters())
            n += b.patientId == ref ? 1 : 0;
        return n;
    }
    void report(const QString& patient) const
    {
        int shown = 0;
        for (const QString& e : errors) {
            std::printf("error %s\n", qPrintable(e));
            shown += e.contains(patient) ? 1 : 0;
        }
        std::printf("shown %d\nfills %d\nstored %d\n", shown, int(sim->closedBlisters().size()), loadsStored());
        // The file's week (30 June 2025) stored, and the weeks still held.
        std::printf("weekP1 %d\ninCourse %d\n",
                    dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Recarga r JOIN Paciente p ON p.idPaciente = "
                                                  "r.idPaciente WHERE p.RefPaciente = 'P1' AND "
                                                  "date(r.FechaInicio) = '2025-06-30'"))
                        .toInt(),
                    dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM CargaEnCurso")).toInt());
        for (const char* ref : {"P1", "P2", "P3", "P9", "P-0001"})
            std::printf("fills%s %d\nstored%s %d\n", ref, fillsOf(QString::fromLatin1(ref)), ref,
                        storedOf(QString::fromLatin1(ref)));
        std::fflush(stdout);
    }

    // The operator opens the file `name` from the list: the row of its
    // doubtful load in the load list; -1 when the file or such a load is
    // not listed.
    int doubtfulRowOf(const QString& name)
    {
        console->BuscarCargasDisponibles();
        int fileRow = -1;
        for (int i = 0; i < console->files().size(); ++i)
            if (console->files().at(i).NomFic == name)
                fileRow = i;
        if (fileRow < 0)
            return -1;
        console->FileDoubleClicked(fileRow);
        for (int i = 0; i < console->loads().size(); ++i)
            if (console->loads().at(i).doubtful)
                return i;
        return -1;
    }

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
    QList<ConsoleNotice> notices;
    bool opened = false;
    bool connected = false;
};

// The programs of the other workstations.
TEST(ConsoleSetAsidePeer, Run)
{
    const QString role = peerRole();
    if (role.isEmpty())
        GTEST_SKIP() << "run by the multi-workstation tests only";
    const QString in = peerArguments().value(0);
    if (role == QLatin1String("stops-at-close")) {
        // Closed by the machine and noted; stopped before its save.
        AsideWorkstation w(in);
        ASSERT_TRUE(w.opened && w.connected) << w.errors.join('|').toStdString();
        SimulatedDispenser* machine = w.sim.get();
        w.sim->onHTRequest = [machine] {
            if (!machine->closedBlisters().empty())
                ::raise(SIGKILL);
        };
        w.serve();
    } else if (role == QLatin1String("stops-after-commit")) {
        // The patient is stored under another name (the save renames it);
        // the program stops the moment the store's transaction is
        // committed, before anything says the load is stored or the file
        // says loaded.
        AsideWorkstation w(in);
        ASSERT_TRUE(w.opened && w.connected) << w.errors.join('|').toStdString();
        DatosPacienteCarga d;
        d.refPaciente = QStringLiteral("P1");
        d.nombre = QStringLiteral("VIEJO");
        ASSERT_GT(CrearPacienteCarga(w.dm->mainDb(), d), 0);
        const AfterCommitOf stored(w.dm->mainDb(), QStringLiteral("Recarga"), [] { ::raise(SIGKILL); });
        w.serve();
    } else if (role == QLatin1String("stops-before-close-note")) {
        // The machine closes the blister; the program stops before it hears.
        AsideWorkstation w(in);
        ASSERT_TRUE(w.opened && w.connected) << w.errors.join('|').toStdString();
        w.sim->onClose = [] { ::raise(SIGKILL); };
        w.serve();
    } else if (role == QLatin1String("stops-mid-fill")) {
        // The machine has placed the blister's first pill; the program stops
        // there, its week in course.
        AsideWorkstation w(in);
        ASSERT_TRUE(w.opened && w.connected) << w.errors.join('|').toStdString();
        w.sim->reportEachPill = true;
        w.sim->beforePill = [](int charge, int pill) {
            if (charge == 0 && pill == 1)
                ::raise(SIGKILL);
        };
        w.serve();
    } else if (role == QLatin1String("deletes-patient")) {
        // A desk deletes the patient of reference `args[1]`: its rows are
        // kept without the person, and the reference is remembered, in one
        // transaction.
        setExecutableNameOverride(QStringLiteral("Qorv"));
        TDM dm;
        ASSERT_EQ(dm.Open(), OpenStatus::Opened);
        const QString ref = peerArguments().value(1);
        Transaction t(dm.mainDb());
        const QVariant id = dm.fgleerdato(QStringLiteral("SELECT idPaciente FROM Paciente WHERE RefPaciente = :r"),
                                          {{QStringLiteral("r"), ref}});
        ASSERT_TRUE(id.isValid());
        const QString dni = dm.fgleerdato(QStringLiteral("SELECT DNI FROM Paciente WHERE idPaciente = :p"),
                                          {{QStringLiteral("p"), id}})
                                .toString();
        runQuery(dm.mainDb(),
                 QStringLiteral("UPDATE Paciente SET RefPaciente = 'DEL' || idPaciente, DNI = 'X' || idPaciente, "
                                "Nombre = 'XXXXX', Iactivo = :i WHERE idPaciente = :p"),
                 {{QStringLiteral("i"), kIactivoSeudonimizado}, {QStringLiteral("p"), id}});
        AnotarReferenciaEliminada(dm.mainDb(), ref);
        AnotarReferenciaEliminada(dm.mainDb(), dni);
        t.commit();
        std::printf("deleted %d\n", id.toInt());
        return;
    } else if (role == QLatin1String("fills-and-waits")) {
        // Its machine holds the first pill of the blister until the test
        // says to go on: the week is in course here meanwhile.
        AsideWorkstation w(in);
        ASSERT_TRUE(w.opened && w.connected) << w.errors.join('|').toStdString();
        w.sim->reportEachPill = true;
        w.sim->beforePill = [&w](int charge, int pill) {
            if (charge == 0 && pill == 1) {
                w.sim->beforePill = nullptr;
                peerReadyThenWait();
            }
        };
        w.serve();
        w.report(peerArguments().value(1));
        return;
    } else if (role == QLatin1String("stops-before-init")) {
        // The blister's start went to the machine; the program stops before
        // its last order (INIT) goes out.
        AsideWorkstation w(in);
        ASSERT_TRUE(w.opened && w.connected) << w.errors.join('|').toStdString();
        w.console->chargeGapMs = 300;
        SimulatedDispenser* machine = w.sim.get();
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [machine] {
            if (!machine->receivedNamed(QStringLiteral("START")).isEmpty()
                || !machine->receivedNamed(QStringLiteral("STARTU")).isEmpty())
                ::raise(SIGKILL);
        });
        watch.start(0);
        w.serve();
    } else if (role == QLatin1String("settles")) {
        // The operator opens the file, and answers for its doubtful load
        // from the load list's pop-up; then the service goes on.
        const bool filled = peerArguments().value(1) == QLatin1String("filled");
        AsideWorkstation w(in);
        ASSERT_TRUE(w.opened && w.connected) << w.errors.join('|').toStdString();
        w.console->hooks.confirm = [](const QString&) { return true; };
        const int row = w.doubtfulRowOf(QStringLiteral("A.Qorv"));
        ASSERT_GE(row, 0) << "no doubtful load listed";
        EXPECT_EQ(w.console->loads().at(row).RefPaciente, QStringLiteral("P1"));
        w.console->SettleDoubtfulLoadClick(row, filled);
        w.serve();
        w.report(QStringLiteral("P1 UNO"));
        return;
    } else if (role == QLatin1String("answers-while-served")) {
        // The service runs; the operator answers for the doubtful blister
        // (as from its warning) while another file waits, and a tick of the service's
        // timer comes while the answer is worked out.
        const bool filled = peerArguments().value(1) == QLatin1String("filled");
        AsideWorkstation w(in);
        ASSERT_TRUE(w.opened && w.connected) << w.errors.join('|').toStdString();
        w.serve();
        const QList<LoadFileAside::Doubt> doubts = LoadFileAside::doubtsIn(in);
        ASSERT_EQ(doubts.size(), 1);
        putAsideBytes(QDir(in).filePath(QStringLiteral("B.Qorv")),
                      asideOneLoad(QStringLiteral("P3"), QStringLiteral("TRES"), QStringLiteral("3")));
        bool answering = true;
        QObject::connect(w.console.get(), &LoadFileConsole::loadSaved, w.console.get(), [&] {
            if (std::exchange(answering, false))
                w.console->TCargaAutoTimer();
        });
        EXPECT_TRUE(w.console->settleDoubt(doubts.first().path, filled)) << w.errors.join('|').toStdString();
        answering = false;
        waitUntil([&] { return !w.console->runActive(); });
        w.serve();
        w.serve();
        w.report(QStringLiteral("P1 UNO"));
        return;
    } else if (role == QLatin1String("answers-later") || role == QLatin1String("starts-with-notices")) {
        // The operator leaves the doubtful blister's warning for later
        // ("MAS TARDE"); the service fills the rest of the folder and then
        // has nothing to fill.
        AsideWorkstation w(in, {}, true);
        ASSERT_TRUE(w.opened && w.connected) << w.errors.join('|').toStdString();
        const QString patient = peerArguments().value(1);
        const bool atStart = waitFor([&] { return w.doubtNoticesOf(patient) > 0; });
        std::printf("at-start %d\n", w.doubtNoticesOf(patient));
        if (role == QLatin1String("starts-with-notices")) {
            w.serve();
            w.report(patient);
            return;
        }
        if (atStart) {
            for (const ConsoleNotice& n : w.notices)
                w.console->answerNotice(n.id, NoticeAnswer::Later);
            w.serve();
            w.serve();
            waitFor([&] { return w.doubtNoticesOf(patient) > 1; });
        }
        std::printf("again %d\n", w.doubtNoticesOf(patient) - 1);
        w.report(patient);
        return;
    } else if (role == QLatin1String("answers-from-list-while-idle")) {
        // The service is on and has nothing to fill; the operator opens the
        // file, and a tick of the service comes before the answer is
        // chosen from its load list.
        AsideWorkstation w(in);
        ASSERT_TRUE(w.opened && w.connected) << w.errors.join('|').toStdString();
        w.console->hooks.confirm = [](const QString&) { return true; };
        w.serve();
        int fileRow = -1;
        for (int i = 0; i < w.console->files().size(); ++i)
            if (w.console->files().at(i).NomFic == QLatin1String("A.Qorv"))
                fileRow = i;
        ASSERT_GE(fileRow, 0);
        w.console->FileDoubleClicked(fileRow);
        int row = -1;
        for (int i = 0; i < w.console->loads().size(); ++i)
            if (w.console->loads().at(i).doubtful)
                row = i;
        ASSERT_GE(row, 0) << "no doubtful load listed";
        w.serve();
        w.console->SettleDoubtfulLoadClick(row, true);
        for (const QString& t : w.warnings)
            std::printf("warned %s\n", qPrintable(t));
        w.serve();
        w.report(QStringLiteral("P1 UNO"));
        return;
    } else if (role == QLatin1String("answers-not-filled")) {
        // The service shows the doubtful blister of `patient`; the operator,
        // having looked at the machine, answers truly that it did not fill
        // it, from the notice or from the load list; the service goes on.
        const QString patient = peerArguments().value(1);
        const bool fromList = peerArguments().value(2) == QLatin1String("list");
        AsideWorkstation w(in, {}, true);
        ASSERT_TRUE(w.opened && w.connected) << w.errors.join('|').toStdString();
        w.console->hooks.confirm = [](const QString&) { return true; };
        w.serve();
        ASSERT_TRUE(waitFor([&] { return w.doubtNoticesOf(patient) > 0; })) << w.errors.join('|').toStdString();
        const auto notice = std::find_if(w.notices.begin(), w.notices.end(),
                                         [&](const ConsoleNotice& n) { return n.doubt && n.text.contains(patient); });
        std::printf("doubt %s\n", qPrintable(notice->text.simplified()));
        if (fromList) {
            const int row = w.doubtfulRowOf(QStringLiteral("A.Qorv"));
            ASSERT_GE(row, 0) << "no doubtful load listed";
            w.console->SettleDoubtfulLoadClick(row, false);
        } else {
            w.console->answerNotice(notice->id, NoticeAnswer::NotFilled);
        }
        w.serve();
        w.serve();
        w.report(patient);
        return;
    } else if (role == QLatin1String("answers-only")) {
        // Another workstation's operator answers "not filled" for every
        // doubtful blister of the folder, and serves nothing.
        AsideWorkstation w(in);
        ASSERT_TRUE(w.opened && w.connected) << w.errors.join('|').toStdString();
        const QList<LoadFileAside::Doubt> doubts = LoadFileAside::doubtsIn(in);
        int settled = 0;
        for (const LoadFileAside::Doubt& d : doubts)
            settled += w.console->settleDoubt(d.path, false) ? 1 : 0;
        std::printf("settled %d\n", settled);
        std::fflush(stdout);
        return;
    } else if (role == QLatin1String("serves-waits-serves")) {
        // Serves the folder, waits to be told, and serves it again.
        AsideWorkstation w(in);
        ASSERT_TRUE(w.opened && w.connected) << w.errors.join('|').toStdString();
        w.serve();
        peerReadyThenWait();
        w.serve();
        w.serve();
        w.report(QStringLiteral("P1 UNO"));
        return;
    } else if (role == QLatin1String("stops-at-warning")) {
        // Stopped with the warning of a blister left open on the screen.
        const QString patient = peerArguments().value(1);
        AsideWorkstation w(in, [patient](const QString& text) {
            if (text.contains(patient))
                ::raise(SIGKILL);
        });
        w.serve();
    } else if (role == QLatin1String("serves")) {
        // Starts, answers what it shows, and serves the folder.
        const QString patient = peerArguments().value(1);
        AsideWorkstation w(in);
        ASSERT_TRUE(w.opened && w.connected) << w.errors.join('|').toStdString();
        w.serve();
        w.serve();
        w.report(patient);
        return;
    }
    std::printf("not stopped\n");
}

// What a workstation's program said it did.
struct PeerSaid {
    QString text;
    int number(const char* what) const
    {
        const QString key = QString::fromLatin1(what) + QLatin1Char(' ');
        for (const QString& l : text.split(QLatin1Char('\n')))
            if (l.startsWith(key))
                return l.mid(key.size()).trimmed().toInt();
        return -1;
    }
};

class SharedLoadFolder : public ::testing::Test {
protected:
    void SetUp() override { prepare(QStringLiteral("shared")); }

    // A load folder with one file of one load, the pharmacy's one database,
    // and workstations, under `place` of the test's folder.
    void prepare(const QString& place)
    {
        ASSERT_TRUE(root.isValid());
        m_place = root.filePath(place);
        QDir().mkpath(in());
        putAsideBytes(QDir(in()).filePath(QStringLiteral("A.Qorv")),
                      asideOneLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1")));
        QDir().mkpath(pharmacy());
        for (const DatabaseKind kind : {DatabaseKind::Main, DatabaseKind::History, DatabaseKind::Cie10})
            createDatabaseFile(QDir(pharmacy()).filePath(databaseFileName(kind)), kind);
    }

    QString in() const { return QDir(m_place).filePath(QStringLiteral("IN")); }
    // The folder of the database every workstation of the pharmacy uses.
    QString pharmacy() const { return QDir(m_place).filePath(QStringLiteral("pharmacy")); }
    // The program folder of a workstation: its link files name the
    // pharmacy's databases, as a workstation on the network has them.
    QString home(const char* name) const
    {
        const QString path = QDir(m_place).filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        for (const DatabaseKind kind : {DatabaseKind::Main, DatabaseKind::History, DatabaseKind::Cie10})
            EXPECT_TRUE(writeLinkFile(QDir(path).filePath(linkFileName(kind)),
                                      QDir(pharmacy()).filePath(databaseFileName(kind))));
        return path;
    }

    // The marks of the load folder.
    QStringList marks() const
    {
        return QDir(in()).entryList({QStringLiteral("*.aside"), QStringLiteral("*.doubtful")},
                                    QDir::Files | QDir::Hidden);
    }

    // Runs the program of the workstation at `homeFolder` as `role` to its
    // end: what it said, and whether it was stopped.
    PeerSaid run(const QString& homeFolder, const QString& role, bool* stopped = nullptr,
                 const QString& argument = QStringLiteral("P1 UNO"), const QStringList& more = {})
    {
        const QByteArray before = qgetenv("QORV_HOME");
        qputenv("QORV_HOME", QFile::encodeName(homeFolder));
        QProcess p;
        startPeer(p, AsidePeer, role, QStringList{in(), argument} + more);
        qputenv("QORV_HOME", before);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForStarted(-1) && p.waitForFinished(-1));
        if (stopped)
            *stopped = p.exitStatus() == QProcess::CrashExit;
        return PeerSaid{QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError())};
    }

    // What the pharmacy's database holds: the one value `sql` reads.
    QVariant sharedValue(const QString& sql) const
    {
        QVariant v;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("pharmacy"));
            db.setDatabaseName(QDir(pharmacy()).filePath(databaseFileName(DatabaseKind::Main)));
            EXPECT_TRUE(db.open());
            QSqlQuery q = runQuery(db, sql);
            if (q.next())
                v = q.value(0);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("pharmacy"));
        return v;
    }

    // A pharmacy that has served a patient (P1 UNO) for weeks: the patient,
    // and its loads of the two weeks before the file's, one stored at a
    // desk and one from a load file.
    void seedP1WithEarlierWeeks() const { seedWithEarlierWeeks(QStringLiteral("P1"), QStringLiteral("UNO")); }
    void seedWithEarlierWeeks(const QString& ref, const QString& name) const
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("pharmacy"));
            db.setDatabaseName(QDir(pharmacy()).filePath(databaseFileName(DatabaseKind::Main)));
            ASSERT_TRUE(db.open());
            const qint64 patient = insertRow(db, DatabaseKind::Main, QStringLiteral("Paciente"),
                                             {{QStringLiteral("RefPaciente"), ref},
                                              {QStringLiteral("Nombre"), name},
                                              {QStringLiteral("DNI"), QStringLiteral("DNI-") + ref},
                                              {QStringLiteral("NumeroUltimaCargaRealizada"), 2},
                                              {QStringLiteral("Iactivo"), 1}});
            const QDate monday(2025, 6, 16);
            for (int week = 0; week < 2; ++week)
                insertRow(db, DatabaseKind::Main, QStringLiteral("Recarga"),
                          {{QStringLiteral("idPaciente"), patient},
                           {QStringLiteral("refRecarga"), week + 1},
                           {QStringLiteral("FechaRealizado"), QDateTime(monday.addDays(7 * week - 3), QTime(9, 0))},
                           {QStringLiteral("FechaInicio"), monday.addDays(7 * week)},
                           {QStringLiteral("FechaFin"), monday.addDays(7 * week + 6)},
                           {QStringLiteral("BFRefRecarga"), QString::number(week + 1)},
                           {QStringLiteral("IFichero"), week}});
        }
        QSqlDatabase::removeDatabase(QStringLiteral("pharmacy"));
    }

    QTemporaryDir root;
    QString m_place;
};

// A console stops with a blister closed (before its save, or after the
// save's commit); a console of a second workstation takes the file back
// and shows it; a third workstation's console neither fills the blister
// again nor shows it again. In the one database, the only load stored is
// the one the stopped console committed.
TEST_F(SharedLoadFolder, ABlisterLeftClosedIsFilledByNoOtherWorkstation)
{
    struct Case {
        const char* name;
        const char* role;
        int storedByTheFirst;
    };
    const Case cases[] = {
        {"stopped before the save", "stops-at-close", 0},
        {"stopped after the save's commit", "stops-after-commit", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(QString::fromLatin1(c.role));
        const QString first = home("first"), second = home("second"), third = home("third");
        bool stopped = false;
        const PeerSaid died = run(first, QString::fromLatin1(c.role), &stopped);
        ASSERT_TRUE(stopped) << died.text.toStdString();

        const PeerSaid answered = run(second, QStringLiteral("serves"));
        EXPECT_GE(answered.number("shown"), 1) << answered.text.toStdString();
        EXPECT_EQ(answered.number("fills"), 0) << answered.text.toStdString();
        EXPECT_EQ(answered.number("stored"), c.storedByTheFirst) << answered.text.toStdString();

        const PeerSaid later = run(third, QStringLiteral("serves"));
        EXPECT_EQ(later.number("fills"), 0) << "filled again at another workstation: " << later.text.toStdString();
        EXPECT_EQ(later.number("stored"), c.storedByTheFirst)
            << "stored (and stock taken) again: " << later.text.toStdString();
        EXPECT_EQ(later.number("shown"), 0) << "shown again once answered: " << later.text.toStdString();
        EXPECT_TRUE(QFileInfo::exists(QDir(in()).filePath(QStringLiteral("A.Qorv"))));
        EXPECT_EQ(marks().size(), 1) << marks().join(' ').toStdString();
    }
}

// A console stops with the first of two patients' blisters on its machine.
// Only that blister waits: the other patient is filled by the next console,
// a change of the file's bytes (a line end added) releases nothing, and the
// operator's answer settles it: filled, its load is stored once (not again
// when its console had stored it) and marked loaded, so the file is done;
// not filled, it is filled once more. No mark is left behind.
TEST_F(SharedLoadFolder, OnlyTheDoubtfulBlisterWaitsForTheOperatorsAnswer)
{
    struct Case {
        const char* name;
        const char* role;
        const char* answer;
        int fillsAfter; // P1 blisters filled once answered
    };
    const Case cases[] = {
        {"stopped before the save, filled", "stops-at-close", "filled", 0},
        {"stopped after the save's commit, filled", "stops-after-commit", "filled", 0},
        {"stopped before the save, not filled", "stops-at-close", "not-filled", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(QStringLiteral("%1-%2").arg(QLatin1String(c.role), QLatin1String(c.answer)));
        const QString file = QDir(in()).filePath(QStringLiteral("A.Qorv"));
        putAsideBytes(file,
                      asideOneLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
                          + asideOneLoad(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2")));
        const QString first = home("first"), second = home("second"), third = home("third");
        bool stopped = false;
        const PeerSaid died = run(first, QString::fromLatin1(c.role), &stopped);
        ASSERT_TRUE(stopped) << died.text.toStdString();

        const PeerSaid next = run(second, QStringLiteral("serves"));
        EXPECT_EQ(next.number("fillsP2"), 1) << "the rest of the file waits: " << next.text.toStdString();
        EXPECT_EQ(next.number("storedP2"), 1) << next.text.toStdString();
        EXPECT_EQ(next.number("fillsP1"), 0) << next.text.toStdString();
        EXPECT_GE(next.number("shown"), 1) << next.text.toStdString();
        ASSERT_TRUE(QFileInfo::exists(file));

        // The file's bytes change: the doubtful blister is still kept out.
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write("\r\n");
        }
        const PeerSaid changed = run(third, QStringLiteral("serves"));
        EXPECT_EQ(changed.number("fills"), 0) << "released by a change of bytes: " << changed.text.toStdString();
        EXPECT_EQ(changed.number("shown"), 0) << changed.text.toStdString();

        // The operator answers at the workstation that stopped, started
        // again: the week its dead program held is no hold of another.
        const PeerSaid settled = run(first, QStringLiteral("settles"), nullptr, QString::fromLatin1(c.answer));
        EXPECT_EQ(settled.number("fillsP1"), c.fillsAfter) << settled.text.toStdString();
        EXPECT_EQ(settled.number("storedP1"), 1) << "stored other than once: " << settled.text.toStdString();
        EXPECT_FALSE(QFileInfo::exists(file)) << "the file is not done";
        EXPECT_TRUE(marks().isEmpty()) << marks().join(' ').toStdString();
    }
}

// A console stops with the first of two patients' blisters on its machine;
// the next console fills the other and passes the file over. The operator
// answers the warning with the service on, while a new file waits and the
// service's timer ticks during the answer: "filled" stores the blister once
// and marks it loaded in its own file, whatever file the service reads
// meanwhile, and it is not filled again; "not filled" has it filled again
// though the file's bytes did not change.
TEST_F(SharedLoadFolder, AnAnswerWithTheServiceOnSettlesItsOwnFileAndLoad)
{
    struct Case {
        const char* answer;
        int fillsP1; // filled again once answered
    };
    const Case cases[] = {{"filled", 0}, {"not-filled", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        prepare(QStringLiteral("answer-%1").arg(QLatin1String(c.answer)));
        const QString file = QDir(in()).filePath(QStringLiteral("A.Qorv"));
        putAsideBytes(file,
                      asideOneLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
                          + asideOneLoad(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2")));
        const QString workstation = home("first");
        bool stopped = false;
        const PeerSaid died = run(workstation, QStringLiteral("stops-at-close"), &stopped);
        ASSERT_TRUE(stopped) << died.text.toStdString();

        const PeerSaid answered = run(workstation, QStringLiteral("answers-while-served"), nullptr,
                                      QString::fromLatin1(c.answer));
        EXPECT_EQ(answered.number("fillsP2"), 1) << answered.text.toStdString();
        EXPECT_EQ(answered.number("fillsP3"), 1) << "the waiting file is not served: " << answered.text.toStdString();
        EXPECT_EQ(answered.number("storedP3"), 1) << answered.text.toStdString();
        EXPECT_EQ(answered.number("fillsP1"), c.fillsP1) << answered.text.toStdString();
        EXPECT_EQ(answered.number("storedP1"), 1) << "stored other than once: " << answered.text.toStdString();
        EXPECT_FALSE(QFileInfo::exists(file)) << "the file is not done: " << answered.text.toStdString();
        EXPECT_TRUE(marks().isEmpty()) << marks().join(' ').toStdString();
    }
}

// A console passed over a file whose only load left was doubtful; the
// operator answers "not filled" at another workstation: the first console
// fills it at its next ticks, though the file's bytes are the same.
TEST_F(SharedLoadFolder, ABlisterAnsweredNotFilledElsewhereIsFilledByTheConsoleThatPassedItOver)
{
    const QString file = QDir(in()).filePath(QStringLiteral("A.Qorv"));
    putAsideBytes(file,
                  asideOneLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
                      + asideOneLoad(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2")));
    const QString first = home("first");
    bool stopped = false;
    const PeerSaid died = run(first, QStringLiteral("stops-at-close"), &stopped);
    ASSERT_TRUE(stopped) << died.text.toStdString();

    const QByteArray before = qgetenv("QORV_HOME");
    qputenv("QORV_HOME", QFile::encodeName(first));
    QProcess serving;
    startPeer(serving, AsidePeer, QStringLiteral("serves-waits-serves"), {in(), QStringLiteral("P1 UNO")});
    qputenv("QORV_HOME", before);
    ASSERT_TRUE(waitPeerReady(serving));
    const PeerSaid answered = run(home("second"), QStringLiteral("answers-only"));
    EXPECT_EQ(answered.number("settled"), 1) << answered.text.toStdString();
    serving.write("go\n");
    serving.closeWriteChannel();
    ASSERT_TRUE(serving.waitForFinished(-1));
    const PeerSaid served{QString::fromLocal8Bit(serving.readAllStandardOutput() + serving.readAllStandardError())};
    EXPECT_EQ(served.number("fillsP2"), 1) << served.text.toStdString();
    EXPECT_EQ(served.number("fillsP1"), 1) << "answered not filled, and never filled: " << served.text.toStdString();
    EXPECT_EQ(served.number("storedP1"), 1) << served.text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(marks().isEmpty()) << marks().join(' ').toStdString();
}

// A pharmacy that has served P1 for weeks. A console fills P1's new week
// and is killed with the blister on its machine, its week held in the
// database. The operator looks at that machine and answers truly that it
// did not fill it, at another workstation from the notice, or at the same
// workstation started again from the load list: the answer lets the week
// go, and the blister is filled and stored once. Nothing stays held.
TEST_F(SharedLoadFolder, AWeekLeftOnAKilledConsolesMachineIsFilledOnceWhenAnsweredNotFilled)
{
    struct Case {
        const char* name;
        const char* answerer;
        const char* from;
    };
    const Case cases[] = {
        {"at another workstation, from its notice", "second", "notice"},
        {"at the same workstation started again, from its load list", "first", "list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(QStringLiteral("seeded-%1").arg(QLatin1String(c.from)));
        seedP1WithEarlierWeeks();
        const QString first = home("first");
        bool stopped = false;
        const PeerSaid died = run(first, QStringLiteral("stops-mid-fill"), &stopped);
        ASSERT_TRUE(stopped) << died.text.toStdString();
        ASSERT_EQ(sharedValue(QStringLiteral("SELECT COUNT(*) FROM CargaEnCurso")).toInt(), 1)
            << "the killed console's week is held";

        const PeerSaid s = run(home(c.answerer), QStringLiteral("answers-not-filled"), nullptr,
                               QStringLiteral("P1 UNO"), {QString::fromLatin1(c.from)});
        EXPECT_TRUE(s.text.contains(QStringLiteral("QUEDA DUDOSO"))) << s.text.toStdString();
        EXPECT_EQ(s.number("fillsP1"), 1) << "answered not filled, and never filled: " << s.text.toStdString();
        EXPECT_EQ(s.number("weekP1"), 1) << "the week stored other than once: " << s.text.toStdString();
        EXPECT_EQ(s.number("storedP1"), 3) << "the earlier weeks and this one: " << s.text.toStdString();
        EXPECT_EQ(s.number("inCourse"), 0) << s.text.toStdString();
        EXPECT_FALSE(QFileInfo::exists(QDir(in()).filePath(QStringLiteral("A.Qorv"))));
        EXPECT_TRUE(marks().isEmpty()) << marks().join(' ').toStdString();
    }
}

// Two files bring one new patient's week (one blister number), and two
// consoles, each with its machine, take one each at once. The first holds
// the week by the patient's reference (the database does not know the
// patient yet): the second sends nothing and says where it is in course.
// Once the first has stored it, a console that takes the other file holds
// it back as stored, told: the week is filled and stored once.
TEST_F(SharedLoadFolder, OneNewPatientsWeekInTwoFilesIsFilledOnceByTwoConsoles)
{
    for (const char* name : {"A.Qorv", "B.Qorv"})
        putAsideBytes(QDir(in()).filePath(QString::fromLatin1(name)),
                      asideOneLoad(QStringLiteral("P9"), QStringLiteral("NUEVO"), QStringLiteral("5")));
    const QByteArray before = qgetenv("QORV_HOME");
    qputenv("QORV_HOME", QFile::encodeName(home("first")));
    QProcess first;
    startPeer(first, AsidePeer, QStringLiteral("fills-and-waits"), {in(), QStringLiteral("P9 NUEVO")});
    qputenv("QORV_HOME", before);
    ASSERT_TRUE(waitPeerReady(first)) << first.readAllStandardError().toStdString();

    const PeerSaid meanwhile = run(home("second"), QStringLiteral("serves"), nullptr, QStringLiteral("P9 NUEVO"));
    EXPECT_EQ(meanwhile.number("fillsP9"), 0) << "filled at two machines at once: " << meanwhile.text.toStdString();
    EXPECT_EQ(meanwhile.number("storedP9"), 0) << meanwhile.text.toStdString();
    EXPECT_TRUE(meanwhile.text.contains(QStringLiteral("ESTA EN CURSO EN LA CONSOLA DE CARGA")))
        << meanwhile.text.toStdString();

    ASSERT_TRUE(finishPeer(first)) << first.readAllStandardError().toStdString();
    const PeerSaid filled{QString::fromLocal8Bit(first.readAllStandardOutput())};
    EXPECT_EQ(filled.number("fillsP9"), 1) << filled.text.toStdString();
    EXPECT_EQ(filled.number("storedP9"), 1) << filled.text.toStdString();

    const PeerSaid after = run(home("third"), QStringLiteral("serves"), nullptr, QStringLiteral("P9 NUEVO"));
    EXPECT_EQ(after.number("fillsP9"), 0) << "filled again from the other file: " << after.text.toStdString();
    EXPECT_EQ(after.number("storedP9"), 1) << "stored twice: " << after.text.toStdString();
    EXPECT_TRUE(after.text.contains(QStringLiteral("YA CARGADA"))) << after.text.toStdString();
    EXPECT_EQ(sharedValue(QStringLiteral("SELECT COUNT(*) FROM Paciente WHERE RefPaciente = 'P9'")).toInt(), 1);
    EXPECT_EQ(sharedValue(QStringLiteral("SELECT COUNT(*) FROM CargaEnCurso")).toInt(), 0);
}

// A patient the pharmacy has served for weeks is deleted at a desk (kept
// without the person, for its loads' traceability). A load file that still
// brings that patient's week is never sent to a machine when the deletion
// came first, and is never stored when it came while the blister was on
// the machine; the console never makes the person again from the file.
// Either way the operator is told.
TEST_F(SharedLoadFolder, ALoadFileOfAPatientDeletedMeanwhileMakesNobodyAgain)
{
    struct Case {
        const char* name;
        bool onTheMachine;
    };
    const Case cases[] = {{"deleted before the file is served", false},
                          {"deleted while its blister is on the machine", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(QStringLiteral("deleted-%1").arg(c.onTheMachine));
        seedWithEarlierWeeks(QStringLiteral("P-0001"), QStringLiteral("ANA GARCIA LOPEZ"));
        const QString who = QStringLiteral("P-0001 ANA GARCIA LOPEZ");
        putAsideBytes(QDir(in()).filePath(QStringLiteral("A.Qorv")),
                      asideOneLoad(QStringLiteral("P-0001"), QStringLiteral("ANA GARCIA LOPEZ"), QStringLiteral("8")));
        PeerSaid served;
        if (c.onTheMachine) {
            const QByteArray before = qgetenv("QORV_HOME");
            qputenv("QORV_HOME", QFile::encodeName(home("first")));
            QProcess first;
            startPeer(first, AsidePeer, QStringLiteral("fills-and-waits"), {in(), who});
            qputenv("QORV_HOME", before);
            ASSERT_TRUE(waitPeerReady(first)) << first.readAllStandardError().toStdString();
            const PeerSaid deleted = run(home("desk"), QStringLiteral("deletes-patient"), nullptr,
                                         QStringLiteral("P-0001"));
            ASSERT_GT(deleted.number("deleted"), 0) << deleted.text.toStdString();
            ASSERT_TRUE(finishPeer(first)) << first.readAllStandardError().toStdString();
            served = PeerSaid{QString::fromLocal8Bit(first.readAllStandardOutput())};
            EXPECT_EQ(served.number("fillsP-0001"), 1) << served.text.toStdString();
        } else {
            const PeerSaid deleted = run(home("desk"), QStringLiteral("deletes-patient"), nullptr,
                                         QStringLiteral("P-0001"));
            ASSERT_GT(deleted.number("deleted"), 0) << deleted.text.toStdString();
            served = run(home("second"), QStringLiteral("serves"), nullptr, who);
            EXPECT_EQ(served.number("fillsP-0001"), 0) << "sent for a deleted patient: " << served.text.toStdString();
        }
        EXPECT_TRUE(served.text.contains(QStringLiteral("SE HA ELIMINADO"))) << served.text.toStdString();
        EXPECT_EQ(sharedValue(QStringLiteral("SELECT COUNT(*) FROM Paciente WHERE RefPaciente = 'P-0001' OR "
                                             "Nombre = 'ANA GARCIA LOPEZ'"))
                      .toInt(),
                  0)
            << "the person made again";
        EXPECT_EQ(sharedValue(QStringLiteral("SELECT COUNT(*) FROM Recarga")).toInt(), 2) << "the earlier weeks only";
        EXPECT_EQ(sharedValue(QStringLiteral("SELECT COUNT(*) FROM CargaEnCurso")).toInt(), 0);
    }
}

// A doubtful blister left with "MAS TARDE" is shown again once the service
// has nothing left to fill, and again at the next console's start.
TEST_F(SharedLoadFolder, ABlisterLeftForLaterIsShownAgain)
{
    const QString file = QDir(in()).filePath(QStringLiteral("A.Qorv"));
    putAsideBytes(file,
                  asideOneLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
                      + asideOneLoad(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2")));
    bool stopped = false;
    const PeerSaid died = run(home("first"), QStringLiteral("stops-at-close"), &stopped);
    ASSERT_TRUE(stopped) << died.text.toStdString();

    const PeerSaid later = run(home("second"), QStringLiteral("answers-later"));
    EXPECT_EQ(later.number("at-start"), 1) << later.text.toStdString();
    EXPECT_EQ(later.number("fillsP2"), 1) << later.text.toStdString();
    EXPECT_EQ(later.number("again"), 1) << "not shown again once nothing was left to fill: "
                                        << later.text.toStdString();
    EXPECT_EQ(later.number("fillsP1"), 0) << later.text.toStdString();

    const PeerSaid next = run(home("third"), QStringLiteral("starts-with-notices"));
    EXPECT_EQ(next.number("at-start"), 1) << "not shown at the next start: " << next.text.toStdString();
    EXPECT_EQ(next.number("fills"), 0) << next.text.toStdString();
}

// With the service on and nothing to fill, an older file the service
// shows by itself at each tick does not take the place of the file the
// operator opened: the answer chosen from its load list is taken.
TEST_F(SharedLoadFolder, AnAnswerFromTheLoadListIsTakenWhileTheServiceIsIdle)
{
    QFile::remove(QDir(in()).filePath(QStringLiteral("A.Qorv")));
    // Loaded whole and kept: listed first, never taken.
    putAsideBytes(QDir(in()).filePath(QStringLiteral("C.Qorv")),
                  r1(QStringLiteral("P9"), QStringLiteral("NUEVE"), QStringLiteral("9"))
                      + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1, 5}, QStringLiteral("1")));
    waitPastFileTime(QDir(in()).filePath(QStringLiteral("C.Qorv")));
    const QString file = QDir(in()).filePath(QStringLiteral("A.Qorv"));
    putAsideBytes(file,
                  asideOneLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
                      + asideOneLoad(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2")));
    const QString workstation = home("first");
    bool stopped = false;
    const PeerSaid died = run(workstation, QStringLiteral("stops-at-close"), &stopped);
    ASSERT_TRUE(stopped) << died.text.toStdString();

    const PeerSaid answered = run(workstation, QStringLiteral("answers-from-list-while-idle"));
    EXPECT_EQ(answered.number("fillsP2"), 1) << answered.text.toStdString();
    EXPECT_EQ(answered.number("storedP1"), 1) << "the answer was not taken: " << answered.text.toStdString();
    EXPECT_EQ(answered.number("fillsP1"), 0) << answered.text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file)) << answered.text.toStdString();
    EXPECT_TRUE(marks().isEmpty()) << marks().join(' ').toStdString();
}

// The console showing the blister stops with the warning open: nothing of
// what was found is lost; the next console shows it again and fills nothing.
TEST_F(SharedLoadFolder, AConsoleStoppedWithTheWarningOpenLeavesTheBlisterNoted)
{
    bool stopped = false;
    const PeerSaid died = run(home("first"), QStringLiteral("stops-at-close"), &stopped);
    ASSERT_TRUE(stopped) << died.text.toStdString();
    const PeerSaid shown = run(home("second"), QStringLiteral("stops-at-warning"), &stopped);
    ASSERT_TRUE(stopped) << "the warning was never shown: " << shown.text.toStdString();

    const PeerSaid next = run(home("third"), QStringLiteral("serves"));
    EXPECT_GE(next.number("shown"), 1) << "the closed blister is lost: " << next.text.toStdString();
    EXPECT_EQ(next.number("fills"), 0) << next.text.toStdString();
    EXPECT_EQ(next.number("stored"), 0) << next.text.toStdString();
}

// The machine closes the blister and the console stops before it hears of
// it: the blister was noted when it started, and the next start shows it
// (started, not known closed nor stored) instead of filling it again.
TEST_F(SharedLoadFolder, AConsoleStoppedBeforeItHeardTheCloseShowsTheStartedBlister)
{
    const QString workstation = home("first");
    bool stopped = false;
    const PeerSaid died = run(workstation, QStringLiteral("stops-before-close-note"), &stopped);
    ASSERT_TRUE(stopped) << died.text.toStdString();

    const PeerSaid next = run(workstation, QStringLiteral("serves"));
    EXPECT_EQ(next.number("fills"), 0) << "filled again without a word: " << next.text.toStdString();
    EXPECT_GE(next.number("shown"), 1) << next.text.toStdString();
    EXPECT_TRUE(next.text.contains(QStringLiteral("SE ENVIO A LA MAQUINA EL BLISTER DE P1 UNO")))
        << next.text.toStdString();
    EXPECT_TRUE(next.text.contains(QStringLiteral("NO CONSTA QUE LA MAQUINA LO CERRARA"))) << next.text.toStdString();
}

// Stopped after the blister's start went to the machine and before its last
// order: what is told is that it was about to be sent, not that it was sent.
TEST_F(SharedLoadFolder, AConsoleStoppedBeforeTheLastOrderSaysTheBlisterWasAboutToBeSent)
{
    const QString workstation = home("first");
    bool stopped = false;
    const PeerSaid died = run(workstation, QStringLiteral("stops-before-init"), &stopped);
    ASSERT_TRUE(stopped) << died.text.toStdString();

    const PeerSaid next = run(home("second"), QStringLiteral("serves"));
    EXPECT_EQ(next.number("fills"), 0) << next.text.toStdString();
    EXPECT_TRUE(next.text.contains(QStringLiteral("CUANDO IBA A ENVIAR A LA MAQUINA EL BLISTER DE P1 UNO")))
        << next.text.toStdString();
    EXPECT_FALSE(next.text.contains(QStringLiteral("SE ENVIO A LA MAQUINA"))) << next.text.toStdString();
}

// Marks that no longer say anything of their file: one set for other bytes
// is not shown while the file is filled, one whose file is gone is not shown
// at every start, and none stays once its file is loaded whole and deleted.
TEST_F(SharedLoadFolder, MarksThatNoLongerMatchTheirFileAreNeitherShownNorLeftBehind)
{
    const QString file = QDir(in()).filePath(QStringLiteral("A.Qorv"));
    // Set aside when the file held other bytes; never shown yet.
    putAsideBytes(QDir(in()).filePath(QStringLiteral("A.Qorv.aside")),
                  "file=A.Qorv\nhash=00ff00ff\nreason=APARTADO ANTES: DE P1 UNO\n");
    // A doubtful blister of a file that is gone.
    putAsideBytes(QDir(in()).filePath(QStringLiteral("G.Qorv.1.0123456789ab.doubtful")),
                  "file=G.Qorv\nload=1\nref=P9\nfrom=30/06/2025\nto=06/07/2025\nlines=x\npatient=P9 NUEVE\n"
                  "reason=EL BLISTER DE P9 NUEVE QUEDA DUDOSO\n");
    // A file set aside that is gone.
    putAsideBytes(QDir(in()).filePath(QStringLiteral("H.Qorv.aside")),
                  "file=H.Qorv\nhash=00ff00ff\nreason=APARTADO: DE P8 OCHO\n");
    const PeerSaid first = run(home("first"), QStringLiteral("serves"));
    EXPECT_EQ(first.number("fillsP1"), 1) << first.text.toStdString();
    EXPECT_EQ(first.text.count(QStringLiteral("DE P8 OCHO")), 0) << first.text.toStdString();
    EXPECT_EQ(first.number("shown"), 0) << "a mark of other bytes shown as current: " << first.text.toStdString();
    const int goneShown = int(first.text.count(QStringLiteral("P9 NUEVE")));
    EXPECT_LE(goneShown, 1) << first.text.toStdString();

    const PeerSaid again = run(home("second"), QStringLiteral("serves"));
    EXPECT_EQ(again.text.count(QStringLiteral("P9 NUEVE")) + goneShown, 1)
        << "a mark of a file gone told other than once: " << first.text.toStdString() << again.text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(marks().isEmpty()) << marks().join(' ').toStdString();
}

// What a journal says of a blister from its start: open (started, not
// known closed) until its close, "loaded" or "cancelled" record.
TEST(ResultsJournalStarted, ABlisterIsOpenFromItsStart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("A.Qorv"));
    const QByteArray started = "started\t2\tP2\tP2 DOS\tENALAPRIL\n";
    struct Case {
        const char* name;
        QByteArray journal;
        int open; // open blisters
        bool closed; // the open one is known closed
    };
    const Case cases[] = {
        {"started only", started, 1, false},
        {"started and closed", started + "closed\t2\tP2\tP2 DOS\tENALAPRIL\n", 1, true},
        {"started and cancelled", started + "cancelled\t2\t-\n", 0, false},
        {"started, closed, stored and marked",
         started + "closed\t2\tP2\tP2 DOS\tENALAPRIL\nstored\t2\t9\nloaded\t2\tP2\n", 0, false},
        {"cancelled, then started again", started + "cancelled\t2\t-\n" + started, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putAsideBytes(ResultsJournal::pathFor(file), c.journal);
        const std::optional<ResultsJournal::Contents> read = ResultsJournal::readAll(file);
        ASSERT_TRUE(read.has_value());
        ASSERT_EQ(read->open.size(), c.open);
        if (c.open)
            EXPECT_EQ(read->open.first().closed, c.closed);
    }
}

// The answer "filled" worked out on the doubtful blister's own file, apart
// from any console's tables: the mark goes only once the load is stored and
// its file says loaded (or the file, loaded whole, is gone); any step that
// fails leaves the mark and the file as they were, and says why.
TEST(DoubtSettlingFilled, TheMarkGoesOnlyOnceTheLoadIsStoredAndMarked)
{
    struct Case {
        const char* name;
        bool onlyLoad = false; // the file holds the doubtful load alone
        bool changeLines = false; // the load's lines changed since it was sent
        bool elsewhere = false; // another console holds the file
        bool storeFails = false;
        bool writtenMeanwhile = false; // another program writes the file while the load is stored
        bool settled = false;
        int stores = 0;
        const char* said = "";
    };
    const Case cases[] = {
        {.name = "all well", .settled = true, .stores = 1},
        {.name = "loaded whole: the file goes", .onlyLoad = true, .settled = true, .stores = 1},
        {.name = "the store fails", .storeFails = true, .stores = 1, .said = "NO SE HA PODIDO GUARDAR"},
        {.name = "written meanwhile", .writtenMeanwhile = true, .stores = 1, .said = "HA CAMBIADO MIENTRAS"},
        {.name = "its lines changed", .changeLines = true, .said = "HA CAMBIADO EN EL FICHERO"},
        {.name = "held by another console", .elsewhere = true, .said = "NO ESTA EN LA CARPETA DE CARGAS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("A.Qorv"));
        const QByteArray sent = asideOneLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"));
        const QByteArray other = c.onlyLoad
            ? QByteArray()
            : asideOneLoad(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2"));
        putAsideBytes(file, sent + other);
        LoadFileSettings settings;
        settings.folder = dir.path();
        const LoadFileContent content = LeerFicheroCargas(file, settings);
        LoadFileAside::Doubt doubt;
        doubt.name = QStringLiteral("A.Qorv");
        doubt.numCarga = 1;
        doubt.refPaciente = QStringLiteral("P1");
        doubt.fecIni = content.lines.first().SI_FECINI;
        doubt.fecFin = content.lines.first().SI_FECFIN;
        doubt.lines = DoubtSettling::lineKeyOf(content.lines, 1);
        doubt.patient = QStringLiteral("P1 UNO");
        ASSERT_TRUE(LoadFileAside::setDoubt(file, doubt));
        const QList<LoadFileAside::Doubt> marks = LoadFileAside::doubtsOf(dir.path(), QStringLiteral("A.Qorv"));
        ASSERT_EQ(marks.size(), 1);
        if (c.changeLines)
            putAsideBytes(file,
                          r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
                              + r2(QStringLiteral("7123456"), QStringLiteral("SINTROM 1/2"), {2}) + other);
        const QString hidden = dir.filePath(QStringLiteral(".qorv-claim.other.1"));
        if (c.elsewhere) {
            ASSERT_TRUE(QDir().mkpath(hidden));
            ASSERT_TRUE(QFile::rename(file, QDir(hidden).filePath(QStringLiteral("A.Qorv"))));
        }
        const QByteArray before = c.elsewhere ? QByteArray() : readFile(file);

        LoadFileClaims claims(dir.path());
        int stores = 0;
        DoubtSettling::Needs needs;
        needs.claims = &claims;
        needs.fileSettings = settings;
        needs.cipher = &defaultLoadFileLineCipher();
        needs.deleteLoaded = true;
        needs.store = [&](const CapturedBlister& b, QString* error, bool*, int) {
            ++stores;
            EXPECT_EQ(b.load.RefPaciente, QStringLiteral("P1"));
            EXPECT_EQ(b.lines.size(), 1);
            if (c.writtenMeanwhile) {
                QFile f(b.filePath);
                EXPECT_TRUE(f.open(QIODevice::Append));
                f.write(asideOneLoad(QStringLiteral("P3"), QStringLiteral("TRES"), QStringLiteral("3")));
            }
            if (c.storeFails) {
                *error = QStringLiteral("disco lleno");
                return 0;
            }
            return 7;
        };
        const DoubtSettling::Result r = DoubtSettling::filled(needs, marks.first());
        EXPECT_EQ(r.settled, c.settled) << r.error.toStdString();
        EXPECT_EQ(stores, c.stores);
        EXPECT_EQ(QFileInfo::exists(marks.first().path), !c.settled) << "the mark, after the answer";
        if (!c.settled) {
            EXPECT_TRUE(r.error.contains(QString::fromLatin1(c.said))) << r.error.toStdString();
            if (!c.elsewhere) {
                ASSERT_TRUE(QFileInfo::exists(file)) << "not given back to the load folder";
                if (c.writtenMeanwhile)
                    EXPECT_TRUE(readFile(file).contains("R1;P3;")) << "what the other program wrote is lost";
                else
                    EXPECT_EQ(readFile(file), before) << "the file changed, and the blister is still doubtful";
            }
            continue;
        }
        EXPECT_EQ(r.idRecarga, 7);
        if (c.onlyLoad) {
            EXPECT_FALSE(QFileInfo::exists(file)) << "loaded whole, and kept";
            continue;
        }
        ASSERT_TRUE(QFileInfo::exists(file)) << "not given back to the load folder";
        const LoadFileContent after = LeerFicheroCargas(file, settings);
        for (const PendingLoadLine& p : after.lines)
            EXPECT_EQ(p.ICarga, p.RefPaciente == QLatin1String("P1")) << p.RefPaciente.toStdString();
    }
}

class ConsoleDoubtfulLoads : public ConsoleFixture {};

// A console stopped with three blisters of a file started: each load reads
// "BLISTER DUDOSO" in the file's list until it is answered, whatever is
// answered for the others from the same list.
TEST_F(ConsoleDoubtfulLoads, EachDoubtfulLoadReadsDoubtfulUntilItIsAnswered)
{
    const QString claim =
        QDir(inFolder()).filePath(QStringLiteral(".qorv-claim.%1.%2").arg(hostNameForFileNames()).arg(900100));
    ASSERT_TRUE(QDir().mkpath(claim));
    const QString taken = QDir(claim).filePath(QStringLiteral("A.Qorv"));
    putAsideBytes(taken,
                  asideOneLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
                      + asideOneLoad(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2"))
                      + asideOneLoad(QStringLiteral("P3"), QStringLiteral("TRES"), QStringLiteral("3"))
                      + asideOneLoad(QStringLiteral("P4"), QStringLiteral("CUATRO"), QStringLiteral("4")));
    putAsideBytes(ResultsJournal::pathFor(taken),
                  "started\t1\tP1\tP1 UNO\tENALAPRIL\nsent\t1\t-\n"
                  "started\t2\tP2\tP2 DOS\tENALAPRIL\nsent\t2\t-\n"
                  "started\t3\tP3\tP3 TRES\tENALAPRIL\nsent\t3\t-\n");
    setIni("IRSERVICIO", QStringLiteral("0"));
    console->show();
    console->BuscarCargasDisponibles();
    const auto doubtfulRefs = [&] {
        QStringList refs;
        for (const ConsoleLoad& l : console->loads())
            if (l.doubtful)
                refs << l.RefPaciente;
        return refs;
    };
    const auto rowOf = [&](const QString& ref) {
        for (int i = 0; i < console->loads().size(); ++i)
            if (console->loads().at(i).RefPaciente == ref)
                return i;
        return -1;
    };
    ASSERT_EQ(QFileInfo(console->currentFilePath()).fileName(), QStringLiteral("A.Qorv"));
    ASSERT_EQ(doubtfulRefs(), (QStringList{QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3")}));
    struct Step {
        const char* ref;
        bool filled;
        QStringList left;
    };
    const Step steps[] = {
        {"P2", true, {QStringLiteral("P1"), QStringLiteral("P3")}},
        {"P1", false, {QStringLiteral("P3")}},
        {"P3", true, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.ref);
        answers = {true};
        console->SettleDoubtfulLoadClick(rowOf(QString::fromLatin1(step.ref)), step.filled);
        ASSERT_EQ(QFileInfo(console->currentFilePath()).fileName(), QStringLiteral("A.Qorv"))
            << errors.join('|').toStdString();
        EXPECT_EQ(doubtfulRefs(), step.left) << errors.join('|').toStdString();
    }
    EXPECT_EQ(count(QStringLiteral("Recarga")), 2);
    EXPECT_FALSE(console->loads().at(rowOf(QStringLiteral("P1"))).Icarga) << "answered not filled, and marked loaded";
}

// A file loaded whole once its last doubtful blister is answered filled is
// deleted with the treatment log a file the machine loaded whole leaves:
// the log is all that is left of it.
TEST_F(ConsoleDoubtfulLoads, AFileLoadedWholeByTheAnswerLeavesTheLogOfAFileTheMachineLoadedWhole)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QByteArray journal; // of the console that stopped with the blister on its machine
        const char* doubtful;
    };
    const QByteArray one = asideOneLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"));
    const QByteArray two = asideOneLoad(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2"));
    // Each case's file another blister of P1's week (its own number): the
    // week stored by the case before does not hold it back.
    const QByteArray oneMore = asideOneLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("11"));
    const Case cases[] = {
        {"its only load", one, "started\t1\tP1\tP1 UNO\tENALAPRIL\nsent\t1\t-\n", "P1"},
        {"the last of two, the first filled before the stop", oneMore + two,
         "loaded\t1\tP1\nstarted\t2\tP2\tP2 DOS\tENALAPRIL\nsent\t2\t-\n", "P2"},
    };
    const QString log = QDir(outFolder()).filePath(QStringLiteral("A.log"));
    const QString file = QDir(inFolder()).filePath(QStringLiteral("A.Qorv"));
    int stopped = 900200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loaded whole by the machine.
        setIni("IRSERVICIO", QStringLiteral("1"));
        console->show();
        drop(QStringLiteral("A.Qorv"), c.bytes);
        ASSERT_TRUE(serveUntil([&] { return !QFileInfo::exists(file); })) << errors.join('|').toStdString();
        const QByteArray byMachine = readFile(log);
        ASSERT_TRUE(byMachine.contains("R2;6543210-;ENALAPRIL 20 MG;")) << byMachine.toStdString();
        ASSERT_TRUE(QFile::remove(log));

        // The same file, its last blister left doubtful by a console that
        // stopped, answered filled.
        const QString claim =
            QDir(inFolder()).filePath(QStringLiteral(".qorv-claim.%1.%2").arg(hostNameForFileNames()).arg(++stopped));
        ASSERT_TRUE(QDir().mkpath(claim));
        const QString taken = QDir(claim).filePath(QStringLiteral("A.Qorv"));
        putAsideBytes(taken, c.bytes);
        putAsideBytes(ResultsJournal::pathFor(taken), c.journal);
        setIni("IRSERVICIO", QStringLiteral("0"));
        console->show();
        console->BuscarCargasDisponibles();
        ASSERT_EQ(QFileInfo(console->currentFilePath()).fileName(), QStringLiteral("A.Qorv"));
        int row = -1;
        for (int i = 0; i < console->loads().size(); ++i)
            if (console->loads().at(i).doubtful)
                row = i;
        ASSERT_GE(row, 0);
        ASSERT_EQ(console->loads().at(row).RefPaciente, QString::fromLatin1(c.doubtful));
        answers = {true};
        console->SettleDoubtfulLoadClick(row, true);
        ASSERT_FALSE(QFileInfo::exists(file)) << "loaded whole, and kept: " << errors.join('|').toStdString();
        EXPECT_EQ(readFile(log), byMachine) << "the log of the file loaded whole by the answer";
        EXPECT_TRUE(errors.filter(QStringLiteral("REGISTRO DE TRATAMIENTO")).isEmpty())
            << errors.join('|').toStdString();
        QFile::remove(log);
        errors.clear();
    }
}

class ConsoleUnreadableJournal : public ConsoleFixture {};

// A journal that cannot be read keeps its file in the claim folder of the
// console that stopped; the operator is told once, naming the file and
// what cannot be read, however many ticks and consoles find it.
TEST_F(ConsoleUnreadableJournal, KeepsItsFileBackAndIsToldOnce)
{
    struct Case {
        const char* name;
        QByteArray journal;
        const char* said;
    };
    const Case cases[] = {
        {"a record that is not one", "loaded\t1\tP1\nfilled\t2\n",
         "LA LINEA 2 DE SU REGISTRO DE RESULTADOS NO ES UN REGISTRO"},
        {"an unknown load number", "loaded\t7\tP7\n", "NOMBRA LA CARGA 7, QUE EL FICHERO NO TIENE"},
        {"NUL bytes", QByteArray("loaded\t1\tP1\n") + QByteArray(12, '\0') + "\n",
         "LA LINEA 2 DE SU REGISTRO DE RESULTADOS TIENE BYTES NULOS"},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString claim =
            QDir(inFolder())
                .filePath(QStringLiteral(".qorv-claim.%1.%2").arg(hostNameForFileNames()).arg(900000 + run));
        const QString name = QStringLiteral("J%1.Qorv").arg(++run);
        ASSERT_TRUE(QDir().mkpath(claim));
        const QString taken = QDir(claim).filePath(name);
        const QByteArray bytes = asideOneLoad(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
            + asideOneLoad(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2"));
        putAsideBytes(taken, bytes);
        putAsideBytes(ResultsJournal::pathFor(taken), c.journal);
        errors.clear();

        console->TCargaAutoTimer();
        waitUntil([&] { return !console->runActive(); });
        const QStringList first = errors.filter(name);
        ASSERT_EQ(first.size(), 1) << errors.join('|').toStdString();
        EXPECT_TRUE(first.first().contains(QString::fromLatin1(c.said))) << first.first().toStdString();
        // In the program's words: the system's own text is in the log.
        EXPECT_FALSE(first.first().contains(QRegularExpression(QStringLiteral("\\b(is|has|holds|the|cannot)\\b"))))
            << first.first().toStdString();

        // More ticks, and another console of the folder: not told again.
        console->TCargaAutoTimer();
        waitUntil([&] { return !console->runActive(); });
        LoadFileConsole other;
        QStringList otherSaw;
        other.hooks.showError = [&](const QString& t) { otherSaw << t; };
        other.show();
        other.BuscarCargasDisponibles();
        EXPECT_EQ(errors.filter(name).size(), 1) << errors.join('|').toStdString();
        EXPECT_TRUE(otherSaw.filter(name).isEmpty()) << otherSaw.join('|').toStdString();

        EXPECT_EQ(readFile(taken), bytes) << "the file moved or changed";
        EXPECT_FALSE(QFileInfo::exists(QDir(inFolder()).filePath(name)));
        EXPECT_EQ(count(QStringLiteral("Recarga")), 0);
        EXPECT_TRUE(sim->closedBlisters().empty());
    }
}

} // namespace
} // namespace qorv::test
