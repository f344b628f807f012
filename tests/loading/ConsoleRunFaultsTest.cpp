// The console's run against the simulated dispenser where it used to go
// wrong: what the pharmacist does while a blister is on the machine can no
// longer save, label or fill another one; a cancel after a medicine was
// completed leaves the load to be filled again whole; a file whose results
// cannot be written, an order converted before and an order whose load file
// name is taken are set aside, never filled twice; a failed save keeps the
// filled blister until it is saved again or discarded; a foreign file in
// the load folder is none of the console's business.
#include "ConsoleTestSupport.h"

#include "base/Log.h"
#include "base/db/Database.h"
#include "machine/DispenserOrders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTimer>

namespace qorv::test {
namespace {

// A line cipher that can be made to fail while writing, as a full disk or
// a broken cipher library would make the results write fail.
class BreakableLineCipher final : public LoadFileLineCipher {
public:
    bool failWrites = false;
    QString encrypt(const QString& line, const QString&) override
    {
        if (failWrites)
            return {};
        return QLatin1Char('*') + QString::fromLatin1(line.toUtf8().toBase64());
    }
    std::optional<QString> decrypt(const QString& text, const QString&) override
    {
        if (!text.startsWith(QLatin1Char('*')))
            return std::nullopt;
        return QString::fromUtf8(QByteArray::fromBase64(text.mid(1).toLatin1()));
    }
};

// An order converter for country "7" that writes one load of the order's
// patient beside the order and, like a folder where nothing can be deleted,
// leaves the order where it is.
class StickyOrderConverter final : public OrderFileConverter {
public:
    int calls = 0;
    std::optional<OrderConversionOutcome> convert(const QString& path, const QString&, bool) override
    {
        ++calls;
        const QFileInfo fi(path);
        OrderConversionOutcome out;
        out.loadFileName = fi.dir().filePath(fi.completeBaseName() + QStringLiteral(".Qorv"));
        QFile f(out.loadFileName);
        out.ok = f.open(QIODevice::WriteOnly);
        f.write(r1(fi.completeBaseName(), QStringLiteral("DEL PEDIDO"), QStringLiteral("77"))
                + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1, 2}));
        return out;
    }
};

QByteArray twoPatients()
{
    return r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
        + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1, 2})
        + r1(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2"))
        + r2(QStringLiteral("7123456"), QStringLiteral("SINTROM"), {3});
}

class ConsoleRunFaults : public ConsoleFixture {
protected:
    int starts() const
    {
        return int(sim->receivedNamed(QStringLiteral("START")).size()
                   + sim->receivedNamed(QStringLiteral("STARTU")).size());
    }
    // patient reference -> medicines of every stored load, in save order
    QStringList savedLoads()
    {
        QSqlQuery q = runQuery(dm->mainDb(),
                               QStringLiteral("SELECT p.RefPaciente, r.idRecarga, GROUP_CONCAT(l.IDMEDICAMENTO, '+') "
                                              "FROM Recarga r JOIN Paciente p ON p.idPaciente = r.idPaciente "
                                              "LEFT JOIN RecargaLinea l ON l.IDRECARGA = r.idRecarga "
                                              "GROUP BY r.idRecarga ORDER BY r.idRecarga"));
        QStringList out;
        while (q.next())
            out << q.value(0).toString() + QLatin1Char(':') + q.value(2).toString();
        return out;
    }
    bool settled() const { return !console->runActive(); }

    // The link drops at the second pill of P1's blister, the first of
    // `name` (twoPatients()): the run waits with that blister's end
    // unknown, its notices unanswered.
    ::testing::AssertionResult linkLostWhileFilling(const QString& name)
    {
        sim->reportEachPill = true;
        auto dropped = std::make_shared<bool>(false);
        sim->beforePill = [this, dropped](int, int pill) {
            if (pill != 1 || *dropped)
                return;
            *dropped = true;
            sim->pauseFilling();
            sim->disconnectFromProgram();
        };
        console->hooks.showNotice = [](const ConsoleNotice&) {};
        drop(name, twoPatients());
        console->TCargaAutoTimer();
        const bool lost = waitUntil([&] { return console->run().state() == ConsoleRunState::LinkLost; });
        sim->beforePill = nullptr;
        if (lost)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << consoleRunStateName(console->run().state()) << " " << errors.join('|').toStdString();
    }

    // The machine cancels the first blister of the file `name` at its
    // first pill: the console keeps that blister as the machine's and
    // stops its service. `path`, when given, takes the file's path.
    ::testing::AssertionResult cancelledOnMachine(const QString& name, const QByteArray& bytes, QString* path = nullptr)
    {
        sim->reportEachPill = true;
        sim->zeroAfterCancel = true;
        auto cancelled = std::make_shared<bool>(false);
        sim->beforePill = [this, cancelled](int, int) {
            if (!*cancelled) {
                *cancelled = true;
                sim->cancelFilling();
            }
        };
        const QString dropped = drop(name, bytes);
        if (path)
            *path = dropped;
        console->TCargaAutoTimer();
        const bool kept = waitUntil(
            [&] { return *cancelled && console->serviceState() == ServiceState::Stopped && settled(); });
        sim->beforePill = nullptr;
        if (kept)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << consoleRunStateName(console->run().state()) << " " << (errors + warnings).join('|').toStdString();
    }

    // X's blister, of patient `kept`, is cancelled on the machine and kept;
    // another console takes X meanwhile, Y (patient `next`) arrives, and
    // the machine waits for the next START. Its close is the test's to send.
    void keptThenAnother(const QString& kept, const QString& next)
    {
        sim->sendClose = false;
        QString x;
        ASSERT_TRUE(cancelledOnMachine(QStringLiteral("X.Qorv"),
                                       r1(kept, QStringLiteral("UNO"), QStringLiteral("1"))
                                           + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1, 2}),
                                       &x));
        ASSERT_TRUE(console->run().cancelledOnMachine());
        ASSERT_TRUE(QFile::rename(x, folder.file(QStringLiteral("X.elsewhere"))));
        drop(QStringLiteral("Y.Qorv"),
             r1(next, QStringLiteral("TRES"), QStringLiteral("3"))
                 + r2(QStringLiteral("7123456"), QStringLiteral("SINTROM"), {3}));
        machineBackToWaiting();
    }
};

TEST_F(ConsoleRunFaults, AClickInTheLoadListWhenTheMachineClosesChangesNothingOfTheSave)
{
    sim->reportEachPill = true;
    bool clicked = false;
    // Each blister hooks the machine afresh; the click comes right behind
    // the first close, before the console has saved it.
    sim->beforePill = [&](int charge, int pill) {
        if (charge != 0 || pill != 0 || clicked)
            return;
        auto close = tcp->OnClose;
        tcp->OnClose = [&, close](QObject* s, int n) {
            close(s, n);
            if (!clicked) {
                clicked = true;
                console->LoadClicked(1);
            }
        };
    };
    const QString file = drop(QStringLiteral("click.Qorv"), twoPatients());
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(file) && !console->runActive(); }))
        << errors.join('|').toStdString();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(savedLoads(), (QStringList{QStringLiteral("P1:6543210"), QStringLiteral("P2:7123456")}));
    EXPECT_EQ(starts(), 2);
}

TEST_F(ConsoleRunFaults, StopNoThenStartDuringAFillNeitherDropsTheCloseNorSendsTheLoadAgain)
{
    sim->fillStepMs = 80;
    const QString file = drop(QStringLiteral("stop.Qorv"),
                              r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
                                  + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1, 2}));
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return !sim->receivedNamed(QStringLiteral("INIT")).isEmpty(); }));
    answers = {false}; // "No" to the cancel question
    console->ServicioPararClick();
    console->ServicioIniciarClick();
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(file) && settled(); })) << errors.join('|').toStdString();
    machineHeardAll();
    EXPECT_EQ(starts(), 1);
    EXPECT_EQ(savedLoads(), QStringList{QStringLiteral("P1:6543210")});
    EXPECT_FALSE(warnings.isEmpty()); // Iniciar was refused, saying why
}

