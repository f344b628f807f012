#include "base/Log.h"

#include "base/IniKey.h"
#include "base/ProgramFolder.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>

#include <atomic>

namespace qorv {
namespace {
std::atomic<int> g_switch{0};
std::atomic<qint64> g_maxBytes{10240 * 1024};
// Background workers log too; one lock keeps their lines whole.
QMutex g_writeMutex;

// The file names are found once for a program folder and executable name:
// looking them up lists the folder, which is far dearer than the write.
struct LogPaths {
    QString folder;
    QString base;
    QString log;
    QString mlog;
};
QMutex g_pathMutex;
LogPaths g_paths;

LogPaths currentPaths()
{
    const QString folder = programFolder();
    const QString base = executableBaseName();
    QMutexLocker lock(&g_pathMutex);
    if (g_paths.log.isEmpty() || g_paths.folder != folder || g_paths.base != base) {
        g_paths.folder = folder;
        g_paths.base = base;
        g_paths.log = executableSibling(QStringLiteral(".log"));
        g_paths.mlog = executableSibling(QStringLiteral(".Mlog"));
    }
    return g_paths;
}

bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    // Besides the C0 and C1 controls, the Unicode line and paragraph
    // separators, which some viewers also break lines at.
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
}

// Opens the file for appending; when the line would take it past the limit
// the file is set aside first and a new one begins.
bool openForLine(QFile& f, const QString& path, qint64 lineSize)
{
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
    }
    const qint64 limit = g_maxBytes.load();
    if (limit > 0 && f.size() > 0 && f.size() + lineSize > limit) {
        f.close();
        const QString previous = path + QStringLiteral(".1");
        QFile::remove(previous);
        if (!QFile::rename(path, previous))
            QFile::remove(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    return true;
}

void appendLine(bool machineTrace, const QString& text)
{
    // Off is the ordinary case: nothing else is worked out then.
    if (g_switch.load() != 1 || text.isEmpty())
        return;
    const LogPaths paths = currentPaths();
    const QString& path = machineTrace ? paths.mlog : paths.log;
    const QByteArray line = QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yy HH:mm:ss")).toUtf8() + ' '
        + escapeControlCharacters(text).toUtf8() + "\r\n";
    QMutexLocker lock(&g_writeMutex);
    QFile f(path);
    if (!openForLine(f, path, line.size()))
        return;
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
    // The full edition's own INI is Qorv.ini: its LOG is the one above.
    // The console edition keeps its settings in its own INI, and a LOG=1
    // written there, beside them, turns its log on the same way.
    if (sw != 1)
        sw = inikeys::LogSwitchOwn.readInt();
    int kb = inikeys::LogMaxKb.readInt();
    if (kb <= 0)
        kb = inikeys::LogMaxKb.def.toInt();
    LogSetMaxBytes(qint64(kb) * 1024);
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

void LogSetMaxBytes(qint64 bytes)
{
    g_maxBytes = bytes;
}

qint64 LogMaxBytes()
{
    return g_maxBytes.load();
}

QString LogFilePath()
{
    return currentPaths().log;
}

QString MLogFilePath()
{
    return currentPaths().mlog;
}

void LogWrite(const QString& text)
{
    appendLine(false, text);
}

void MLogWrite(const QString& text)
{
    appendLine(true, text);
}

QString escapeControlCharacters(const QString& text)
{
    qsizetype first = 0;
    while (first < text.size() && !isControl(text.at(first)))
        ++first;
    if (first == text.size())
        return text;
    QString out = text.left(first);
    out.reserve(text.size() + 16);
    for (qsizetype i = first; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!isControl(c)) {
            out += c;
            continue;
        }
        switch (c.unicode()) {
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            out += c.unicode() > 0xFF ? QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'))
                                      : QStringLiteral("\\x%1").arg(int(c.unicode()), 2, 16, QLatin1Char('0'));
        }
    }
    return out;
}

QString peerTextForLog(const QString& text)
{
    QString shown = escapeControlCharacters(text.left(kPeerTextLogMax));
    bool cut = text.size() > kPeerTextLogMax;
    if (shown.size() > kPeerTextLogMax) {
        shown.truncate(kPeerTextLogMax);
        cut = true;
    }
    if (cut)
        shown += QStringLiteral("... (%1 caracteres)").arg(text.size());
    return shown;
}

} // namespace qorv
