// A seeded monkey on the load-file console: against the simulated
// dispenser it runs several load files while picking, at random, only what
// the console enables now (list clicks, file commands, start and stop,
// cancel, leave, the retry or discard of a failed save) and what the
// machine or the link may do (cancel, error, drop, a close report lost
// with the link), with saves that fail now and then. When the link was
// lost with a blister on the machine, the pharmacist says what the machine
// shows: filled if it closed the blister, else not. Whenever a run has
// ended it checks:
// - every blister the machine closed is stored exactly once, for its own
//   patient and with its own lines (less those the pharmacist discarded);
// - a cancelled blister stored nothing;
// - the stock taken from every lot equals the pills stored from it;
// - the results in the load files agree with the database;
// - the run never moves a blister where the blister's own table refuses
//   (the run logs each such refusal);
// and at every step that the doubtful marks in the load folder are those
// of the blisters this console keeps out (a blister cancelled on its
// machine), as their lives say they were kept.
// A seed that ever failed stays in the list below.
#include "ConsoleTestSupport.h"

#include "base/Log.h"
#include "base/db/Database.h"
#include "loading/console/ConsoleRoutines.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTimer>

#include <map>
#include <set>

namespace qorv::test {
namespace {

struct MonkeyLine {
    QString code;
    QString name;
    QList<int> cells;
};

struct MonkeyLoad {
    QString patient;
    QList<MonkeyLine> lines;
};

class ConsoleMonkey : public ConsoleFixture, public ::testing::WithParamInterface<quint32> {
protected:
    void SetUp() override
    {
        ConsoleFixture::SetUp();
        setIni("ESPERAMAQUINA", QStringLiteral("1"));
        setIni("ILOTCADU", QStringLiteral("1"));
        console->LeerParametrosConsola();
        console->cancelAnswerMs = 300;
        rng.seed(GetParam());
        // Its own draws, so that the seeds' other draws stay as they were.
        lossRng.seed(GetParam() + 1000u);
        console->hooks.confirm = [this](const QString&) { return rng.bounded(3) != 0; };
        console->hooks.chooseFile = [this](const QString&, bool) {
            const QStringList names = QDir(inFolder()).entryList({QStringLiteral("*.Qorv")}, QDir::Files);
            if (names.isEmpty() || rng.bounded(4) == 0)
                return QString();
            return QDir(inFolder()).filePath(names.at(int(rng.bounded(quint32(names.size())))));
        };
        for (const auto& [code, name] : medicines) {
            addMedication(code.toInt(), name, QString());
        }
        // The run says in the log each move the blister's table refused it.
        logWas = LogEnabled();
        logMaxWas = LogMaxBytes();
        LogSetMaxBytes(qint64(1) << 40);
        LogSetEnabled(true);
    }

    void TearDown() override
    {
        LogSetEnabled(logWas);
        LogSetMaxBytes(logMaxWas);
        ConsoleFixture::TearDown();
    }

    // The moves of a blister its own table refused, as logged.
    QStringList refusedMoves() const
    {
        QStringList out;
        for (const QByteArray& line : readFile(LogFilePath()).split('\n'))
            if (line.contains("LOAD: blister event") || line.contains("the console's run refuses")
                || line.contains("the console's run keeps a blister not stored"))
                out << QString::fromUtf8(line);
        return out;
    }

    // What stands in the load folder for the blisters of this console is
    // what their lives say was kept: a doubtful mark for each blister kept
    // out while its machine may still close it, and none else (no console
    // of this run stops, so no other mark is made).
    void checkMarksAgree()
    {
        const ConsoleRun& run = console->run();
        QStringList owned;
        QList<const CapturedBlister*> ours{run.cancelledOnMachine(), run.blister()};
        for (const CapturedBlister& b : run.closedApart())
            ours << &b;
        for (const CapturedBlister* b : ours) {
            if (!b)
                continue;
            const std::string life = b->life.describe().toStdString();
            const bool kept = b->life.kept(BlisterRecord::CancelMark) == BlisterKept::Shared;
            const bool held = b->marks->cancelHold.held();
            if (held) {
                EXPECT_TRUE(kept) << "a mark its life does not know of: " << life;
                owned << QFileInfo(b->marks->cancelMark).fileName();
            } else {
                EXPECT_FALSE(kept && !b->life.ended()) << "kept out by a mark that is not there: " << life;
            }
            if (b->marks->note.isOpen())
                EXPECT_TRUE(b->life.kept(BlisterRecord::JournalStarted) == BlisterKept::ThisWorkstation
                            || b->life.kept(BlisterRecord::JournalClosed) == BlisterKept::ThisWorkstation)
                    << "a note its life does not know of: " << life;
        }
        QStringList onDisk = QDir(inFolder()).entryList({QStringLiteral("*.doubtful")}, QDir::Files | QDir::Hidden);
        onDisk.sort();
        owned.sort();
        EXPECT_EQ(onDisk, owned) << "the marks on disk and what the blisters' lives say";
    }