TEST_F(ConsoleRunFaults, FileCommandsDuringARunLeaveItsTablesAndOtherFilesAlone)
{
    sim->fillStepMs = 60;
    const QString mine = drop(QStringLiteral("a.Qorv"),
                              r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
                                  + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1, 2})
                                  + l1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
                                  + l2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), "1"));
    const QByteArray otherBytes = r1(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2"))
        + r2(QStringLiteral("7123456"), QStringLiteral("SINTROM"), {3});
    const QString other = drop(QStringLiteral("b.Qorv"), otherBytes);
    console->hooks.chooseFile = [&](const QString&, bool) { return other; };
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return !sim->receivedNamed(QStringLiteral("INIT")).isEmpty(); }));
    answers = {true, true, true, true, true, true};
    console->MenuCargaNuevaClick();
    console->FileDoubleClicked(1);
    console->ImprimirEtiquetasClick();
    console->EliminarFichero(0);
    console->EliminarFichero(1);
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(mine) && settled(); })) << errors.join('|').toStdString();
    EXPECT_EQ(savedLoads(), QStringList{QStringLiteral("P1:6543210")});
    // The other file is untouched and nothing of it is marked filled.
    EXPECT_EQ(readFile(other), otherBytes);
    EXPECT_EQ(starts(), 1);
    EXPECT_GE(warnings.size(), 5) << warnings.join('|').toStdString();
}

TEST_F(ConsoleRunFaults, AFileWhoseResultsCannotBeWrittenIsSetAsideAndNeverFilledAgain)
{
    BreakableLineCipher cipher;
    console->setLineCipher(&cipher);
    setIni("IENCRIPT", QStringLiteral("1"));
    console->LeerParametrosConsola();
    QByteArray text;
    for (const QByteArray& line : twoPatients().split('\n'))
        if (!line.trimmed().isEmpty())
            text += cipher.encrypt(QString::fromLatin1(line.trimmed()), QString()).toLatin1() + "\r\n";
    const QString file = drop(QStringLiteral("locked.Qorv"), text);
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return !sim->receivedNamed(QStringLiteral("INIT")).isEmpty(); }));
    cipher.failWrites = true;
    ASSERT_TRUE(waitUntil([&] { return settled() && count(QStringLiteral("Recarga")) >= 1; }));
    machineHeardAll();
    EXPECT_EQ(console->serviceState(), ServiceState::Stopped);
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors.last().contains(QStringLiteral("locked.Qorv"))) << errors.last().toStdString();
    EXPECT_EQ(readFile(file), text); // unchanged on disk

    // The disk works again; the pharmacist starts the service: the file,
    // unchanged, is listed as set aside with the reason and not taken.
    cipher.failWrites = false;
    console->ServicioIniciarClick();
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    machineHeardAll();
    EXPECT_EQ(savedLoads(), QStringList{QStringLiteral("P1:6543210")});
    EXPECT_EQ(starts(), 1);
    ASSERT_EQ(console->files().size(), 1);
    EXPECT_TRUE(console->files().first().setAside);
    EXPECT_TRUE(console->files().first().reason.contains(QStringLiteral("NO SE HAN PODIDO GUARDAR LOS RESULTADOS")));
    // A console started afresh remembers it.
    LoadFileConsole again;
    again.setLineCipher(&cipher);
    again.BuscarCargasDisponibles();
    ASSERT_EQ(again.files().size(), 1);
    EXPECT_TRUE(again.files().first().setAside);
}

TEST_F(ConsoleRunFaults, AMachineCancelAfterOneMedicineLeavesTheWholeLoadToBeFilledAgain)
{
    sim->reportEachPill = true;
    sim->reportChargedEach = true;
    bool cancelled = false;
    sim->beforePill = [&](int charge, int pill) {
        if (charge == 1 && pill == 0 && !cancelled) {
            cancelled = true;
            sim->cancelFilling();
        }
    };
    const QString file = drop(QStringLiteral("cancel.Qorv"),
                              r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
                                  + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1, 2})
                                  + r2(QStringLiteral("7123456"), QStringLiteral("SINTROM"), {3}));
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return cancelled && console->serviceState() == ServiceState::Stopped && settled(); }));
    machineHeardAll();
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0);
    sim->beforePill = nullptr;
    machineBackToWaiting();
    // Starting again finishes the file: nothing of the load reads loaded.
    console->ServicioIniciarClick();
    LoadFileContent c = reread(file);
    ASSERT_EQ(c.lines.size(), 2);
    EXPECT_FALSE(c.lines[0].ICarga);
    EXPECT_FALSE(c.lines[1].ICarga);
    EXPECT_EQ(c.lines[0].EstadoCarga, QStringLiteral("2"));
    // The next tick fills and saves it whole.
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(file) && !console->runActive(); }))
        << errors.join('|').toStdString();
    EXPECT_EQ(savedLoads(), QStringList{QStringLiteral("P1:6543210+7123456")});
}

TEST_F(ConsoleRunFaults, AFailedSaveKeepsTheFilledBlisterUntilItIsSavedAgain)
{
    runQuery(dm->mainDb(),
             QStringLiteral("CREATE TRIGGER NoLoads BEFORE INSERT ON Recarga "
                            "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END"));
    const QString file = drop(QStringLiteral("retry.Qorv"), twoPatients());
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return console->run().state() == ConsoleRunState::SaveFailed; }))
        << errors.join('|').toStdString();
    EXPECT_EQ(console->serviceState(), ServiceState::Stopped);
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors.last().contains(QStringLiteral("the disk is full"))) << errors.last().toStdString();
    EXPECT_TRUE(errors.last().contains(QStringLiteral("REINTENTAR GUARDADO")));
    // The machine filled it: the load state says so while its save waits.
    EXPECT_EQ(console->loadState(), LoadState::Completed);
    // Its close is recorded in the journal every console reads, and it has
    // not ended: neither stored nor dropped.
    ASSERT_NE(console->run().blister(), nullptr);
    EXPECT_EQ(console->run().blister()->life.state(), BlisterState::Closed);
    EXPECT_EQ(console->run().blister()->life.kept(BlisterRecord::JournalClosed), BlisterKept::Shared);
    EXPECT_FALSE(console->run().blister()->life.ended());
    // Nothing else runs meanwhile, and the window does not close on it.
    EXPECT_FALSE(console->mayLeave());
    console->ServicioIniciarClick();
    console->TCargaAutoTimer();
    machineHeardAll();
    EXPECT_EQ(starts(), 1);
    // A retry that fails again keeps it; one that works saves it once and
    // the run goes on with the second load.
    console->RetrySaveClick();
    EXPECT_EQ(console->run().state(), ConsoleRunState::SaveFailed);
    runQuery(dm->mainDb(), QStringLiteral("DROP TRIGGER NoLoads"));
    console->RetrySaveClick();
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(file) && settled(); })) << errors.join('|').toStdString();
    EXPECT_EQ(savedLoads(), (QStringList{QStringLiteral("P1:6543210"), QStringLiteral("P2:7123456")}));
}

TEST_F(ConsoleRunFaults, ADiscardedBlisterIsLoggedAndItsLoadStaysToBeFilled)
{
    runQuery(dm->mainDb(),
             QStringLiteral("CREATE TRIGGER NoLoads BEFORE INSERT ON Recarga "
                            "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END"));
    const QString file = drop(QStringLiteral("discard.Qorv"), twoPatients());
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return console->run().state() == ConsoleRunState::SaveFailed; }));
    LogSetEnabled(true);
    answers = {false};
    console->DiscardBlisterClick(); // asked, and not confirmed
    EXPECT_EQ(console->run().state(), ConsoleRunState::SaveFailed);
    answers = {true};
    console->DiscardBlisterClick();
    EXPECT_FALSE(console->runActive());
    EXPECT_EQ(console->loadState(), LoadState::Cancelled);
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0);
    const LoadFileContent c = reread(file);
    ASSERT_EQ(c.lines.size(), 2);
    EXPECT_FALSE(c.lines[0].ICarga);
    EXPECT_EQ(c.lines[0].EstadoCarga, QStringLiteral("2"));
    EXPECT_FALSE(c.lines[1].ICarga);
    LogSetEnabled(false);
    const QByteArray log = readFile(LogFilePath());
    EXPECT_TRUE(log.contains("discarded without saving")) << log.right(400).toStdString();
    EXPECT_TRUE(log.contains("patient P1 UNO"));
    EXPECT_TRUE(log.contains("6543210 ENALAPRIL"));
}

