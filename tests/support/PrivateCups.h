/*
 * The PrivateCups object writes a PPD, a spooler configuration and all working folders into one
 * temporary directory, starts cupsd on them as a child process and adds its queue with lpadmin.
 * Call start() first: it sets the socket path that the other calls hand to libcups or to the
 * command line tools. Then useForThisProcess() redirects this program, the test prints, and
 * waitForJobs() polls until the output file is there. After the object is gone,
 * forgetForThisProcess() undoes the redirection.
 */
#pragma once
// A CUPS spooler of the test's own: cupsd on a private unix socket (no
// network port) with one queue whose printer cannot print within 6 mm of
// the paper's edges (as most office printers' PPDs declare, custom paper
// sizes allowed) and whose jobs land in one file. useForThisProcess() points
// Qt's printer support (libcups) at it, and only at it.
#include "support/WaitFor.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <dlfcn.h>
#include <sys/stat.h>

namespace qorv::test {

// The margins are 17 points on each side, 17 / 72 * 25.4 = 6.0 mm. An ImageableArea gives left,
// bottom, right and top, so A4 (595 x 842) becomes 17 17 578 825 and A5 (420 x 595) becomes 17 17
// 403 578; change HWMargins, which serves custom sizes, together with them. The cupsFilter2 line
// with "-" as its filter passes PDF on without converting it, which is why the job file is a PDF.
inline constexpr const char* kMarginsPpd = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "QORVTEST.PPD"
*Manufacturer: "Qorv"
*Product: "(Qorv margins)"
*ModelName: "Qorv margins"
*ShortNickName: "Qorv margins"
*NickName: "Qorv margins"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*TTRasterizer: Type42
*cupsVersion: 2.4
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*PageSize A5/A5: "<</PageSize[420 595]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*PageRegion A5/A5: "<</PageSize[420 595]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "17 17 578 825"
*ImageableArea A5/A5: "17 17 403 578"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension A5/A5: "420 595"
*HWMargins: 17 17 17 17
*MaxMediaWidth: "1000"
*MaxMediaHeight: "1500"
*CustomPageSize True: "pop pop pop <</PageSize[5 -2 roll]/ImagingBBox null>>setpagedevice"
*ParamCustomPageSize Width: 1 points 72 1000
*ParamCustomPageSize Height: 2 points 72 1500
*ParamCustomPageSize WidthOffset: 3 points 0 0
*ParamCustomPageSize HeightOffset: 4 points 0 0
*ParamCustomPageSize Orientation: 5 int 0 3
*DefaultFont: Courier
)ppd";