    // The files of one round: two or three, of two or three loads each, one
    // patient per load, so that a stored load names the blister it is.
    void dropFiles(int round)
    {
        const int files = 2 + int(rng.bounded(2u));
        for (int f = 0; f < files; ++f) {
            QByteArray text;
            const int loads = 2 + int(rng.bounded(2u));
            for (int l = 0; l < loads; ++l) {
                MonkeyLoad load;
                load.patient = QStringLiteral("M%1F%2L%3").arg(round).arg(f).arg(l);
                const int idPaciente = addPatient(load.patient, {{QStringLiteral("RefPaciente"), load.patient}});
                text += r1(load.patient, load.patient, QString::number(l + 1));
                QList<int> order{0, 1, 2, 3};
                for (int i = 0; i < 4; ++i)
                    order.swapItemsAt(i, i + int(rng.bounded(quint32(4 - i))));
                const int lines = 1 + int(rng.bounded(3u));
                for (int i = 0; i < lines; ++i) {
                    const auto& [code, name] = medicines[order.at(i)];
                    MonkeyLine line{code, name, {}};
                    for (int cell = 1; cell <= 28; ++cell)
                        if (rng.bounded(5u) == 0)
                            line.cells << cell;
                    if (line.cells.isEmpty())
                        line.cells << 1 + int(rng.bounded(28u));
                    text += r2(line.code, line.name, line.cells);
                    load.lines << line;
                    // Two lots: a small one that runs out, and plenty.
                    stock(idPaciente, code.toInt(), QStringLiteral("A"), 2 + int(rng.bounded(4u)));
                    stock(idPaciente, code.toInt(), QStringLiteral("B"), 200);
                }
                expected.insert(load.patient, load);
            }
            const QString name = QStringLiteral("r%1f%2.Qorv").arg(round).arg(f);
            const QString path = drop(name, text);
            fileLoads[name] = {};
            for (const MonkeyLoad& l : std::as_const(expected))
                if (l.patient.startsWith(QStringLiteral("M%1F%2L").arg(round).arg(f)))
                    fileLoads[name] << l.patient;
            // The next file is made later than this one: the console lists
            // them by that time.
            ASSERT_NO_FATAL_FAILURE(waitPastFileTime(path));
        }
    }

    void stock(int idPaciente, int idMedicamento, const QString& lote, double cantidad)
    {
        insert(QStringLiteral("Inventario"),
               {{QStringLiteral("idPaciente"), idPaciente},
                {QStringLiteral("idMedicamento"), idMedicamento},
                {QStringLiteral("IdMedicamentoReal"), idMedicamento},
                {QStringLiteral("Lote"), lote},
                {QStringLiteral("Caducidad"), lote == QLatin1String("A") ? QDate(2027, 1, 31) : QDate(2030, 1, 31)},
                {QStringLiteral("CantidadRestante"), cantidad}});
        initialStock[{idPaciente, idMedicamento, lote}] += cantidad;
    }

    void setSavesFail(bool fail)
    {
        if (fail == savesFail)
            return;
        savesFail = fail;
        runQuery(dm->mainDb(),
                 fail ? QStringLiteral("CREATE TRIGGER MonkeyNoLoads BEFORE INSERT ON Recarga "
                                       "BEGIN SELECT RAISE(ABORT, 'monkey: the disk is full'); END")
                      : QStringLiteral("DROP TRIGGER MonkeyNoLoads"));
    }

    void clearMachine()
    {
        sim->statusCode = QStringLiteral("0");
        sim->sendMessage(sim->statusMessage(QStringLiteral("0"), QString(), {}));
    }

    int row(int size) { return size <= 0 ? -1 : int(rng.bounded(quint32(size))); }

