#pragma once
// The console edition in a test: a program folder with the databases built
// from the real schema, the console's INI keys (load folder IN, log folder
// OUT, saving and labels on, ticks only when the test calls them), the
// simulated dispenser connected over loopback, labels written as PDF, and
// small writers of load-file records.
#include "base/IniFile.h"
#include "base/IniKey.h"
#include "base/ProgramFolder.h"
#include "labels/LabelOutput.h"
#include "loading/console/LoadFileConsole.h"
#include "machine/DispenserTcp.h"
#include "support/data/DataFixture.h"
#include "support/dispenser/LinkSettled.h"
#include "support/dispenser/SimulatedDispenser.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <ctime>
#include <deque>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>

namespace qorv::test {

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Stamped `seconds` behind this clock (two minutes unless said), as by a
// share whose clock lags (or as the kernel stamps files while this clock is
// moved ahead).
inline void stampedBehind(const QString& path, int seconds = 120)
{
    const timespec times[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString();
}

// This clock has passed the time the file at `path` was made (its birth
// time where the file system keeps one, else its last change), so a file
// made from now on is made later than it.
inline void waitPastFileTime(const QString& path)
{
    const QFileInfo made(path);
    const QDateTime at = made.birthTime().isValid() ? made.birthTime() : made.lastModified();
    ASSERT_TRUE(waitFor([&] { return QDateTime::currentDateTime() > at; })) << path.toStdString();
}

// R1 of a load dated Monday 30 June 2025 to Sunday 6 July.
inline QByteArray r1(const QString& ref, const QString& name, const QString& blister)
{
    return QStringLiteral("R1;%1;%2;30/06/2025;%3;30/06/2025;06/07/2025;\r\n").arg(ref, name, blister).toLatin1();
}

// R2 with one pill in each of the given cells (1-based).
inline QByteArray r2(const QString& code, const QString& name, const QList<int>& cells, const QString& state = {},
                     const QString& selection = {})
{
    QStringList counts(28, QStringLiteral("0"));
    for (int c : cells)
        counts[c - 1] = QStringLiteral("1");
    return QStringLiteral("R2;%1;%2;DESCRIPCION;%3-;%4;%5;\r\n")
        .arg(code, name, counts.join(QLatin1Char('-')), state, selection)
        .toLatin1();
}

inline QByteArray l1(const QString& ref, const QString& name, const QString& blister)
{
    return QStringLiteral(
               "L1;%1;%2;%3;29/06/2025;30/06/2025;06/07/2025;FARMACIA CENTRAL;910000000;DR. LOPEZ;920000000;\r\n")
        .arg(ref, name, blister)
        .toLatin1();
}

inline QByteArray l2(const QString& code, const QString& name, const char* spd)
{
    return QStringLiteral("L2;%1;%2;DESCRIPCION;1 AL DIA;%3;0;\r\n").arg(code, name, QLatin1String(spd)).toLatin1();
}

// The console's INI keys of a test: load folder `in`, log folder `out`,
// saving and labels on, ticks only when the test calls them.
inline void writeConsoleTestIni(const QString& in, const QString& out)
{
    const auto set = [](const char* key, const QString& value) {
        IniFile(ownIniPath()).writeString(QStringLiteral("VERSION"), QString::fromLatin1(key), value);
    };
    set("DIRCARGA", in);
    set("DIRLOGTRATA", out);
    set("DBEXITS", QStringLiteral("1"));
    set("SAVECARDB", QStringLiteral("1"));
    set("GESTLABEL", QStringLiteral("1"));
    set("PRINTLABEL", QStringLiteral("1"));
    set("INTERVCHECK", QStringLiteral("3600"));
    set("ESPERAMAQUINA", QStringLiteral("10"));
}

// A simulated machine as the console tests use it: quick fills, and the
// information a machine of micro version 2.5 gives.
inline std::unique_ptr<SimulatedDispenser> consoleTestMachine()
{
    auto sim = std::make_unique<SimulatedDispenser>();
    sim->fillStepMs = 2;
    sim->infoFields = {QStringLiteral("1"),   QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1.0"),
                       QStringLiteral("2.5"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"),
                       QStringLiteral("0"),   QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                       QStringLiteral("0"),   QStringLiteral("0")};
    return sim;
}

class ConsoleFixture : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        setExecutableNameOverride(QStringLiteral("Qorv_Dosarion"));
        QDir().mkpath(inFolder());
        QDir().mkpath(outFolder());
        writeConsoleTestIni(inFolder(), outFolder());

        sim = consoleTestMachine();
        tcp = std::make_unique<TDispenserTCP>(sim->loopbackConfig());
        ASSERT_TRUE(tcp->isListening());
        connectMachine();

        pdf = std::make_unique<labels::PdfOutput>(folder.file(QStringLiteral("pdf")));
        QDir().mkpath(folder.file(QStringLiteral("pdf")));
        console = std::make_unique<LoadFileConsole>();
        console->setMachine(tcp.get());
        console->setDataModule(dm.get());
        console->setLabelOutput(pdf.get());
        console->chargeGapMs = 1;
        console->fileSettleMs = 0; // each file is written whole before a tick looks
        console->hooks.showError = [this](const QString& t) { errors << t; };
        console->hooks.showWarning = [this](const QString& t) { warnings << t; };
        console->hooks.confirm = [this](const QString& t) {
            questions << t;
            if (answers.empty())
                return false;
            const bool a = answers.front();
            answers.pop_front();
            return a;
        };
        console->show();
    }

    void TearDown() override
    {
        console.reset();
        tcp.reset();
        sim.reset();
        DataModuleTest::TearDown();
    }

    void connectMachine() { ASSERT_TRUE(linkUp(*sim, *tcp)); }

    // Everything the console has sent so far has reached the machine.
    void machineHeardAll() { qorv::test::machineHeardAll(*sim, *tcp); }

    // The machine says it is waiting again, and the console has heard it.
    void machineBackToWaiting() { qorv::test::machineBackToWaiting(*sim, *tcp); }

    // Ticks the console, letting each run it starts end, until `done`
    // holds after a tick; tells whether it did.
    bool serveUntil(const std::function<bool()>& done)
    {
        return waitFor([&] {
            console->TCargaAutoTimer();
            waitUntil([&] { return !console->runActive(); });
            return done();
        });
    }

    QString inFolder() const { return folder.file(QStringLiteral("Interface/IN")); }
    QString outFolder() const { return folder.file(QStringLiteral("Interface/OUT")); }

    void setIni(const char* key, const QString& value) const
    {
        IniFile(ownIniPath()).writeString(QStringLiteral("VERSION"), QString::fromLatin1(key), value);
    }

    // Writes a file into the load folder; returns its path.
    QString drop(const QString& name, const QByteArray& bytes) const
    {
        const QString path = QDir(inFolder()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    LoadFileContent reread(const QString& path) const
    {
        LoadFileSettings s;
        s.folder = inFolder();
        return LeerFicheroCargas(path, s);
    }

    std::unique_ptr<SimulatedDispenser> sim;
    std::unique_ptr<TDispenserTCP> tcp;
    std::unique_ptr<labels::PdfOutput> pdf;
    std::unique_ptr<LoadFileConsole> console;
    QStringList errors, warnings, questions;
    std::deque<bool> answers;
};

} // namespace qorv::test