TEST_F(ConsoleRunFaults, AnOrderConvertedOnceIsNeverConvertedOrFilledAgain)
{
    setIni("PAIS", QStringLiteral("7"));
    console->LeerParametrosConsola();
    StickyOrderConverter converter;
    console->setOrderConverter(&converter);
    drop(QStringLiteral("P7.XML"), "<?xml version=\"1.0\"?><Document/>");
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("Recarga")) == 1 && settled(); }))
        << errors.join('|').toStdString();
    EXPECT_FALSE(QFile::exists(inFolder() + QStringLiteral("/P7.Qorv")));
    for (int tick = 0; tick < 2; ++tick) {
        console->TCargaAutoTimer();
        ASSERT_TRUE(waitUntil([&] { return settled(); }));
    }
    machineHeardAll();
    EXPECT_EQ(converter.calls, 1);
    EXPECT_EQ(count(QStringLiteral("Recarga")), 1);
    EXPECT_EQ(starts(), 1);
    // The order is out of the folder, or listed as converted.
    for (const ConsoleFile& f : console->files()) {
        if (f.NomFic == QLatin1String("P7.XML"))
            EXPECT_TRUE(f.setAside && f.reason.contains(QStringLiteral("P7.Qorv")));
    }
}

// An order in the load folder that is a link is never converted from what
// it points at: it is listed as a link.
TEST_F(ConsoleRunFaults, AnOrderThatIsALinkIsNotConverted)
{
    setIni("PAIS", QStringLiteral("7"));
    console->LeerParametrosConsola();
    StickyOrderConverter converter;
    console->setOrderConverter(&converter);
    const QString outside = folder.file(QStringLiteral("outside.XML"));
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\"?><Document/>");
    }
    ASSERT_TRUE(QFile::link(outside, inFolder() + QStringLiteral("/P7.XML")));
    console->TCargaAutoTimer();
    waitUntil([&] { return !console->runActive(); });
    EXPECT_EQ(converter.calls, 0);
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0);
    bool named = false;
    for (const ConsoleFile& f : console->files())
        if (f.NomFic == QLatin1String("P7.XML"))
            named = !f.Icorrect && f.reason.contains(QStringLiteral("ENLACE"));
    EXPECT_TRUE(named);
}

TEST_F(ConsoleRunFaults, AnOrderWhoseLoadFileIsPendingIsRefusedAndBothAreNamed)
{
    setIni("PAIS", QStringLiteral("7"));
    setIni("IRSERVICIO", QStringLiteral("0"));
    console->LeerParametrosConsola();
    StickyOrderConverter converter;
    console->setOrderConverter(&converter);
    const QByteArray pending = r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
        + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1, 2});
    const QString load = drop(QStringLiteral("P1.Qorv"), pending);
    drop(QStringLiteral("P1.XML"), "<?xml version=\"1.0\"?><Document/>");
    console->BuscarCargasDisponibles();
    EXPECT_EQ(converter.calls, 0);
    EXPECT_EQ(readFile(load), pending);
    bool named = false;
    for (const ConsoleFile& f : console->files())
        if (f.NomFic == QLatin1String("P1.XML"))
            named = f.setAside && f.reason.contains(QStringLiteral("P1.XML"))
                && f.reason.contains(QStringLiteral("P1.Qorv"));
    EXPECT_TRUE(named);
    EXPECT_TRUE(QFile::exists(inFolder() + QStringLiteral("/P1.XML")));
}

TEST_F(ConsoleRunFaults, AnOrderThatWaitedForItsNameLeavesTheEarlierLoadsFileAndLogWhole)
{
    setIni("PAIS", QStringLiteral("7"));
    console->LeerParametrosConsola();
    StickyOrderConverter converter;
    console->setOrderConverter(&converter);
    // A record of an earlier file of the same name is in the log folder.
    QDir().mkpath(outFolder());
    QFile earlier(outFolder() + QStringLiteral("/P1.log"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("R0;P1.Qorv;1;\r\nR1;P0;AYER;\r\n");
    earlier.close();
    const QString load = drop(QStringLiteral("P1.Qorv"),
                              r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
                                  + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1, 2}));
    drop(QStringLiteral("P1.XML"), "<?xml version=\"1.0\"?><Document/>");
    // The pending file is filled first; the order is converted only once
    // that file is done, and filled in turn.
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] {
        if (settled() && count(QStringLiteral("Recarga")) < 2)
            console->TCargaAutoTimer();
        return count(QStringLiteral("Recarga")) == 2 && settled();
    })) << errors.join('|').toStdString();
    EXPECT_EQ(converter.calls, 1);
    EXPECT_FALSE(QFile::exists(load));
    EXPECT_EQ(savedLoads(), (QStringList{QStringLiteral("P1:6543210"), QStringLiteral("P1:6543210")}));
    // The log holds the earlier record, the pending load's and the order's.
    const QByteArray log = readFile(outFolder() + QStringLiteral("/P1.log"));
    EXPECT_TRUE(log.startsWith("R0;P1.Qorv;1;\r\nR1;P0;AYER;\r\n")) << log.toStdString();
    EXPECT_TRUE(log.contains("UNO")) << log.toStdString();
    EXPECT_TRUE(log.contains("DEL PEDIDO")) << log.toStdString();
}

// A load file read, left for another and read again keeps one record of
// itself in its treatment log, after what the log held before it.
TEST_F(ConsoleRunFaults, AFileReadAgainKeepsOneRecordInItsLog)
{
    QDir().mkpath(outFolder());
    QFile earlier(outFolder() + QStringLiteral("/A.log"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("R0;A.Qorv;1;\r\nR1;P0;AYER;\r\n");
    earlier.close();
    const QString a = drop(QStringLiteral("A.Qorv"),
                           r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
                               + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1, 2}));
    const QString b = drop(QStringLiteral("B.Qorv"),
                           r1(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2"))
                               + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1, 2}));
    for (const QString& path : {a, b, a}) {
        ASSERT_TRUE(console->LeerFichero(path));
        console->EscribirLogTratamiento();
    }
    const QByteArray log = readFile(outFolder() + QStringLiteral("/A.log"));
    EXPECT_TRUE(log.startsWith("R0;A.Qorv;1;\r\nR1;P0;AYER;\r\n")) << log.toStdString();
    EXPECT_EQ(log.count("UNO"), 1) << log.toStdString();
}

TEST_F(ConsoleRunFaults, AForeignFileInTheLoadFolderIsNotListedAndStopsNothing)
{
    drop(QStringLiteral("notes.txt"), "shopping list\r\nmilk\r\n");
    const QString file = drop(QStringLiteral("UPPER.QORV"), twoPatients());
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(file) && !console->runActive(); }))
        << errors.join('|').toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    EXPECT_EQ(count(QStringLiteral("Recarga")), 2);
    for (const ConsoleFile& f : console->files())
        EXPECT_NE(f.NomFic, QStringLiteral("notes.txt"));
    EXPECT_TRUE(QFile::exists(inFolder() + QStringLiteral("/notes.txt")));
}

