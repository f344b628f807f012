// Times the program's start-up on a pharmacy of 10,000 patients (80,000
// treatment lines, 500,000 load lines), from starting the process to the
// main window and its start screen painted, with no update server reachable
// and no machine connected; and, the same way, its floor: a bare Qt program
// that opens the same database file, reads one row of it and paints one
// window of the main window's size holding a line of text.
// Each start is a process of its own (this program run again with --child,
// the floor a program of its own beside it), so both pay what a real start
// pays: loading, Qt's set-up, first window.
// The program's side is main() with every screen registered, as the
// pharmacist starts it. Runs offscreen unless a platform is set.
#include "app/ui/QorvForm.h"
#include "app/ui/StartUp.h"
#include "base/IniFile.h"
#include "base/ProgramFolder.h"
#include "data/DataModule.h"
#include "main/ProgramCloud.h"
#include "main/ProgramScreens.h"
#include "settings/Settings.h"
#include "settings/UpdateCheck.h"

#include "../common/Rounds.h"
#include "../common/SyntheticPharmacy.h"
#include "FirstPaint.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace qorv;

namespace {

// Answers without dialogs: no update server answers here.
class QuietPrompter final : public UpdatePrompter {
public:
    void message(const QString&) override {}
    void error(const QString&) override {}
    bool confirm(const QString&) override { return false; }
    void notice(const QString&) override {}
    bool pause(int) override { return false; }
};

// The program: main() with no update server and no machine, up to its main
// window and start screen painted.
int programChild(int argc, char** argv)
{
    ProgramScreens program;
    installCloudServices();
    QorvApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Qorv Dosarion"));
    setProgramArguments({});
    bench::FirstPaint paint;
    app.installEventFilter(&paint);
    setExecutableNameOverride(QStringLiteral("Qorv"));
    QuietPrompter prompter;
    StartupOptions options;
    options.dispenserPort = 0;
    options.prompter = &prompter;
    options.screens = &program.screens();
    options.barcodeFiles = program.barcodeFileHooks();
    QorvStartup startup(options);
    if (startup.run() != StartupResult::MainWindowShown)
        return 1;
    while (!paint.done())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The page check runs behind the window; let it end before leaving so
    // that the files are closed cleanly for the next start.
    QEventLoop behind;
    QTimer::singleShot(1500, &behind, &QEventLoop::quit);
    behind.exec();
    return 0;
}

// Milliseconds from starting the child to its window shown.
double timeChild(const QString& mode)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const bool bare = mode == QLatin1String("bare");
    const QString program = bare ? QCoreApplication::applicationDirPath() + QStringLiteral("/qorv_bench_startup_floor")
                                 : QCoreApplication::applicationFilePath();
    const QStringList arguments = bare ? QStringList() : QStringList{QStringLiteral("--child"), mode};
    QElapsedTimer t;
    t.start();
    p.start(program, arguments);
    double ms = -1;
    QByteArray out;
    while (p.waitForReadyRead(60000)) {
        out += p.readAllStandardOutput();
        if (out.contains("shown\n")) {
            ms = double(t.nsecsElapsed()) / 1e6;
            break;
        }
    }
    p.waitForFinished(60000);
    if (ms < 0) {
        std::fprintf(stderr, "the %s start did not show its window\n", qPrintable(mode));
        std::exit(1);
    }
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0)
        return programChild(argc, argv);

    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    // QORV_BENCH_FOLDER keeps the program folder for another run (or for a
    // profiler): "--child program" started with QORV_HOME on it is one start.
    const QString folder = qEnvironmentVariableIsSet("QORV_BENCH_FOLDER") ? qEnvironmentVariable("QORV_BENCH_FOLDER")
                                                                          : tmp.path();
    QDir().mkpath(folder);
    qputenv("QORV_HOME", folder.toLocal8Bit());
    struct {
        QString path() const { return p; }
        QString p;
    } dir{folder};
    const bool filled = QFileInfo::exists(folder + QStringLiteral("/data.dat"));
    setExecutableNameOverride(QStringLiteral("Qorv"));

    // A port nothing listens on: every update server refuses at once.
    quint16 closedPort = 0;
    {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        closedPort = s.serverPort();
    }
    const QString server = QStringLiteral("http://127.0.0.1:%1/").arg(closedPort);
    {
        IniFile ini(dir.path() + QStringLiteral("/Qorv.ini"));
        ini.writeInteger(QStringLiteral("VERSION"), QStringLiteral("LENGUAJE"), 0);
        ini.writeString(QStringLiteral("VERSION"), QStringLiteral("PAIS"), QStringLiteral("0"));
        for (const char* k : {"IPBIND", "IPDISCOVERY", "IPMAQUINA"})
            ini.writeString(QStringLiteral("VERSION"), QLatin1String(k), QStringLiteral("127.0.0.1"));
        for (const char* k : {"UPDSERVER1", "UPDSERVER2", "UPDSERVER3"})
            ini.writeString(QStringLiteral("VERSION"), QLatin1String(k), server);
    }
    bench::PharmacySize size;
    if (!filled) {
        TDM build;
        build.Open();
        bench::fillPharmacy(build, size);
    }
    const double fileMb = double(QFileInfo(dir.path() + QStringLiteral("/data.dat")).size()) / (1024.0 * 1024.0);

    // The first start after another program wrote the patients fills the
    // name search column once: not what a pharmacy waits for every morning.
    std::printf("first start (fills the name search column): %.1f ms\n", timeChild(QStringLiteral("program")));

    // QORV_BENCH_ROUNDS: more rounds on a busy machine (at least 5).
    const int rounds = std::max(
        5,
        qEnvironmentVariableIntValue("QORV_BENCH_ROUNDS") > 0 ? qEnvironmentVariableIntValue("QORV_BENCH_ROUNDS") : 9);
    std::vector<double> starts, bares;
    for (int i = 0; i < rounds; ++i) {
        starts.push_back(timeChild(QStringLiteral("program")));
        bares.push_back(timeChild(QStringLiteral("bare")));
    }
    std::printf("program folder: %d patients, %d treatment lines, %d load lines (data.dat %.1f MB), %d rounds\n",
                size.patients, size.treatmentLines, size.loadLines, fileMb, rounds);
    bench::printRounds("process start to the main window and start screen painted", bench::paired(starts, bares));
    return 0;
}
