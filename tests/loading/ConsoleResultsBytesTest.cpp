// The bytes the console leaves on disk while it fills a file: the load
// file's results and its treatment log, byte for byte, at every point a
// reader could look (a blister on the machine, a blister just saved, the
// file finished), plain and enciphered, after an earlier log record; and
// where a crash could stop it: a blister filled whose save failed, then
// discarded.
#include "ConsoleTestSupport.h"

#include "base/db/Database.h"
#include "loading/shared/ResultsJournal.h"

#include <QTemporaryDir>

#include <sys/stat.h>

namespace qorv::test {
namespace {

// A line cipher that turns each line into "*" and its Base64.
class Base64LineCipher final : public LoadFileLineCipher {
public:
    QString encrypt(const QString& line, const QString&) override
    {
        return QLatin1Char('*') + QString::fromLatin1(line.toLatin1().toBase64());
    }
    std::optional<QString> decrypt(const QString& text, const QString&) override
    {
        if (!text.startsWith(QLatin1Char('*')))
            return std::nullopt;
        return QString::fromLatin1(QByteArray::fromBase64(text.mid(1).toLatin1()));
    }
};

QByteArray enciphered(const QByteArray& plain)
{
    Base64LineCipher cipher;
    QByteArray out;
    for (const QByteArray& line : plain.split('\n')) {
        const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        if (!text.isEmpty())
            out += cipher.encrypt(QString::fromLatin1(text), QString()).toLatin1() + "\r\n";
    }
    return out;
}

// Four loads: one with label records, one with an incorrect line (never
// sent), one plain, one deselected (passed over, so the file is kept).
// `serie` goes before each blister number: the blisters of another file of
// the same patients' week.
QByteArray fourLoads(const QString& serie = {})
{
    return r1(QStringLiteral("P1"), QStringLiteral("UNO"), serie + QStringLiteral("1"))
        + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1, 2})
        + r2(QStringLiteral("7123456"), QStringLiteral("SINTROM 1/2"), {3})
        + l1(QStringLiteral("P1"), QStringLiteral("UNO"), serie + QStringLiteral("1"))
        + l2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), "1")
        + l2(QStringLiteral("6000017"), QStringLiteral("VENTOLIN"), "0")
        + r1(QStringLiteral("P2"), QStringLiteral("DOS"), serie + QStringLiteral("2"))
        + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {4}, QStringLiteral("-1"),
             QStringLiteral("SIN STOCK"))
        + r1(QStringLiteral("P3"), QStringLiteral("TRES"), serie + QStringLiteral("3"))
        + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {5})
        + r1(QStringLiteral("P4"), QStringLiteral("CUATRO"), serie + QStringLiteral("4"))
        + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {6}, QStringLiteral("0"), QStringLiteral("0"));
}

// The results of fourLoads() with P1 and P3 in the given states: "0;0;"
// waiting, "1;1;" loaded, "0;2;" cancelled (R1 fields 7 and 8).
QByteArray fourLoadsResults(const char* p1, const char* p3, const char* file = "R0;home.Qorv;0;",
                            const QByteArray& serie = {})
{
    const bool p1Loaded = qstrcmp(p1, "1;1;") == 0;
    const bool p3Loaded = qstrcmp(p3, "1;1;") == 0;
    QByteArray out = QByteArray(file) + "\r\n";
    out += QByteArray("R1;P1;UNO;30/06/2025;" + serie + "1;30/06/2025;06/07/2025;") + p1 + "\r\n";
    out += p1Loaded
        ? "R2;6543210-;ENALAPRIL;DESCRIPCION;1-1-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-;1;0;;;\r\n"
          "R2;7123456-;SINTROM 1/2;DESCRIPCION;0-0-1-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-;1;0;;;\r\n"
        : "R2;6543210-;ENALAPRIL;DESCRIPCION;1-1-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-;0;1;\r\n"
          "R2;7123456-;SINTROM 1/2;DESCRIPCION;0-0-1-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-;0;1;\r\n";
    out += "L1;P1;UNO;" + serie
        + "1;29/06/2025;30/06/2025;06/07/2025;FARMACIA CENTRAL;910000000;DR. LOPEZ;920000000;\r\n";
    out += QByteArray("L2;6543210;ENALAPRIL;DESCRIPCION;1 AL DIA;1;") + (p1Loaded ? "1;" : "0;") + "\r\n";
    out += QByteArray("L2;6000017;VENTOLIN;DESCRIPCION;1 AL DIA;0;") + (p1Loaded ? "1;" : "0;") + "\r\n";
    out += "R1;P2;DOS;30/06/2025;" + serie + "2;30/06/2025;06/07/2025;-1;SIN STOCK ;\r\n";
    out +=
        "R2;6543210-;ENALAPRIL;DESCRIPCION;0-0-0-1-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-;-1;SIN STOCK;\r\n";
    out += QByteArray("R1;P3;TRES;30/06/2025;") + serie + "3;30/06/2025;06/07/2025;" + p3 + "\r\n";
    out += p3Loaded
        ? "R2;6543210-;ENALAPRIL;DESCRIPCION;0-0-0-0-1-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-;1;0;;;\r\n"
        : "R2;6543210-;ENALAPRIL;DESCRIPCION;0-0-0-0-1-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-;0;1;\r\n";
    out += "R1;P4;CUATRO;30/06/2025;" + serie + "4;30/06/2025;06/07/2025;0;0;\r\n";
    out += "R2;6543210-;ENALAPRIL;DESCRIPCION;0-0-0-0-0-1-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-;0;0;\r\n";
    return out;
}