// The machine closes P1's blister and the link drops at the worst moment:
// its close report never reaches the program. The blister is neither
// dropped nor saved on a guess: it waits, the pharmacist is told, and what
// the pharmacist then says of it (the machine filled it, or not) ends it
// once. The next run fills what is left, never P1 twice.
TEST_F(ConsoleRunFaults, ABlisterClosedAsTheLinkDropsWaitsForThePharmacistAndEndsOnce)
{
    struct Case {
        const char* name;
        bool filled;
    };
    for (const Case& k : {Case{"filled", true}, Case{"not filled", false}}) {
        SCOPED_TRACE(k.name);
        runQuery(dm->mainDb(), QStringLiteral("DELETE FROM RecargaLinea"));
        runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Recarga"));
        errors.clear();
        sim->clearReceived();
        sim->dropInsteadOfClose = true;
        const QString file = drop(QStringLiteral("lost.Qorv"), twoPatients());
        console->ServicioIniciarClick();
        console->TCargaAutoTimer();
        ASSERT_TRUE(waitUntil([&] { return console->run().state() == ConsoleRunState::LinkLost; }))
            << consoleRunStateName(console->run().state()) << " " << errors.join('|').toStdString();
        ASSERT_EQ(sim->closedBlisters().size(), k.filled ? 1u : 3u);
        EXPECT_EQ(count(QStringLiteral("Recarga")), 0);
        ASSERT_FALSE(errors.isEmpty());
        EXPECT_TRUE(errors.last().contains(QStringLiteral("SE HA PERDIDO LA CONEXION CON LA MAQUINA")));
        EXPECT_TRUE(errors.last().contains(QStringLiteral("P1 UNO")));
        EXPECT_EQ(console->serviceState(), ServiceState::Stopped);
        // Still on the machine as far as anyone knows.
        EXPECT_EQ(console->loadState(), LoadState::Loading);
        // Nothing lets it go unanswered: no cancel, no leaving, no other file.
        console->MenuCancelarClick();
        EXPECT_FALSE(console->mayLeave());
        console->TCargaAutoTimer();
        EXPECT_EQ(console->run().state(), ConsoleRunState::LinkLost);
        // Asked, and not confirmed: it still waits.
        answers = {false};
        if (k.filled)
            console->ConfirmFilledClick();
        else
            console->ConfirmNotFilledClick();
        EXPECT_EQ(console->run().state(), ConsoleRunState::LinkLost);

        connectMachine();
        answers = {true};
        if (k.filled)
            console->ConfirmFilledClick();
        else
            console->ConfirmNotFilledClick();
        ASSERT_TRUE(waitUntil([&] { return settled(); })) << consoleRunStateName(console->run().state());
        EXPECT_EQ(console->serviceState(), ServiceState::Stopped);
        EXPECT_EQ(console->loadState(), k.filled ? LoadState::Completed : LoadState::Cancelled);
        const LoadFileContent c = reread(file);
        ASSERT_EQ(c.lines.size(), 2);
        EXPECT_EQ(c.lines[0].ICarga, k.filled);
        EXPECT_FALSE(c.lines[1].ICarga);
        if (k.filled) {
            EXPECT_EQ(savedLoads(), QStringList{QStringLiteral("P1:6543210")});
            EXPECT_TRUE(sim->waitForMessage(QStringLiteral("CLOSE")));
        } else {
            EXPECT_EQ(count(QStringLiteral("Recarga")), 0);
            EXPECT_TRUE(sim->waitForMessage(QStringLiteral("CANCEL")));
        }

        // The next run fills what is left: P1 is never stored twice.
        machineBackToWaiting();
        console->ServicioIniciarClick();
        console->TCargaAutoTimer();
        ASSERT_TRUE(waitUntil([&] { return !QFile::exists(file) && settled(); })) << errors.join('|').toStdString();
        EXPECT_EQ(savedLoads(), (QStringList{QStringLiteral("P1:6543210"), QStringLiteral("P2:7123456")}));
        machineBackToWaiting();
    }
}

// The link drops while the machine fills P1's blister, and the machine,
// back, says it closed it: the blister is stored on the machine's word, and
// the service, stopped only for want of knowing that blister's end, goes on
// serving as before: P2 is filled without the operator starting it again.
TEST_F(ConsoleRunFaults, AServiceStoppedByALostLinkGoesOnOnceTheMachineSaysItClosedTheBlister)
{
    ASSERT_TRUE(linkLostWhileFilling(QStringLiteral("lost.Qorv")));
    EXPECT_EQ(console->serviceState(), ServiceState::Stopped);
    sim->reportEachPill = false;

    connectMachine();
    sim->sendMessage(QStringLiteral("close;P1;|"));
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("Recarga")) == 1 && settled(); }))
        << consoleRunStateName(console->run().state()) << " " << errors.join('|').toStdString();
    EXPECT_EQ(console->shownNotice() ? console->shownNotice()->text : QString(),
              QStringLiteral("LA MAQUINA HA AVISADO DE QUE CERRO EL BLISTER DE P1 UNO: SE GUARDA COMO LLENO"));
    EXPECT_NE(console->serviceState(), ServiceState::Stopped);
    EXPECT_TRUE(console->serviceTimerActive());
    machineHeardAll();
    machineBackToWaiting();
    // Its next tick fills the rest.
    ASSERT_TRUE(serveUntil([&] { return count(QStringLiteral("Recarga")) == 2 && settled(); }))
        << consoleRunStateName(console->run().state()) << " " << errors.join('|').toStdString();
    EXPECT_EQ(savedLoads(), (QStringList{QStringLiteral("P1:6543210"), QStringLiteral("P2:7123456")}));
    EXPECT_EQ(starts(), 2) << "P1 filled twice";
}

// The machine answers the console just before the pharmacist's cancel, then
// says nothing within the cancel's wait: it was closing the blister, and its
// close report comes after the wait. The blister is saved once, never
// dropped as cancelled (its load would go to the machine again).
TEST_F(ConsoleRunFaults, ACloseReportedAfterTheCancelsWaitIsSavedOnce)
{
    console->cancelAnswerMs = 100;
    sim->reportEachPill = true;
    bool paused = false;
    sim->beforePill = [&](int, int pill) {
        if (pill != 1 || paused)
            return;
        paused = true;
        sim->pauseFilling();
    };
    const QString file = drop(QStringLiteral("late.Qorv"),
                              r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
                                  + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1, 2, 3}));
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return paused && console->run().state() == ConsoleRunState::Filling; }))
        << consoleRunStateName(console->run().state());
    // The machine is busy closing the blister: it answers whether it is
    // there, and nothing else for a while.
    sim->silent = true;
    sim->onHTRequest = [&] { sim->sendMessage(QStringLiteral("answerht;41;23;|")); };
    // What the operator is told stands beside the run, never over it.
    console->hooks.showNotice = [](const ConsoleNotice&) {};
    const auto told = [&] { return console->shownNotice() ? console->shownNotice()->text : QString(); };
    answers = {true};
    console->cancelLoadNow();
    sim->onHTRequest = nullptr;
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0);
    // The link held: the machine only left the cancel unanswered.
    EXPECT_TRUE(told().contains(QStringLiteral("LA MAQUINA NO HA CONFIRMADO LA CANCELACION DEL BLISTER DE P1 UNO")))
        << told().toStdString();
    EXPECT_FALSE(told().contains(QStringLiteral("CONEXION"))) << told().toStdString();
    sim->silent = false;
    sim->sendMessage(QStringLiteral("close;0;|"));
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("Recarga")) == 1 && settled() && !QFile::exists(file); }))
        << consoleRunStateName(console->run().state()) << " " << errors.join('|').toStdString();
    EXPECT_EQ(savedLoads(), QStringList{QStringLiteral("P1:6543210")});
    EXPECT_EQ(starts(), 1);
    // Stored, the blister is no longer in doubt: the notice says so now.
    EXPECT_EQ(told(), QStringLiteral("LA MAQUINA HA AVISADO DE QUE CERRO EL BLISTER DE P1 UNO: SE GUARDA COMO LLENO"));
}