    // The blister's own record of its life says what the run says of it,
    // whatever the steps did: the two never part.
    void checkLifeAgrees()
    {
        using BS = BlisterState;
        const ConsoleRun& run = console->run();
        if (const CapturedBlister* c = run.cancelledOnMachine()) {
            EXPECT_EQ(c->life.state(), BS::Cancelled) << c->life.describe().toStdString();
            EXPECT_FALSE(c->life.ended()) << c->life.describe().toStdString();
        }
        const CapturedBlister* b = run.blister();
        if (!b)
            return;
        const BS life = b->life.state();
        const std::string both = std::string(consoleRunStateName(run.state())) + " / "
            + b->life.describe().toStdString();
        switch (run.state()) {
        case ConsoleRunState::Sending:
            EXPECT_EQ(life, BS::Sent) << both;
            break;
        case ConsoleRunState::Filling:
            EXPECT_EQ(life, BS::Filling) << both;
            break;
        case ConsoleRunState::Cancelling:
            EXPECT_EQ(life, BS::Cancelling) << both;
            break;
        case ConsoleRunState::LinkLost:
            EXPECT_EQ(life, BS::LinkLost) << both;
            break;
        case ConsoleRunState::Finishing:
        case ConsoleRunState::SaveFailed:
            EXPECT_TRUE(life == BS::Closed || life == BS::ClosedAfterCancel) << both;
            break;
        default:
            ADD_FAILURE() << "a blister outside a blister's states: " << both;
            break;
        }
        // Only a stored one ends before it leaves the run (its label and
        // photo come after); a save that failed keeps it whole.
        if (b->life.ended()) {
            EXPECT_TRUE(run.state() == ConsoleRunState::Finishing && b->life.end() == BlisterEnd::Stored) << both;
        }
    }

    // One random step: a command the console enables now, or something of
    // the machine or the link.
    void step()
    {
        checkLifeAgrees();
        checkMarksAgree();
        if (!sim->dropInsteadOfClose && lossRng.bounded(40u) == 0) {
            trace << QStringLiteral("next close report lost with the link");
            sim->dropInsteadOfClose = true;
        }
        const int pick = int(rng.bounded(100u));
        if (pick < 8) {
            machineEvent();
            return;
        }
        if (pick < 10) {
            setSavesFail(!savesFail && rng.bounded(3u) == 0);
            return;
        }
        // Starting is drawn more often than the rest, so that runs happen;
        // leaving rather seldom.
        QList<ConsoleCommand> enabled;
        for (ConsoleCommand c : kConsoleCommands) {
            if (!console->run().allows(c))
                continue;
            const bool starts = c == ConsoleCommand::ServiceStart || c == ConsoleCommand::ServiceTick
                || c == ConsoleCommand::StartRun || c == ConsoleCommand::RetrySave;
            if (c != ConsoleCommand::Leave || rng.bounded(4u) == 0)
                enabled << c;
            for (int extra = 0; starts && extra < 5; ++extra)
                enabled << c;
        }
        if (enabled.isEmpty())
            return;
        const ConsoleCommand c = enabled.at(row(int(enabled.size())));
        trace << consoleCommandName(c);
        switch (c) {
        case ConsoleCommand::FileClick:
            console->FileClicked(row(int(console->files().size())));
            break;
        case ConsoleCommand::FileDoubleClick:
            console->FileDoubleClicked(row(int(console->files().size())));
            break;
        case ConsoleCommand::OpenFile:
            console->MenuCargaNuevaClick();
            break;
        case ConsoleCommand::DeleteFile: {
            // Rarely: a file deleted takes its loads out of the run.
            if (rng.bounded(6u) != 0 || console->files().isEmpty())
                break;
            const int r = row(int(console->files().size()));
            const QString name = console->files().at(r).NomFic;
            console->EliminarFichero(r);
            if (!QFile::exists(QDir(inFolder()).filePath(name)))
                deletedFiles.insert(name);
            break;
        }
        case ConsoleCommand::SearchFiles:
            console->BuscarCargasDisponibles();
            break;
        case ConsoleCommand::PrintFileLabels:
            console->ImprimirEtiquetasClick();
            break;
        case ConsoleCommand::PrintLoadLabel:
            console->ImprimirEtiquetaClick();
            break;
        case ConsoleCommand::LoadClick:
            console->LoadClicked(row(int(console->loads().size())));
            break;
        case ConsoleCommand::LoadDoubleClick:
            console->LoadDoubleClicked(row(int(console->loads().size())));
            break;
        case ConsoleCommand::LineDoubleClick:
            console->LineDoubleClicked(row(int(console->shownLines().size())));
            break;
        case ConsoleCommand::SelectAll:
            console->CheckAll(rng.bounded(3u) != 0);
            break;
        case ConsoleCommand::DeleteLoad: {
            if (rng.bounded(6u) != 0 || console->loads().isEmpty())
                break;
            const int r = row(int(console->loads().size()));
            const QString patient = console->loads().at(r).RefPaciente;
            const qsizetype before = console->loads().size();
            console->BorrarCargaClick(r);
            if (console->loads().size() < before)
                deletedLoads.insert(patient);
            break;
        }
        case ConsoleCommand::Settings:
            console->LeerParametrosConsola();
            break;
        case ConsoleCommand::StartRun:
            console->MenuIniciarClick();
            break;
        case ConsoleCommand::CancelLoad:
            console->MenuCancelarClick();
            break;
        case ConsoleCommand::ServiceStart:
            console->ServicioIniciarClick();
            break;
        case ConsoleCommand::ServiceStop:
            console->ServicioPararClick();
            break;
        case ConsoleCommand::ServiceTick:
            console->TCargaAutoTimer();
            break;
        case ConsoleCommand::AcceptScannedPack:
            console->AcceptScannedPack();
            break;
        case ConsoleCommand::RetrySave:
            console->RetrySaveClick();
            break;
        case ConsoleCommand::DiscardBlister: {
            const QString patient = console->run().blister()->load.RefPaciente;
            console->DiscardBlisterClick();
            if (console->run().state() != ConsoleRunState::SaveFailed)
                ++discarded[patient];
            break;
        }
        case ConsoleCommand::Leave:
            if (console->closeConsole())
                console->show();
            break;
        case ConsoleCommand::ConfirmFilled:
        case ConsoleCommand::ConfirmNotFilled:
            answerWhatTheMachineShows();
            break;
        case ConsoleCommand::SettleDoubt:
            // No console of this run stops: no load is doubtful, and the
            // command does nothing to one that is not.
            console->SettleDoubtfulLoadClick(row(int(console->loads().size())), rng.bounded(2u) == 0);
            break;
        }
    }