class ConsoleResultsBytes : public ConsoleFixture {
protected:
    QString logPath() const { return outFolder() + QStringLiteral("/home.log"); }
    // What the disk holds of the load file at this moment, as it goes back
    // to the load folder after a stop here: the file with the results
    // journal beside it settled into it (on a copy), then its log.
    QString look(const QString& file, LoadFileLineCipher& cipher) const
    {
        QByteArray results = readFile(file);
        if (QFileInfo::exists(ResultsJournal::pathFor(file))) {
            QTemporaryDir copy;
            const QString copied = copy.filePath(QFileInfo(file).fileName());
            QFile::copy(file, copied);
            QFile::copy(ResultsJournal::pathFor(file), ResultsJournal::pathFor(copied));
            QString why;
            // A stop leaves the blister on the machine noted as started.
            QList<ResultsJournal::Closed> open;
            if (!ResultsJournal::settle(copied, LoadFileSettings::fromIni(), cipher, &why, &open))
                return QStringLiteral("not settled: ") + why;
            results = readFile(copied);
        }
        return QString::fromLatin1(results) + QStringLiteral("\n--- log ---\n")
            + QString::fromLatin1(readFile(logPath()));
    }
};

TEST_F(ConsoleResultsBytes, TheResultsAndTheLogAreWholeAndExactAtEveryPointOfARun)
{
    const QByteArray earlierLog = "R0;home.Qorv;1;\r\nR1;P0;AYER;\r\n";
    struct Case {
        const char* name;
        bool encipher;
        QByteArray logBefore; // what the log folder held before the run
    } cases[] = {
        {"plain, no earlier log", false, {}},
        {"enciphered, after an earlier record", true, earlierLog},
    };
    Base64LineCipher cipher;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(logPath());
        if (!c.logBefore.isEmpty()) {
            QFile log(logPath());
            ASSERT_TRUE(log.open(QIODevice::WriteOnly));
            log.write(c.logBefore);
        }
        console = std::make_unique<LoadFileConsole>();
        console->setMachine(tcp.get());
        console->setDataModule(dm.get());
        console->setLabelOutput(pdf.get());
        console->chargeGapMs = 1;
        console->fileSettleMs = 0; // each file is written whole before a tick looks
        console->hooks.showError = [this](const QString& t) { errors << t; };
        console->setLineCipher(&cipher);
        setIni("IENCRIPT", c.encipher ? QStringLiteral("1") : QStringLiteral("0"));
        console->show();
        const auto onDisk = [&](const QByteArray& plain) { return c.encipher ? enciphered(plain) : plain; };
        // Each case's file is another blister of the patients' week (the
        // case before stored that week): its numbers are its own.
        const QByteArray serie = c.encipher ? "7" : "";
        const QByteArray dropped = onDisk(fourLoads(QString::fromLatin1(serie)));
        const QString file = drop(QStringLiteral("home.Qorv"), dropped);

        QStringList seen;
        // A blister sent to the machine (load state 1), and one saved.
        const QMetaObject::Connection sent = QObject::connect(
            console.get(), &LoadFileConsole::loadStateChanged, [&](LoadState s) {
                const CapturedBlister* b = console->run().blister();
                if (s == LoadState::Loading)
                    seen << QStringLiteral("filling ") + (b ? b->load.RefPaciente : QStringLiteral("?"))
                            + QLatin1Char('\n') + look(console->currentFilePath(), cipher);
            });
        const QMetaObject::Connection saved = QObject::connect(
            console.get(), &LoadFileConsole::loadSaved, [&](int n, int) {
                // The file being worked, wherever the console keeps it meanwhile.
                seen << QStringLiteral("saved %1\n").arg(n) + look(console->currentFilePath(), cipher);
            });
        console->TCargaAutoTimer();
        ASSERT_TRUE(waitUntil([&] { return seen.size() == 4 && !console->runActive(); }))
            << errors.join('|').toStdString() << seen.join(QStringLiteral("\n\n")).toStdString();
        QObject::disconnect(sent);
        QObject::disconnect(saved);
        seen << QStringLiteral("finished\n") + look(file, cipher);

        const auto expect = [&](const char* what, const QByteArray& results, const QByteArray& log) {
            return QString::fromLatin1(what) + QLatin1Char('\n') + QString::fromLatin1(results)
                + QStringLiteral("\n--- log ---\n") + QString::fromLatin1(c.logBefore + log);
        };
        const QByteArray waiting = onDisk(fourLoadsResults("0;0;", "0;0;", "R0;home.Qorv;0;", serie));
        const QByteArray oneLoaded = onDisk(fourLoadsResults("1;1;", "0;0;", "R0;home.Qorv;0;", serie));
        const QByteArray twoLoaded = onDisk(fourLoadsResults("1;1;", "1;1;", "R0;home.Qorv;0;", serie));
        const QStringList expected{
            // The first blister on the machine: the file as dropped, the
            // log written before it was sent.
            expect("filling P1", dropped, waiting),
            // Saved: the results were written before the save.
            expect("saved 1", oneLoaded, waiting),
            expect("filling P3", oneLoaded, oneLoaded),
            expect("saved 3", twoLoaded, oneLoaded),
            // P4 is deselected: the file is kept with its results.
            expect("finished", twoLoaded, twoLoaded),
        };
        ASSERT_EQ(seen.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i)
            EXPECT_EQ(seen.at(i).toStdString(), expected.at(i).toStdString());
        EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
        // The next case starts from an empty load folder.
        console.reset();
        QFile::remove(file);
    }
}