// The operator's cancel question stays open while the machine closes the
// blister: the close is stored, but the next blister waits for the answer.
// No lets the run go on; yes ends it there, the rest left to fill.
TEST_F(ConsoleRunFaults, AnOpenCancelQuestionHoldsTheNextBlisterUntilItIsAnswered)
{
    sim->fillStepMs = 40;
    sim->reportEachPill = true;
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "yes" : "no");
        runQuery(dm->mainDb(), QStringLiteral("DELETE FROM RecargaLinea"));
        runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Recarga"));
        sim->clearReceived();
        // The machine stops halfway through the first blister until the
        // question is asked: the run is seen filling it however slowly
        // this test is let run, and the first blister closes under the
        // question.
        bool halfway = false;
        sim->beforePill = [&](int, int pill) {
            if (pill == 1) {
                sim->beforePill = nullptr;
                sim->pauseFilling();
                halfway = true;
            }
        };
        const QString file = drop(QStringLiteral("question.Qorv"), twoPatients());
        console->ServicioIniciarClick();
        console->TCargaAutoTimer();
        ASSERT_TRUE(waitUntil([&] { return halfway && console->run().state() == ConsoleRunState::Filling; }))
            << errors.join('|').toStdString();
        EXPECT_EQ(sim->patientId(), QStringLiteral("P1"));
        int startsAsked = -1;
        console->hooks.confirm = [&](const QString& question) {
            EXPECT_EQ(question, QStringLiteral("¿ESTAS SEGURO CANCELAR LA RECARGA ACTUAL?"));
            EXPECT_TRUE(waitUntil([&] {
                return count(QStringLiteral("Recarga")) == 1 && console->run().state() == ConsoleRunState::Preparing;
            })) << consoleRunStateName(console->run().state());
            // Whatever the run has posted runs now.
            QCoreApplication::processEvents();
            machineHeardAll();
            startsAsked = starts();
            return cancel;
        };
        sim->resumeFilling();
        console->MenuCancelarClick();
        EXPECT_EQ(startsAsked, 1);
        ASSERT_TRUE(waitUntil([&] { return settled() && (cancel || !QFile::exists(file)); }))
            << errors.join('|').toStdString();
        if (cancel) {
            EXPECT_EQ(savedLoads(), QStringList{QStringLiteral("P1:6543210")});
            EXPECT_EQ(starts(), 1);
            EXPECT_EQ(console->serviceState(), ServiceState::Stopped);
            // The rest is filled when the service is started again.
            machineBackToWaiting();
            console->ServicioIniciarClick();
            ASSERT_TRUE(serveUntil([&] { return !QFile::exists(file); })) << errors.join('|').toStdString();
        }
        EXPECT_EQ(savedLoads(), (QStringList{QStringLiteral("P1:6543210"), QStringLiteral("P2:7123456")}));
        machineBackToWaiting();
    }
}

// A cancel the machine reported before the blister's orders reached it (a
// cancel pressed on the machine as the blister went out) arrives while the
// machine fills that blister, and the machine closes it all the same: the
// blister is saved once, whether the report comes alone or crosses the
// pharmacist's own cancel.
TEST_F(ConsoleRunFaults, ACancelReportedBeforeTheBlisterReachedTheMachineDoesNotLoseItsClose)
{
    struct Case {
        const char* name;
        bool pharmacistCancels;
    };
    int round = 0;
    int closesHeard = 0;
    QObject::connect(tcp.get(), &TDispenser::loadClosed, [&] { ++closesHeard; });
    for (const Case& k : {Case{"the report alone", false}, Case{"the report crosses the pharmacist's cancel", true}}) {
        SCOPED_TRACE(k.name);
        const QString patient = QStringLiteral("P%1").arg(++round);
        const std::size_t closedBefore = sim->closedBlisters().size();
        // As the START comes in, the machine's cancel report is on its way
        // already; whatever the machine says after it comes behind it.
        bool crossed = false;
        sim->onMessage = [&](const QString& name) {
            if (!name.startsWith(QLatin1String("START")) || crossed)
                return;
            crossed = true;
            sim->holdOutput = true;
            sim->sendMessage(sim->statusMessage(QStringLiteral("4"), QString(), {}));
        };
        const QString file = drop(QStringLiteral("crossed%1.Qorv").arg(round),
                                  r1(patient, QStringLiteral("UNO"), QStringLiteral("1"))
                                      + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1, 2, 3}));
        console->ServicioIniciarClick();
        console->TCargaAutoTimer();
        // The machine has filled and closed the blister before the console
        // hears anything of it.
        ASSERT_TRUE(waitUntil([&] {
            return sim->closedBlisters().size() > closedBefore && console->run().state() == ConsoleRunState::Filling;
        })) << consoleRunStateName(console->run().state());
        if (k.pharmacistCancels) {
            sim->onMessage = [&](const QString& name) {
                if (name == QLatin1String("CANCEL"))
                    sim->releaseOutput();
            };
            console->cancelLoadNow();
        } else {
            sim->releaseOutput();
        }
        ASSERT_TRUE(waitUntil([&] { return settled() && closesHeard == round; }))
            << consoleRunStateName(console->run().state()) << " " << errors.join('|').toStdString();
        EXPECT_EQ(savedLoads(), QStringList{patient + QStringLiteral(":6543210")});
        EXPECT_EQ(sim->closedBlisters().size(), closedBefore + 1);
        EXPECT_EQ(starts(), round);
        EXPECT_FALSE(QFile::exists(file));
        sim->onMessage = nullptr;
        sim->releaseOutput();
        machineBackToWaiting();
        runQuery(dm->mainDb(), QStringLiteral("DELETE FROM RecargaLinea"));
        runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Recarga"));
    }
}

// The link drops while the machine fills or as it closes the blister, or
// the machine stops answering and the pharmacist cancels: the end is
// unknown until the machine, back, reports the blister closed (saved once)
// or the pharmacist says what the machine shows. A cancel the machine
// reports meanwhile ends nothing: it may have closed the blister first. One
// the pharmacist says was not filled is cancelled on the machine like any
// other: a close the machine reports for it before its next START is a
// blister it made, stored once and told.
TEST_F(ConsoleRunFaults, ABlisterWhoseLinkWasLostEndsByItsCloseReportOrThePharmacistsWord)
{
    enum class Loss { DropWhileFilling, DropAsItCloses, SilentThenCancelAsked };
    enum class Back { Close, Cancel, CloseAfterWord };
    enum class Word { None, Filled, NotFilled };
    struct Case {
        const char* name;
        Loss loss;
        Back back;
        Word word;
        bool saved;
    };
    console->cancelAnswerMs = 300;
    int round = 0;
    for (const Case& k : {
             Case{"drop while filling, close", Loss::DropWhileFilling, Back::Close, Word::None, true},
             Case{"drop while filling, cancel, not filled", Loss::DropWhileFilling, Back::Cancel, Word::NotFilled,
                  false},
             Case{"drop as it closes, cancel, filled", Loss::DropAsItCloses, Back::Cancel, Word::Filled, true},
             Case{"silent, cancel asked, close", Loss::SilentThenCancelAsked, Back::Close, Word::None, true},
             Case{"drop while filling, not filled, close", Loss::DropWhileFilling, Back::CloseAfterWord,
                  Word::NotFilled, true},
         }) {
        SCOPED_TRACE(k.name);
        const QString patient = QStringLiteral("P%1").arg(++round);
        runQuery(dm->mainDb(), QStringLiteral("DELETE FROM RecargaLinea"));
        runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Recarga"));
        const std::size_t closedBefore = sim->closedBlisters().size();
        bool stopped = false;
        if (k.loss == Loss::DropAsItCloses) {
            sim->dropInsteadOfClose = true;
        } else {
            sim->reportEachPill = true;
            sim->beforePill = [&](int, int pill) {
                if (pill != 1 || stopped)
                    return;
                stopped = true;
                sim->pauseFilling();
                if (k.loss == Loss::SilentThenCancelAsked)
                    sim->silent = true;
                else
                    sim->disconnectFromProgram();
            };
        }
        const QString file = drop(QStringLiteral("back%1.Qorv").arg(round),
                                  r1(patient, QStringLiteral("UNO"), QStringLiteral("1"))
                                      + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1, 2, 3}));
        console->ServicioIniciarClick();
        console->TCargaAutoTimer();
        ASSERT_TRUE(waitUntil([&] { return stopped || sim->closedBlisters().size() > closedBefore; }))
            << errors.join('|').toStdString();
        if (k.loss == Loss::SilentThenCancelAsked) {
            ASSERT_TRUE(waitUntil([&] { return console->run().state() == ConsoleRunState::Filling; }))
                << consoleRunStateName(console->run().state());
            console->cancelLoadNow();
        }
        ASSERT_TRUE(waitUntil([&] { return console->run().state() == ConsoleRunState::LinkLost; }))
            << consoleRunStateName(console->run().state());
        if (k.loss == Loss::SilentThenCancelAsked)
            sim->silent = false;
        else
            connectMachine();
        if (k.back == Back::Close) {
            sim->sendMessage(QStringLiteral("close;0;|")); // no whole number
        } else if (k.back == Back::Cancel) {
            sim->cancelFilling();
            ASSERT_TRUE(waitUntil([&] { return tcp->Mode() == dm_cancel; }));
            EXPECT_EQ(console->run().state(), ConsoleRunState::LinkLost);
        }
        if (k.word != Word::None) {
            answers = {true};
            if (k.word == Word::Filled)
                console->ConfirmFilledClick();
            else
                console->ConfirmNotFilledClick();
        }
        if (k.back == Back::CloseAfterWord) {
            ASSERT_TRUE(waitUntil([&] { return settled(); })) << consoleRunStateName(console->run().state());
            // Until its machine's next START its load is kept out at the
            // other consoles.
            EXPECT_EQ(QDir(inFolder()).entryList({QStringLiteral("*.doubtful")}, QDir::Files | QDir::Hidden).size(), 1);
            machineHeardAll();
            sim->sendMessage(QStringLiteral("close;0;|")); // no whole number
            ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("Recarga")) == 1 && settled(); }))
                << "its close was lost: " << consoleRunStateName(console->run().state()) << " "
                << (errors + warnings).join('|').toStdString();
            EXPECT_TRUE(warnings.join(u'|').contains(QStringLiteral("DESPUES DE CANCELARLO")))
                << warnings.join(u'|').toStdString();
            EXPECT_TRUE(
                QDir(inFolder()).entryList({QStringLiteral("*.doubtful")}, QDir::Files | QDir::Hidden).isEmpty())
                << "stored, and still kept out elsewhere";
        }
        ASSERT_TRUE(waitUntil([&] { return settled(); })) << consoleRunStateName(console->run().state());
        if (k.saved)
            EXPECT_EQ(savedLoads(), QStringList{patient + QStringLiteral(":6543210")});
        else
            EXPECT_EQ(count(QStringLiteral("Recarga")), 0);
        sim->beforePill = nullptr;
        sim->reportEachPill = false;
        // The cancel the pharmacist's word sends is at the machine before
        // it is cleared.
        machineHeardAll();
        machineBackToWaiting();
        if (QFile::exists(file))
            console->finishCurrentFile();
        QFile::remove(file);
    }
}