// Looks in these four folders only, not in PATH: the administration tools often live in an sbin
// folder that an ordinary user's PATH leaves out. Empty when none of them holds the tool.
inline QString findSpoolerTool(const QString& name)
{
    return QStandardPaths::findExecutable(
        name,
        {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin"), QStringLiteral("/bin")});
}

// Why a private spooler cannot run on this machine; empty when it can.
inline QString privateCupsMissing()
{
    // The class itself runs cupsd, lpadmin and lpstat; gs is only checked for here.
    for (const char* tool : {"cupsd", "lpadmin", "lpstat", "gs"})
        if (findSpoolerTool(QLatin1String(tool)).isEmpty())
            return QStringLiteral("CUPS (cups-daemon, cups-client, cups-filters) or ghostscript is not installed: "
                                  "bash scripts/deps.sh installs them");
    return {};
}

// Replaces what the file held. False when it cannot be opened or when fewer bytes were taken than
// `text` has.
inline bool writeSpoolerFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// A cupsd of the test's own with one queue (by default "QorvMargins")
// whose jobs land in one file.
class PrivateCups {
public:
    explicit PrivateCups(QString queue = QStringLiteral("QorvMargins"))
        : m_queue(std::move(queue))
    {
    }

    // The daemon is stopped here, before the members go, so that it no longer uses the folder when
    // m_dir removes it. It is asked to end first and killed only when the bound passes; the last
    // wait then collects the killed process and returns at once if it had already ended.
    ~PrivateCups()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(faultLimitMs()))
                m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }

    // Empty when it runs; else why not.
    QString start()
    {
        const QString cupsd = findSpoolerTool(QStringLiteral("cupsd"));
        const QString lpadmin = findSpoolerTool(QStringLiteral("lpadmin"));
        const QString root = m_dir.path();
        // Filters run as the spooler's own user: they must reach the folder.
        ::chmod(QFile::encodeName(root).constData(), 0755);
        // The modes are set after mkpath, because the process's umask limits those of a new
        // folder. The spooler's other users must be able to write to both: 01777 lets them share
        // the temporary folder without deleting each other's files, and 0777 lets the job file be
        // created.
        for (const char* d : {"conf", "spool", "spool/tmp", "cache", "state", "log", "out"})
            QDir(root).mkpath(QLatin1String(d));
        ::chmod(QFile::encodeName(root + QStringLiteral("/spool/tmp")).constData(), 01777);
        ::chmod(QFile::encodeName(root + QStringLiteral("/out")).constData(), 0777);
        m_socket = root + QStringLiteral("/cups.sock");
        // An absolute path after Listen means a unix socket, and as it is the only Listen line no
        // port is opened. No authentication and a policy without a Require line let lpadmin add
        // the queue without asking for a password.
        const QByteArray conf = "Listen " + QFile::encodeName(m_socket)
            + "\nLogLevel warn\nBrowsing No\nBrowseLocalProtocols none\nDefaultAuthType None\nWebInterface No\n"
              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
              "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
              "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
        const QByteArray r = QFile::encodeName(root);
        const QByteArray files = "ServerRoot " + r + "/conf\nRequestRoot " + r + "/spool\nTempDir " + r
            + "/spool/tmp\nCacheDir " + r + "/cache\nStateDir " + r + "/state\nAccessLog " + r
            + "/log/access_log\nErrorLog " + r + "/log/error_log\nPageLog " + r
            + "/log/page_log\nFileDevice Yes\nSandboxing Relaxed\nSystemGroup root\n";
        if (!writeSpoolerFile(root + QStringLiteral("/conf/cupsd.conf"), conf)
            || !writeSpoolerFile(root + QStringLiteral("/conf/cups-files.conf"), files)
            || !writeSpoolerFile(root + QStringLiteral("/margins.ppd"), kMarginsPpd))
            return QStringLiteral("cannot write the spooler's files in ") + root;
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        // With -f cupsd stays in the foreground and remains the child that m_daemon holds; if it
        // went to the background, the destructor could not stop it.
        m_daemon.start(cupsd,
                       {QStringLiteral("-f"), QStringLiteral("-c"), root + QStringLiteral("/conf/cupsd.conf"),
                        QStringLiteral("-s"), root + QStringLiteral("/conf/cups-files.conf")});
        if (!m_daemon.waitForStarted(faultLimitMs()))
            return QStringLiteral("cupsd does not start");
        // A started process does not yet listen, and lpadmin would fail if run too early, so the
        // socket's appearance is awaited.
        const QDeadlineTimer opening(faultLimitMs());
        while (!QFileInfo::exists(m_socket) && !opening.hasExpired()) {
            if (m_daemon.state() == QProcess::NotRunning)
                break;
            QThread::msleep(50);
        }
        if (!QFileInfo::exists(m_socket))
            return QStringLiteral("cupsd did not open its socket: ") + QString::fromLocal8Bit(m_daemon.readAll())
                + errorLog();
        int code = -1;
        const QString said = run(lpadmin,
                                 {QStringLiteral("-p"), m_queue, QStringLiteral("-E"), QStringLiteral("-v"),
                                  QStringLiteral("file://") + output(), QStringLiteral("-P"),
                                  root + QStringLiteral("/margins.ppd")},
                                 &code);
        if (code != 0)
            return QStringLiteral("lpadmin: ") + said + errorLog();
        return {};
    }

    QString queue() const { return m_queue; }
    QString socket() const { return m_socket; }
    QString output() const { return m_dir.path() + QStringLiteral("/out/job.pdf"); }
    // Empty when the log cannot be read, for instance before cupsd has written one.
    QString errorLog() const
    {
        QFile f(m_dir.path() + QStringLiteral("/log/error_log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }

    // Waits for the queue to finish its jobs (bounded); true when the
    // output file is there.
    bool waitForJobs()
    {
        const QString lpstat = findSpoolerTool(QStringLiteral("lpstat"));
        const QDeadlineTimer limit(faultLimitMs());
        while (!limit.hasExpired()) {
            int code = -1;
            // An empty list alone proves little: lpstat also prints nothing before a job has been
            // queued. So a zero exit code and a non-empty output file are required too. The path
            // is the same for every job, so a file left by an earlier job meets that condition as
            // well.
            const QString jobs = run(lpstat, {QStringLiteral("-o"), m_queue}, &code);
            if (code == 0 && jobs.trimmed().isEmpty() && QFileInfo(output()).size() > 0)
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    // Qt's printer support asks this spooler, and only it. The CUPS library
    // reads CUPS_SERVER once: when something before asked it for printers,
    // it is told again.
    void useForThisProcess() const
    {
        // Call this after start(), as the socket path is empty until then. The variable serves a
        // libcups that has not yet looked up its server.
        qputenv("CUPS_SERVER", m_socket.toLocal8Bit());
        // RTLD_NOLOAD yields a handle only if libcups is already in the process, so nothing is
        // loaded just to be told. libcups keeps its server per thread, so this reaches the calling
        // thread; dlclose gives back the reference taken here.
        if (void* cups = dlopen("libcups.so.2", RTLD_NOW | RTLD_NOLOAD)) {
            if (auto setServer = reinterpret_cast<void (*)(const char*)>(dlsym(cups, "cupsSetServer")))
                setServer(QFile::encodeName(m_socket).constData());
            dlclose(cups);
        }
    }

    // Back to the spooler the process asked before (none named: the
    // system's), once this one is gone.
    static void forgetForThisProcess()
    {
        // Unset before the reset below: after a null server libcups works out its default afresh,
        // and would find this socket again in the variable.
        qunsetenv("CUPS_SERVER");
        if (void* cups = dlopen("libcups.so.2", RTLD_NOW | RTLD_NOLOAD)) {
            if (auto setServer = reinterpret_cast<void (*)(const char*)>(dlsym(cups, "cupsSetServer")))
                setServer(nullptr);
            dlclose(cups);
        }
    }

private:
    // Runs a tool against this spooler whether or not useForThisProcess() was called, since the
    // variable is set for the child alone. Returns its output and errors together; `code` is -1
    // when it did not start, did not end in time or crashed.
    QString run(const QString& program, const QStringList& args, int* code)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CUPS_SERVER"), m_socket);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        if (!p.waitForStarted(faultLimitMs()) || !p.waitForFinished(faultLimitMs())) {
            *code = -1;
            return program + QStringLiteral(" did not run");
        }
        *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return QString::fromLocal8Bit(p.readAll());
    }

    QString m_queue;
    // Declared before m_daemon, so it is destroyed after it and the folder outlives the process
    // object.
    QTemporaryDir m_dir;
    QString m_socket;
    QProcess m_daemon;
};

} // namespace qorv::test