// A blister after the first of a file adds its result beside the file
// instead of writing the whole file again (a care home's file is written
// once, not once a blister); the file itself is written whole once more
// when its run ends.
TEST_F(ConsoleResultsBytes, ALaterBlisterAddsItsResultWithoutWritingTheFileAgain)
{
    const QString file = drop(QStringLiteral("home.Qorv"), fourLoads());
    struct Seen {
        int numCarga;
        ino_t inode;
        QByteArray bytes;
    };
    std::vector<Seen> seen;
    QObject::connect(console.get(), &LoadFileConsole::loadSaved, [&](int n, int) {
        struct stat st {};
        ::stat(QFile::encodeName(console->currentFilePath()).constData(), &st);
        seen.push_back({n, st.st_ino, readFile(console->currentFilePath())});
    });
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2 && !console->runActive(); })) << errors.join('|').toStdString();
    EXPECT_EQ(seen.at(0).bytes, fourLoadsResults("1;1;", "0;0;"));
    EXPECT_EQ(seen.at(1).inode, seen.at(0).inode) << "the whole file written again for load 3";
    EXPECT_EQ(seen.at(1).bytes, seen.at(0).bytes);
    // Ended: the file says both, and nothing is left beside it.
    EXPECT_EQ(readFile(file), fourLoadsResults("1;1;", "1;1;"));
    EXPECT_FALSE(QFileInfo::exists(ResultsJournal::pathFor(file)));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
}

// A crash while the database saves a filled blister leaves what the disk
// holds when that save fails: the file not yet saying the blister loaded
// (it is not stored), the log as before it was sent. Discarding it then
// writes it back as cancelled, in the file and its log.
TEST_F(ConsoleResultsBytes, AFailedSaveLeavesTheFileNotLoadedAndADiscardWritesItBackCancelled)
{
    runQuery(dm->mainDb(),
             QStringLiteral("CREATE TRIGGER OneLoadOnly BEFORE INSERT ON Recarga "
                            "WHEN (SELECT COUNT(*) FROM Recarga) >= 1 "
                            "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END"));
    const QString file = drop(QStringLiteral("home.Qorv"), fourLoads());
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return console->run().state() == ConsoleRunState::SaveFailed; }))
        << errors.join('|').toStdString();
    // The file being worked, wherever the console keeps it meanwhile.
    EXPECT_EQ(readFile(console->currentFilePath()), fourLoadsResults("1;1;", "0;0;"));
    EXPECT_EQ(readFile(logPath()), fourLoadsResults("1;1;", "0;0;"));

    answers = {true};
    console->DiscardBlisterClick();
    ASSERT_FALSE(console->runActive());
    EXPECT_EQ(readFile(file), fourLoadsResults("1;1;", "0;2;"));
    EXPECT_EQ(readFile(logPath()), fourLoadsResults("1;1;", "0;2;"));
    EXPECT_EQ(count(QStringLiteral("Recarga")), 1);
}

} // namespace
} // namespace qorv::test