// The pharmacist cancels the blister, the machine confirms the cancel and
// then reports the blister closed: it had filled it. That close, before
// any other START, is a blister the machine made: it is stored once, the
// operator is told, the file is finished with the load loaded, and nothing
// of it goes to the machine again.
TEST_F(ConsoleRunFaults, ABlisterTheMachineClosesAfterItsConfirmedCancelIsStoredOnceAndNotFilledAgain)
{
    sim->sendClose = false; // the close report comes when the test sends it
    sim->zeroAfterCancel = true;
    const QString file = drop(QStringLiteral("aftercancel.Qorv"),
                              r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
                                  + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1, 2, 3}));
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] {
        return console->run().state() == ConsoleRunState::Filling && !sim->filling()
            && sim->statusCode == QLatin1String("3");
    })) << consoleRunStateName(console->run().state());
    machineHeardAll();
    answers = {true};
    console->cancelLoadNow();
    ASSERT_TRUE(waitUntil([&] { return settled(); })) << consoleRunStateName(console->run().state());
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0) << "cancelled: nothing stored yet";
    sim->sendMessage(QStringLiteral("close;0;|"));
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("Recarga")) == 1 && settled() && !QFile::exists(file); }))
        << consoleRunStateName(console->run().state()) << " " << (errors + warnings).join('|').toStdString();
    EXPECT_EQ(savedLoads(), QStringList{QStringLiteral("P1:6543210")});
    EXPECT_TRUE(warnings.join(u'|').contains(QStringLiteral("DESPUES DE CANCELARLO")))
        << warnings.join(u'|').toStdString();
    // Served again, the folder has nothing of it to fill.
    machineBackToWaiting();
    console->ServicioIniciarClick();
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    machineHeardAll();
    EXPECT_EQ(starts(), 1) << "one blister for one load";
    EXPECT_EQ(count(QStringLiteral("Recarga")), 1);
}

// The link drops while the machine fills P1's blister and the console is
// closed with nobody to answer (a logout, a shutdown): the blister's end is
// unknown, so before the console goes its load is marked doubtful where
// every console reads, never left fillable on a guess.
TEST_F(ConsoleRunFaults, AConsoleLeavingABlisterWhoseLinkWasLostMarksItDoubtfulFirst)
{
    ASSERT_TRUE(linkLostWhileFilling(QStringLiteral("gone.Qorv")));
    const auto doubtMarks = [&] {
        return QDir(inFolder()).entryList({QStringLiteral("*.doubtful")}, QDir::Files | QDir::Hidden);
    };
    ASSERT_TRUE(doubtMarks().isEmpty());
    EXPECT_EQ(console->leave(LeaveAnswer::Yes), LeaveStep::Now);
    ASSERT_EQ(doubtMarks().size(), 1) << "nothing every console reads says P1's blister is in doubt";
    const std::optional<LoadFileAside::Doubt> d = LoadFileAside::readDoubt(
        QDir(inFolder()).filePath(doubtMarks().first()));
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->refPaciente, QStringLiteral("P1"));
    EXPECT_TRUE(
        d->reason.startsWith(QStringLiteral("LA CONSOLA SE CERRO SIN SABER SI LA MAQUINA LLENO EL BLISTER DE P1")))
        << d->reason.toStdString();
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0);
}

// A blister the machine cancelled after its orders went out stays this
// console's until the machine is sent another START: meanwhile its load
// reads doubtful at every other console of the folder, and nowhere else is
// it asked about; this console fills it again, and with that START the
// mark goes.
TEST_F(ConsoleRunFaults, ABlisterCancelledOnTheMachineIsKeptOutElsewhereUntilItsMachineHasAnotherStart)
{
    QString file;
    ASSERT_TRUE(cancelledOnMachine(QStringLiteral("kept.Qorv"),
                                   r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
                                       + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1, 2}),
                                   &file));
    const auto doubtMarks = [&] {
        return QDir(inFolder()).entryList({QStringLiteral("*.doubtful")}, QDir::Files | QDir::Hidden);
    };
    ASSERT_EQ(doubtMarks().size(), 1) << "nothing keeps the load out at the other consoles";

    // Another console of the folder: the load reads doubtful, and it is
    // not shown to its operator as a blister left by a stopped console.
    LoadFileConsole other;
    QStringList otherSaw;
    other.hooks.showError = [&](const QString& t) { otherSaw << t; };
    setIni("IRSERVICIO", QStringLiteral("0"));
    other.show();
    other.BuscarCargasDisponibles();
    ASSERT_EQ(other.loads().size(), 1);
    EXPECT_TRUE(other.loads().first().doubtful);
    EXPECT_TRUE(otherSaw.filter(QStringLiteral("P1")).isEmpty()) << otherSaw.join('|').toStdString();
    setIni("IRSERVICIO", QStringLiteral("1"));

    // This console fills it again: that START ends the cancelled blister.
    machineBackToWaiting();
    console->ServicioIniciarClick();
    ASSERT_TRUE(serveUntil([&] { return !QFile::exists(file); })) << errors.join('|').toStdString();
    EXPECT_EQ(savedLoads(), QStringList{QStringLiteral("P1:6543210")});
    EXPECT_TRUE(doubtMarks().isEmpty()) << doubtMarks().join(' ').toStdString();
}

