#include "base/Log.h"

#include "base/ProgramFolder.h"
#include "base/IniKey.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>

#include <atomic>

namespace qorv {
namespace {
std::atomic<int> g_switch{0};
// Background workers log too; one lock keeps their lines whole.
QMutex g_writeMutex;

void appendLine(const QString& path, const QString& text)
{
    if (g_switch.load() != 1 || text.isEmpty())
        return;
    const QByteArray line = QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yy HH:mm:ss")).toUtf8()
        + ' ' + text.toUtf8() + "\r\n";
    QMutexLocker lock(&g_writeMutex);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
    }
    f.write(line);
    f.close();
}
} // namespace

void LogInit()
{
    g_switch = 0;
    int sw = inikeys::WorkshopTest.readInt();
    if (sw != 1)
        sw = inikeys::LogSwitch.readInt();
    g_switch = sw;
}

bool LogEnabled()
{
    return g_switch.load() == 1;
}

void LogSetEnabled(bool on)
{
    g_switch = on ? 1 : 0;
}

QString LogFilePath()
{
    return executableSibling(QStringLiteral(".log"));
}

QString MLogFilePath()
{
    return executableSibling(QStringLiteral(".Mlog"));
}

void LogWrite(const QString& text)
{
    appendLine(LogFilePath(), text);
}

void MLogWrite(const QString& text)
{
    appendLine(MLogFilePath(), text);
}

} // namespace qorv
