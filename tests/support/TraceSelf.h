#pragma once
// strace attached to this very test process for a stretch of a test: what
// every thread of it asked the system for meanwhile (the calls named), as
// strace writes it. For what no other probe sees from inside, such as a
// folder synced after a file was removed from it.
#include "support/WaitFor.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <unistd.h>

namespace qorv::test {

class TraceSelf {
public:
    // `calls`: strace's list, e.g. "unlink,unlinkat,openat,fsync".
    explicit TraceSelf(QString calls)
        : m_calls(std::move(calls))
    {
    }
    ~TraceSelf() { stop(); }

    // Empty once every thread is traced; else why not.
    QString start()
    {
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strace.isEmpty())
            return QStringLiteral("strace is not installed: bash scripts/deps.sh installs it");
        m_strace.setProcessChannelMode(QProcess::MergedChannels);
        m_strace.start(strace,
                       {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-e"),
                        QStringLiteral("trace=") + m_calls, QStringLiteral("-o"), file(), QStringLiteral("-p"),
                        QString::number(::getpid())});
        if (!m_strace.waitForStarted(faultLimitMs()))
            return QStringLiteral("strace did not start");
        // Attached once the system names a tracer of this process.
        if (!waitFor([this] { return traced() || m_strace.state() == QProcess::NotRunning; }) || !traced())
            return QStringLiteral("strace could not attach: ") + QString::fromLocal8Bit(m_strace.readAll());
        return {};
    }

    // Detaches and gives what was traced.
    QString stop()
    {
        if (m_strace.state() != QProcess::NotRunning) {
            m_strace.terminate();
            m_strace.waitForFinished(faultLimitMs());
            waitFor([this] { return !traced(); });
        }
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }

private:
    QString file() const { return m_dir.filePath(QStringLiteral("trace")); }
    static bool traced()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("TracerPid:"))
                return line.mid(10).trimmed() != "0";
        return false;
    }

    QString m_calls;
    QTemporaryDir m_dir;
    QProcess m_strace;
};

} // namespace qorv::test