// The machine cancels P1's blister and keeps it; the console's next START
// (P3's) goes out as the link drops, before its INIT: the machine never
// acts on it. Back on the link, the machine reports it closed P1's: that
// is the blister stored, P1's, never P3's, which was never filled.
TEST_F(ConsoleRunFaults, AStartLostWithTheLinkLeavesTheCancelledBlisterKeptAndItsCloseStoredAsItsOwn)
{
    // References the machine's close can name: whole numbers.
    ASSERT_NO_FATAL_FAILURE(keptThenAnother(QStringLiteral("6001"), QStringLiteral("6003")));
    bool dropped = false;
    sim->onMessage = [&](const QString& name) {
        if (!dropped && name.startsWith(QLatin1String("START"))) {
            dropped = true;
            sim->disconnectFromProgram();
        }
    };
    console->ServicioIniciarClick();
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return dropped && settled() && !tcp->HasClients(); }));
    sim->onMessage = nullptr;
    connectMachine();
    sim->sendMessage(QStringLiteral("close;6001;|"));
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("Recarga")) > 0 && settled(); }))
        << (errors + warnings).join('|').toStdString();
    EXPECT_EQ(savedLoads(), QStringList{QStringLiteral("6001:6543210")}) << (errors + warnings).join('|').toStdString();
    EXPECT_TRUE((errors + warnings).filter(QStringLiteral("6003 TRES DESPUES DE CANCELARLO")).isEmpty())
        << (errors + warnings).join('|').toStdString();
}

// A close comes while the machine has both the blister cancelled before and
// the next one's START, before that one's INIT: when the close's number can
// tell them apart the blister it names is stored; when it cannot (a close
// of 0 for references that are no whole numbers), neither is stored on a
// guess: both are left for the operator, and it is told. A close read the
// moment the next INIT goes out, before anything else runs, or one the
// machine sent before it read the START and the link brings after the
// INIT, is still the kept blister's: that INIT does not end it.
enum class CloseLands {
    WhileOrdersGoOut, // the machine sends it as it reads the next START; it is read before the INIT goes out
    AsInitGoesOut, // read as the next INIT leaves, with no turn of the event loop between
    AfterTheInit, // sent as the machine reads the START, delivered only once it has the INIT
};

struct CloseCrossing {
    const char* name;
    const char* kept; // the reference cancelled and kept
    const char* next; // the next START's
    const char* close;
    const char* stored; // "reference:medicine", or nothing stored
    CloseLands lands;
};

class ConsoleCloseCrossing : public ConsoleRunFaults, public ::testing::WithParamInterface<CloseCrossing> {};

TEST_P(ConsoleCloseCrossing, StoresOnlyTheBlisterItsNumberNames)
{
    const CloseCrossing& k = GetParam();
    ASSERT_NO_FATAL_FAILURE(keptThenAnother(QString::fromLatin1(k.kept), QString::fromLatin1(k.next)));
    const QString close = QStringLiteral("close;%1;|").arg(QLatin1String(k.close));
    if (k.lands != CloseLands::AsInitGoesOut) {
        bool sent = false;
        sim->onMessage = [this, close, sent, slow = k.lands == CloseLands::AfterTheInit](const QString& name) mutable {
            if (!sent && name.startsWith(QLatin1String("START"))) {
                sent = true;
                sim->holdOutput = slow;
                sim->sendMessage(close);
            }
            if (name == QLatin1String("INIT") && sim->holdOutput)
                sim->releaseOutput();
        };
    }
    // The console's side of the link: when it reads the close, and when its
    // INIT goes out.
    bool crossed = false;
    TOnClose heard;
    const TOnSendMessage send = tcp->OnSendMessage;
    tcp->OnSendMessage = [&](const QString& message) {
        const QString name = message.section(QLatin1Char(';'), 0, 0);
        if (name.startsWith(QLatin1String("START")) && !heard) {
            heard = tcp->OnClose;
            tcp->OnClose = [&](QObject* sender, int patient) {
                crossed = true;
                heard(sender, patient);
            };
        }
        if (name != QLatin1String("INIT") || crossed) {
            send(message);
            return;
        }
        // However slowly this test runs, the close the machine sent at the
        // START is read within the orders, as it is in the pauses between
        // them.
        if (k.lands == CloseLands::WhileOrdersGoOut)
            EXPECT_TRUE(waitUntil([&] { return crossed; }));
        send(message);
        if (k.lands == CloseLands::AsInitGoesOut)
            tcp->GetMessage(close);
    };
    console->ServicioIniciarClick();
    console->TCargaAutoTimer();
    const QStringList stored = *k.stored ? QStringList{QString::fromLatin1(k.stored)} : QStringList{};
    ASSERT_TRUE(waitUntil([&] {
        return crossed && console->run().state() == ConsoleRunState::Filling && !console->run().cancelledOnMachine()
            && savedLoads() == stored;
    })) << consoleRunStateName(console->run().state())
        << ' ' << savedLoads().join(' ').toStdString() << ' ' << (errors + warnings).join('|').toStdString();
    sim->onMessage = nullptr;
    tcp->OnSendMessage = send;
    tcp->OnClose = heard;
    if (stored.isEmpty())
        EXPECT_EQ(errors.filter(QStringLiteral("NO SE PUEDE SABER CUAL")).size(), 1)
            << (errors + warnings).join('|').toStdString();
    // The next one, which the machine had no INIT for then, is filled and
    // its own close stores it.
    machineHeardAll();
    sim->sendMessage(QStringLiteral("close;%1;|").arg(SimulatedDispenser::closedPatientOf(QLatin1String(k.next))));
    ASSERT_TRUE(waitUntil([&] { return savedLoads().size() == stored.size() + 1 && settled(); }))
        << consoleRunStateName(console->run().state()) << ' ' << (errors + warnings).join('|').toStdString();
    EXPECT_EQ(savedLoads().last(), QLatin1String(k.next) + QStringLiteral(":7123456"));
}

INSTANTIATE_TEST_SUITE_P(KeptAndNext, ConsoleCloseCrossing,
                         ::testing::Values(CloseCrossing{"NumberNamesTheKeptOne", "6001", "6003", "6001",
                                                         "6001:6543210", CloseLands::WhileOrdersGoOut},
                                           CloseCrossing{"NoNumberTellsThemApart", "P-0001", "P-0003", "0", "",
                                                         CloseLands::WhileOrdersGoOut},
                                           CloseCrossing{"NumberNamesTheKeptOneAsTheNextInitGoesOut", "6001", "6003",
                                                         "6001", "6001:6543210", CloseLands::AsInitGoesOut},
                                           CloseCrossing{"NumberNamesTheKeptOneAfterTheNextInit", "6001", "6003",
                                                         "6001", "6001:6543210", CloseLands::AfterTheInit}),
                         [](const ::testing::TestParamInfo<CloseCrossing>& info) {
                             return std::string(info.param.name);
                         });

// The machine names a blister's patient by the whole number its START's
// reference reads as, else 0: each blister of references as pharmacies
// and order systems write them is stored once, as its own.
TEST_F(ConsoleRunFaults, EachReferenceIsStoredOnceWhateverTheMachinesCloseCanNameOfIt)
{
    const QStringList refs{QStringLiteral("P-0001"), QStringLiteral("0012003AGL"), QStringLiteral("00123"),
                           QStringLiteral("17-1")};
    QByteArray file;
    for (const QString& ref : refs)
        file += r1(ref, QStringLiteral("PACIENTE"), QStringLiteral("1"))
            + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1, 2});
    drop(QStringLiteral("refs.Qorv"), file);
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("Recarga")) == int(refs.size()) && settled(); }))
        << (errors + warnings).join('|').toStdString();
    QStringList expected;
    for (const QString& ref : refs)
        expected << ref + QStringLiteral(":6543210");
    QStringList got = savedLoads();
    got.sort();
    expected.sort();
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
}