    // The link was lost with a blister on the machine: the pharmacist looks
    // at the machine. It closed the blister when it reported more closes of
    // the patient than were stored or discarded.
    void answerWhatTheMachineShows()
    {
        const QString patient = console->run().blister()->load.RefPaciente;
        // As a pharmacist would, it looks once the machine has stopped: a
        // machine still placing pills has not had the console's cancel yet
        // and may close the blister after all.
        if (!waitFor([&] { return !sim->filling(); }))
            ADD_FAILURE() << "the machine never stopped filling";
        int closes = 0;
        for (const auto& b : sim->closedBlisters())
            closes += b.patientId == patient ? 1 : 0;
        const int stored = dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Recarga r JOIN Paciente p "
                                                         "ON p.idPaciente = r.idPaciente WHERE p.RefPaciente = :p"),
                                          {{QStringLiteral("p"), patient}})
                               .toInt();
        const bool filled = closes > stored + (discarded.count(patient) ? discarded.at(patient) : 0);
        trace << (filled ? QStringLiteral("pharmacist: filled") : QStringLiteral("pharmacist: not filled"));
        const auto ask = console->hooks.confirm;
        console->hooks.confirm = [](const QString&) { return true; };
        if (filled)
            console->ConfirmFilledClick();
        else
            console->ConfirmNotFilledClick();
        console->hooks.confirm = ask;
    }

    void machineEvent()
    {
        switch (rng.bounded(7u)) {
        case 0:
            trace << QStringLiteral("machine cancel");
            sim->cancelFilling();
            break;
        case 1:
            trace << QStringLiteral("machine error");
            sim->failFilling();
            break;
        case 2:
            if (sim->isConnected()) {
                trace << QStringLiteral("drop");
                sim->disconnectFromProgram();
            } else {
                trace << QStringLiteral("reconnect");
                connectMachine();
            }
            break;
        default:
            if (sim->statusCode != QLatin1String("1") && sim->statusCode != QLatin1String("2")) {
                trace << QStringLiteral("machine cleared");
                clearMachine();
            }
            break;
        }
    }