// A close names its patient: one that names neither the blister on the
// machine nor the one kept after its cancel stores nothing, leaves the
// blister the machine was filling for the pharmacist to settle, and is
// told.
TEST_F(ConsoleRunFaults, ACloseNamingAnotherPatientStoresNothingAndIsTold)
{
    sim->sendClose = false;
    drop(QStringLiteral("named.Qorv"),
         r1(QStringLiteral("6101"), QStringLiteral("UNO"), QStringLiteral("1"))
             + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1, 2}));
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return console->run().state() == ConsoleRunState::Filling && !sim->filling(); }));
    machineHeardAll();
    sim->sendMessage(QStringLiteral("close;6109;|"));
    ASSERT_TRUE(waitUntil([&] { return console->run().state() == ConsoleRunState::LinkLost; }))
        << consoleRunStateName(console->run().state());
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0);
    EXPECT_EQ(errors.filter(QStringLiteral("6109")).size(), 1) << errors.join('|').toStdString();
    // Its own close, after, is stored as usual.
    sim->sendMessage(QStringLiteral("close;6101;|"));
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("Recarga")) == 1 && settled(); }))
        << consoleRunStateName(console->run().state());
    EXPECT_EQ(savedLoads(), QStringList{QStringLiteral("6101:6543210")});
}

// A's machine cancels P1's blister; A keeps it and stops. Another console
// loads the rest of the file and gives it back. Started again, A neither
// writes into that file nor sets it aside as "changed while loading": it
// is not A's; and P1's load, freed once A's machine has another START, is
// filled once.
TEST_F(ConsoleRunFaults, AConsoleStartedAgainAfterACancelLeavesAFileAnotherConsoleLoadedAndItsLoadIsFilledOnce)
{
    const auto fileX = [](const char* others) {
        return r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
            + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1, 2})
            + r1(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2"))
            + r2(QStringLiteral("7123456"), QStringLiteral("SINTROM"), {3}, QString::fromLatin1(others));
    };
    QString x;
    ASSERT_TRUE(cancelledOnMachine(QStringLiteral("X.Qorv"), fileX(""), &x));
    ASSERT_TRUE(QFile::exists(x));
    // Another console loads P2 and gives the file back, rewritten.
    drop(QStringLiteral("X.Qorv"), "R0;X.Qorv;0;\r\n" + fileX("1"));
    const QString y = drop(QStringLiteral("Y.Qorv"),
                           r1(QStringLiteral("P3"), QStringLiteral("TRES"), QStringLiteral("3"))
                               + r2(QStringLiteral("7123456"), QStringLiteral("SINTROM"), {3}));
    machineBackToWaiting();
    console->ServicioIniciarClick();
    ASSERT_TRUE(serveUntil([&] { return !QFile::exists(x) && !QFile::exists(y); }))
        << (errors + warnings).join('|').toStdString();
    EXPECT_TRUE(QDir(inFolder()).entryList({QStringLiteral("*.aside")}, QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE((errors + warnings).filter(QStringLiteral("HA CAMBIADO MIENTRAS SE CARGABA")).isEmpty())
        << (errors + warnings).join('|').toStdString();
    QStringList saved = savedLoads();
    saved.sort();
    EXPECT_EQ(saved, (QStringList{QStringLiteral("P1:6543210"), QStringLiteral("P3:7123456")}));
}

// A load's period comes from its R1, or else from its L1, even one with
// no L2 line after it; a load with no period anywhere is listed incorrect,
// saying why, and never goes to the machine: filled, it could never be
// stored.
TEST_F(ConsoleRunFaults, ALoadWithoutItsPeriodIsNeverSentAndOneDatedOnlyByItsL1IsStored)
{
    const QString dated = QStringLiteral("L1;P2;DOS;2;29/06/2025;30/06/2025;06/07/2025;FARMACIA;1;DR;2;\r\n");
    const QString file = drop(QStringLiteral("nodates.Qorv"),
                              QByteArray("R1;P1;UNO;30/06/2025;;;;\r\n")
                                  + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1})
                                  + "R1;P2;DOS;30/06/2025;;;;\r\n"
                                  + r2(QStringLiteral("7123456"), QStringLiteral("SINTROM"), {3}) + dated.toLatin1());
    ASSERT_TRUE(serveUntil([&] { return count(QStringLiteral("Recarga")) == 1; }))
        << (errors + warnings).join('|').toStdString();
    EXPECT_EQ(savedLoads(), QStringList{QStringLiteral("P2:7123456")});
    EXPECT_EQ(starts(), 1) << "the load without a period went to the machine";
    EXPECT_TRUE((errors + warnings).filter(QStringLiteral("NO SE HA PODIDO GUARDAR")).isEmpty())
        << (errors + warnings).join('|').toStdString();
    // As the console lists the file left with the load it could not send.
    const QList<ConsoleLoad> loads = consoleLoadsOf(reread(file).lines);
    ASSERT_EQ(loads.size(), 2);
    EXPECT_FALSE(loads.at(0).Icorrect);
    EXPECT_TRUE(loads.at(0).ErrText.contains(QStringLiteral("FALTAN LAS FECHAS DEL BLISTER")))
        << loads.at(0).ErrText.toStdString();
    EXPECT_TRUE(loads.at(1).Icarga);
    EXPECT_EQ(loads.at(1).SI_FECINI, QStringLiteral("30/06/2025"));
}

// A double click on the load list between two blisters is refused in the
// state line, with no box to answer: the run goes on and fills the rest.
TEST_F(ConsoleRunFaults, AClickRefusedBetweenBlistersIsSaidWithoutABoxAndTheRunGoesOn)
{
    QStringList stateLine;
    console->hooks.sayInStateLine = [&](const QString& t) { stateLine << t; };
    int clicks = 0;
    QObject::connect(console.get(), &LoadFileConsole::loadSaved, console.get(), [&](int numCarga, int) {
        if (numCarga != 2)
            return;
        QTimer::singleShot(0, console.get(), [&] {
            ++clicks;
            console->LoadDoubleClicked(0);
        });
    });
    const QString file = drop(QStringLiteral("three.Qorv"),
                              twoPatients() + r1(QStringLiteral("P3"), QStringLiteral("TRES"), QStringLiteral("3"))
                                  + r2(QStringLiteral("7123456"), QStringLiteral("SINTROM"), {4}));
    ASSERT_TRUE(serveUntil([&] { return !QFile::exists(file); })) << (errors + warnings).join('|').toStdString();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(count(QStringLiteral("Recarga")), 3);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('|').toStdString();
    EXPECT_EQ(stateLine.size(), 1) << stateLine.join('|').toStdString();
}

// The machine closes a blister it cancelled after its file changed in the
// load folder: the close is stored first, then said; nothing about the
// file comes before it, and no box has to be answered for it to be stored.
TEST_F(ConsoleRunFaults, ALateCloseIsStoredBeforeAnythingIsSaid)
{
    sim->sendClose = false;
    const auto fileX = [](const char* others) {
        return r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
            + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1, 2})
            + r1(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2"))
            + r2(QStringLiteral("7123456"), QStringLiteral("SINTROM"), {3}, QString::fromLatin1(others));
    };
    ASSERT_TRUE(cancelledOnMachine(QStringLiteral("X.Qorv"), fileX("")));
    // Another console loads P2 and gives the file back, rewritten.
    drop(QStringLiteral("X.Qorv"), "R0;X.Qorv;0;\r\n" + fileX("1"));
    QList<std::pair<QString, int>> told; // each message, and the loads stored when it came
    console->hooks.showWarning = [&](const QString& t) { told << std::make_pair(t, count(QStringLiteral("Recarga"))); };
    console->hooks.showError = console->hooks.showWarning;
    sim->sendMessage(QStringLiteral("close;0;|"));
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("Recarga")) == 1 && !told.isEmpty(); }));
    EXPECT_EQ(savedLoads(), QStringList{QStringLiteral("P1:6543210")});
    for (const auto& [text, stored] : told) {
        EXPECT_EQ(stored, 1) << "told before it was stored: " << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("HA CAMBIADO")) || text.contains(QStringLiteral("OTRA CONSOLA")))
            << text.toStdString();
    }
}

} // namespace
} // namespace qorv::test