    // Brings the console to rest: the link up, the machine waiting, no save
    // failing, and the blister on the machine finished or cancelled.
    void settle()
    {
        if (!sim->isConnected())
            connectMachine();
        setSavesFail(false);
        // Each state the run waits in is answered as the pharmacist would,
        // until the run ends.
        const bool ended = waitFor([&] {
            const ConsoleRunState s = console->run().state();
            if (s == ConsoleRunState::SaveFailed) {
                console->RetrySaveClick();
            } else if (s == ConsoleRunState::LinkLost) {
                answerWhatTheMachineShows();
            } else if (s == ConsoleRunState::Filling || s == ConsoleRunState::Sending
                       || s == ConsoleRunState::Preparing) {
                console->hooks.confirm = [](const QString&) { return true; };
                console->cancelLoadNow();
                console->hooks.confirm = [this](const QString&) { return rng.bounded(3) != 0; };
            }
            return !console->runActive();
        });
        ASSERT_TRUE(ended) << consoleRunStateName(console->run().state());
        // The machine back to waiting, as the console has heard.
        if (sim->statusCode != QLatin1String("0")) {
            ASSERT_NO_FATAL_FAILURE(machineBackToWaiting());
        }
    }

    void checkInvariants(const std::string& when)
    {
        SCOPED_TRACE(when + " after " + trace.join(QStringLiteral(", ")).right(600).toStdString());
        // Blisters the machine closed, per patient, with their charges.
        std::map<QString, std::vector<SimulatedDispenser::Charge>> closedCharges;
        std::map<QString, int> closes;
        for (const auto& b : sim->closedBlisters()) {
            ++closes[b.patientId];
            closedCharges[b.patientId] = b.charges;
        }
        // Stored loads, per patient, with their lines (lots apart).
        std::map<QString, int> stored;
        std::map<QString, std::map<std::string, double>> storedPills; // patient -> medicine -> pills
        QSqlQuery q = runQuery(dm->mainDb(),
                               QStringLiteral("SELECT p.RefPaciente, r.idRecarga FROM Recarga r "
                                              "JOIN Paciente p ON p.idPaciente = r.idPaciente"));
        while (q.next()) {
            const QString patient = q.value(0).toString();
            ++stored[patient];
            QSqlQuery l = runQuery(
                dm->mainDb(), QStringLiteral("SELECT IDMEDICAMENTO, CANTIDAD FROM RecargaLinea WHERE IDRECARGA = :r"),
                {{QStringLiteral("r"), q.value(1)}});
            while (l.next())
                storedPills[patient][l.value(0).toString().toStdString()] += l.value(1).toDouble();
        }
        for (const auto& [patient, n] : closes) {
            const int discards = discarded.count(patient) ? discarded.at(patient) : 0;
            EXPECT_EQ(stored.count(patient) ? stored.at(patient) : 0, n - discards)
                << "closed " << n << " times, discarded " << discards << ": " << patient.toStdString();
        }
        for (const auto& [patient, n] : stored) {
            EXPECT_EQ(n, 1) << "stored " << n << " times: " << patient.toStdString();
            EXPECT_GT(closes.count(patient) ? closes.at(patient) : 0, 0)
                << "stored but never closed by the machine: " << patient.toStdString();
            ASSERT_TRUE(expected.contains(patient)) << patient.toStdString();
            // Its own lines, as the file gave them and the machine filled them.
            std::map<std::string, double> want;
            for (const MonkeyLine& line : expected.value(patient).lines)
                want[line.code.toStdString()] += line.cells.size();
            EXPECT_EQ(storedPills[patient], want) << patient.toStdString();
            std::map<std::string, double> charged;
            for (const auto& c : closedCharges[patient]) {
                double pills = 0;
                for (int n : c.counts)
                    pills += n;
                charged[c.medicationId.toStdString()] += pills;
            }
            EXPECT_EQ(charged, want) << patient.toStdString();
        }
        // Stock taken from each lot = pills stored from it.
        std::map<std::tuple<int, int, QString>, double> taken;
        QSqlQuery s = runQuery(dm->mainDb(),
                               QStringLiteral("SELECT r.idPaciente, l.IDMEDICAMENTO, l.LOTE, l.CANTIDAD "
                                              "FROM RecargaLinea l JOIN Recarga r ON r.idRecarga = l.IDRECARGA"));
        while (s.next())
            taken[{s.value(0).toInt(), s.value(1).toInt(), s.value(2).toString()}] += s.value(3).toDouble();
        for (const auto& [key, initial] : initialStock) {
            const double now = dm->fgleerdato(
                                     QStringLiteral("SELECT COALESCE(SUM(CantidadRestante), 0) FROM Inventario "
                                                    "WHERE idPaciente = :p AND idMedicamento = :m AND Lote = :l"),
                                     {{QStringLiteral("p"), std::get<0>(key)},
                                      {QStringLiteral("m"), std::get<1>(key)},
                                      {QStringLiteral("l"), std::get<2>(key)}})
                                   .toDouble();
            const double t = taken.count(key) ? taken.at(key) : 0.0;
            EXPECT_DOUBLE_EQ(initial - now, t) << "patient " << std::get<0>(key) << " medicine " << std::get<1>(key)
                                               << " lot " << std::get<2>(key).toStdString();
        }
        for (const auto& [key, t] : taken)
            EXPECT_TRUE(initialStock.count(key))
                << "taken from a lot the patient never had: " << std::get<2>(key).toStdString();
        EXPECT_EQ(refusedMoves(), QStringList()) << "the run and the blister's table parted";
        checkMarksAgree();
        // The load files agree with the database.
        for (auto it = fileLoads.cbegin(); it != fileLoads.cend(); ++it) {
            const QString path = QDir(inFolder()).filePath(it.key());
            if (QFile::exists(path)) {
                const LoadFileContent c = reread(path);
                std::map<QString, bool> loaded;
                for (const PendingLoadLine& p : c.lines)
                    loaded[p.RefPaciente] = (loaded.count(p.RefPaciente) ? loaded[p.RefPaciente] : true) && p.ICarga;
                for (const auto& [patient, isLoaded] : loaded)
                    EXPECT_EQ(isLoaded, stored.count(patient) && stored.at(patient) == 1)
                        << it.key().toStdString() << " " << patient.toStdString();
            } else if (!deletedFiles.contains(it.key())) {
                // Finished and deleted: every load of it that was not
                // deleted on its own was stored.
                for (const QString& patient : it.value()) {
                    if (!deletedLoads.contains(patient))
                        EXPECT_EQ(stored.count(patient) ? stored.at(patient) : 0, 1)
                            << it.key().toStdString() << " " << patient.toStdString();
                }
            }
        }
    }

    QRandomGenerator rng;
    QRandomGenerator lossRng;
    const std::vector<std::pair<QString, QString>> medicines{{QStringLiteral("6543210"), QStringLiteral("ENALAPRIL")},
                                                             {QStringLiteral("7123456"), QStringLiteral("SINTROM")},
                                                             {QStringLiteral("6000017"), QStringLiteral("VENTOLIN")},
                                                             {QStringLiteral("6100012"), QStringLiteral("ADIRO")}};
    QHash<QString, MonkeyLoad> expected;
    QMap<QString, QStringList> fileLoads;
    std::set<QString> deletedFiles, deletedLoads;
    std::map<QString, int> discarded;
    std::map<std::tuple<int, int, QString>, double> initialStock;
    bool savesFail = false;
    QStringList trace;
    bool logWas = false;
    qint64 logMaxWas = 0;
};

TEST_P(ConsoleMonkey, RandomEnabledCommandsNeverSaveFillOrTakeStockTwice)
{
    // The steps come from a timer, as a pharmacist's clicks come from the
    // event loop: also while the console waits for the machine inside a
    // command of its own.
    int steps = 0;
    int due = 0;
    QTimer driver;
    driver.setSingleShot(true);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (steps >= due)
            return;
        ++steps;
        driver.start(int(rng.bounded(20u)));
        step();
    });
    for (int round = 0; round < 3; ++round) {
        dropFiles(round);
        due += 200;
        driver.start(0);
        while (steps < due) {
            waitUntil([&] { return steps >= due; }, 40);
            if (!console->runActive())
                checkInvariants("between runs, round " + std::to_string(round) + " step " + std::to_string(steps));
            if (HasFailure())
                return;
        }
        settle();
        checkInvariants("at rest, round " + std::to_string(round));
        if (HasFailure())
            return;
    }
}

// Seeds that ever failed stay here, after the first few.
INSTANTIATE_TEST_SUITE_P(Seeds, ConsoleMonkey, ::testing::Values(1u, 2u, 3u, 4u));

} // namespace
} // namespace qorv::test
