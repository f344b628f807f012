#include "base/IniFile.h"

#include "base/Cp1252.h"
#include "base/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSaveFile>
#include <QStringDecoder>

#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>

#include <atomic>
#include <memory>
#include <utility>

namespace qorv {
namespace {

bool isSectionLine(const QString& trimmed, QString* name)
{
    if (!trimmed.startsWith(QLatin1Char('[')))
        return false;
    const int close = trimmed.indexOf(QLatin1Char(']'));
    if (close < 0)
        return false;
    if (name)
        *name = trimmed.mid(1, close - 1).trimmed();
    return true;
}

bool isComment(const QString& trimmed)
{
    return trimmed.startsWith(QLatin1Char(';'));
}

// Splits "key=value" into its trimmed parts; false for lines without "=".
bool splitKeyLine(const QString& line, QString* key, QString* value)
{
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    if (key)
        *key = line.left(eq).trimmed();
    if (value)
        *value = line.mid(eq + 1).trimmed();
    return true;
}

QString decode(const QByteArray& raw)
{
    if (raw.startsWith("\xFF\xFE")) {
        QStringDecoder dec(QStringDecoder::Utf16LE);
        return dec(raw.mid(2));
    }
    if (raw.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(raw.mid(3));
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(raw);
    if (!utf8.hasError())
        return text;
    return fromCp1252(raw);
}

// The range of lines [begin, end) that belongs to a section, header excluded;
// begin = -1 when the section is missing.
std::pair<int, int> sectionRange(const QStringList& lines, const QString& section)
{
    int begin = -1;
    for (int i = 0; i < lines.size(); ++i) {
        QString name;
        if (isSectionLine(lines[i].trimmed(), &name)) {
            if (begin >= 0)
                return {begin, i};
            if (name.compare(section, Qt::CaseInsensitive) == 0)
                begin = i + 1;
        }
    }
    return {begin, begin >= 0 ? int(lines.size()) : -1};
}

} // namespace

bool parseIniInteger(QStringView text, int* value)
{
    text = text.trimmed();
    // Plain digits (nearly every value: counts, cells) read here; Qt's
    // reader copies the text to bytes first. Anything else, and numbers
    // long enough to overflow, go to it.
    const qsizetype signo = !text.isEmpty() && (text.front() == u'-' || text.front() == u'+') ? 1 : 0;
    if (text.size() > signo && text.size() - signo <= 9) {
        int v = 0;
        qsizetype i = signo;
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
            v = v * 10 + (text[i].unicode() - u'0');
        if (i == text.size()) {
            if (value)
                *value = text.front() == u'-' ? -v : v;
            return true;
        }
    }
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (ok && value)
        *value = v;
    return ok;
}

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{
}

bool IniFile::exists() const
{
    return QFileInfo::exists(m_path);
}

namespace {

// What tells one state of a file from another without reading it.
struct FileStamp {
    bool exists = false;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    quint64 inode = 0;
    quint64 device = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    FileStamp s;
    s.exists = true;
    s.size = st.st_size;
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    s.inode = st.st_ino;
    s.device = st.st_dev;
    return s;
}

qint64 wallClockNs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// File times move in clock ticks: a file whose contents were checked less
// than a tick after its last change may change again without its time
// moving, so it is compared by content. Shares and FAT keep times in steps
// of up to two seconds; local file systems keep them to the kernel's tick
// (a few milliseconds), so a file written a moment ago is not read again
// and again for two seconds.
constexpr qint64 kRacyWindowNs = 2000000000;
constexpr qint64 kLocalRacyWindowNs = 20000000;

qint64 racyWindowOf(const QString& path)
{
    struct statfs fs {};
    if (::statfs(QFile::encodeName(path).constData(), &fs) != 0)
        return kRacyWindowNs;
    switch (static_cast<quint32>(fs.f_type)) {
    case 0x4d44u: // FAT
    case 0x517Bu: // SMB
    case 0xFF534D42u: // CIFS
    case 0xFE534D42u: // SMB2
    case 0x6969u: // NFS
    case 0x65735546u: // FUSE (sshfs and the like)
    case 0x5346544Eu: // NTFS
        return kRacyWindowNs;
    default:
        return kLocalRacyWindowNs;
    }
}

// Section and key names as the reader matches them: without regard to
// letter case, character by character (as QString::compare does).
QString folded(QStringView name)
{
    QString out(name.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (c >= 0x80) {
            out.clear();
            for (char32_t u : name.toUcs4())
                out += QChar::fromUcs4(QChar::toCaseFolded(u));
            return out;
        }
        out[i] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c);
    }
    return out;
}

// Every value a lookup can find, by folded section and key: the first
// section of a name, up to the next section line, and in it the first line
// of a key (comments and lines without "=" left out), as a scan of the
// lines would find them.
using IniValues = QHash<QString, QHash<QString, QString>>;

IniValues valuesOf(const QStringList& lines)
{
    IniValues values;
    QHash<QString, QString>* current = nullptr;
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        QString name;
        if (isSectionLine(trimmed, &name)) {
            const QString key = folded(name);
            current = values.contains(key) ? nullptr : &values[key];
            continue;
        }
        if (!current || trimmed.isEmpty() || isComment(trimmed))
            continue;
        QString k, v;
        if (splitKeyLine(line, &k, &v)) {
            const QString key = folded(k);
            if (!current->contains(key))
                current->insert(key, v);
        }
    }
    return values;
}

struct ParsedIni {
    quint64 version = 0; // of this content, from g_versions
    FileStamp stamp;
    size_t hash = 0;
    qint64 verifiedAtNs = 0;
    qint64 racyWindowNs = kRacyWindowNs;
    QStringList lines;
    IniValues values; // of `lines`
    QStringList refused; // "line N (M characters)"
    bool refusalLogged = false;

    bool racy() const { return verifiedAtNs - stamp.mtimeNs < racyWindowNs; }
};

QMutex g_cacheMutex;
QHash<QString, std::shared_ptr<ParsedIni>> g_cache;
std::atomic<quint64> g_parseCount{0};
std::atomic<quint64> g_versions{0};
std::atomic<quint64> g_readCount{0};
std::atomic<quint64> g_lookupCount{0};

QStringList splitLines(const QString& decoded, QStringList* refused)
{
    QString text = decoded;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines[i].size() > kMaxIniLineLength) {
            refused->prepend(QStringLiteral("line %1 (%2 characters)").arg(i + 1).arg(lines[i].size()));
            lines.removeAt(i);
        }
    }
    return lines;
}

void keep(const QString& path, std::shared_ptr<ParsedIni> entry)
{
    // A run reads a handful of INI files; many more would be a fault.
    if (g_cache.size() >= 64 && !g_cache.contains(path))
        g_cache.clear();
    g_cache.insert(path, std::move(entry));
}

} // namespace

quint64 IniFile::parseCount()
{
    return g_parseCount.load();
}

quint64 IniFile::readCount()
{
    return g_readCount.load();
}

quint64 IniFile::lookupCount()
{
    return g_lookupCount.load();
}

namespace {
std::shared_ptr<const ParsedIni> parsedIni(const QString& path);
} // namespace

QStringList IniFile::readLines() const
{
    const std::shared_ptr<const ParsedIni> parsed = parsedIni(m_path);
    return parsed ? parsed->lines : QStringList();
}

namespace {

// The file as last parsed, read again only when it changed; null when it
// does not exist or cannot be read.
std::shared_ptr<const ParsedIni> parsedIni(const QString& path)
{
    const FileStamp stamp = stampOf(path);
    std::shared_ptr<ParsedIni> entry;
    {
        QMutexLocker lock(&g_cacheMutex);
        if (!stamp.exists) {
            g_cache.remove(path);
            return nullptr;
        }
        entry = g_cache.value(path);
        if (entry && entry->stamp == stamp && !entry->racy()) {
            if (!entry->refused.isEmpty() && !entry->refusalLogged && LogEnabled()) {
                entry->refusalLogged = true;
                lock.unlock();
                LogWrite(QStringLiteral(": ERROR: INI: %1: overlong lines refused: %2")
                             .arg(path, entry->refused.join(QStringLiteral(", "))));
            }
            return entry;
        }
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    ++g_readCount;
    const qint64 readAt = wallClockNs();
    const QByteArray raw = f.readAll();
    f.close();
    const size_t hash = qHash(raw);
    if (entry && entry->stamp == stamp && entry->hash == hash) {
        QMutexLocker lock(&g_cacheMutex);
        entry->verifiedAtNs = readAt;
        return entry;
    }
    auto parsed = std::make_shared<ParsedIni>();
    parsed->version = ++g_versions;
    parsed->stamp = stamp;
    parsed->hash = hash;
    parsed->verifiedAtNs = readAt;
    parsed->racyWindowNs = racyWindowOf(path);
    parsed->lines = splitLines(decode(raw), &parsed->refused);
    parsed->values = valuesOf(parsed->lines);
    ++g_parseCount;
    if (!parsed->refused.isEmpty() && LogEnabled()) {
        parsed->refusalLogged = true;
        LogWrite(QStringLiteral(": ERROR: INI: %1: overlong lines refused: %2")
                     .arg(path, parsed->refused.join(QStringLiteral(", "))));
    }
    QMutexLocker lock(&g_cacheMutex);
    keep(path, parsed);
    return parsed;
}

} // namespace

bool IniFile::writeLines(const QStringList& lines) const
{
    {
        // A write that changes nothing leaves the file alone: it would only
        // make every reader read it again.
        QMutexLocker lock(&g_cacheMutex);
        const std::shared_ptr<ParsedIni> entry = g_cache.value(m_path);
        if (entry && entry->refused.isEmpty() && entry->lines == lines && entry->stamp == stampOf(m_path))
            return true;
    }
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QString text = lines.join(QLatin1String("\r\n"));
    text.append(QLatin1String("\r\n"));
    // Plain ANSI where it can hold the text, as the Windows program wrote it.
    const QByteArray bytes = fitsCp1252(text) ? toCp1252(text) : text.toUtf8();
    if (f.write(bytes) != bytes.size() || !f.commit()) {
        QMutexLocker lock(&g_cacheMutex);
        g_cache.remove(m_path);
        return false;
    }
    // What was written is what the next read would parse.
    auto written = std::make_shared<ParsedIni>();
    written->version = ++g_versions;
    written->stamp = stampOf(m_path);
    written->hash = qHash(bytes);
    written->verifiedAtNs = wallClockNs();
    written->racyWindowNs = racyWindowOf(m_path);
    written->lines = lines;
    written->values = valuesOf(lines);
    QMutexLocker lock(&g_cacheMutex);
    keep(m_path, written);
    return true;
}

quint64 IniFile::contentVersion() const
{
    const std::shared_ptr<const ParsedIni> parsed = parsedIni(m_path);
    return parsed ? parsed->version : 0;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    g_lookupCount.fetch_add(1, std::memory_order_relaxed);
    const std::shared_ptr<const ParsedIni> parsed = parsedIni(m_path);
    if (!parsed)
        return def;
    const auto s = parsed->values.constFind(folded(section));
    if (s == parsed->values.constEnd())
        return def;
    const auto v = s->constFind(folded(key));
    return v == s->constEnd() ? def : *v;
}

bool IniFile::hasKey(const QString& section, const QString& key) const
{
    const QString marker = QStringLiteral("\x01missing\x01");
    return readString(section, key, marker) != marker;
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const
{
    int v = def;
    if (!parseIniInteger(readString(section, key, QString()), &v))
        return def;
    return v;
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    QStringList lines = readLines();
    const QString newLine = key + QLatin1Char('=') + value;
    const auto [begin, end] = sectionRange(lines, section);
    if (begin < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QString());
        lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        lines.append(newLine);
        return writeLines(lines);
    }
    int lastKeyLine = begin - 1;
    for (int i = begin; i < end; ++i) {
        const QString trimmed = lines[i].trimmed();
        if (trimmed.isEmpty() || isComment(trimmed))
            continue;
        QString k;
        if (splitKeyLine(lines[i], &k, nullptr)) {
            if (k.compare(key, Qt::CaseInsensitive) == 0) {
                lines[i] = k + QLatin1Char('=') + value;
                return writeLines(lines);
            }
        }
        lastKeyLine = i;
    }
    lines.insert(lastKeyLine + 1, newLine);
    return writeLines(lines);
}

bool IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::deleteKey(const QString& section, const QString& key)
{
    QStringList lines = readLines();
    const auto [begin, end] = sectionRange(lines, section);
    if (begin < 0)
        return true;
    for (int i = begin; i < end; ++i) {
        QString k;
        const QString trimmed = lines[i].trimmed();
        if (!isComment(trimmed) && splitKeyLine(lines[i], &k, nullptr) && k.compare(key, Qt::CaseInsensitive) == 0) {
            lines.removeAt(i);
            return writeLines(lines);
        }
    }
    return true;
}

bool IniFile::eraseSection(const QString& section)
{
    QStringList lines = readLines();
    const auto [begin, end] = sectionRange(lines, section);
    if (begin < 0)
        return true;
    lines.erase(lines.begin() + (begin - 1), lines.begin() + end);
    return writeLines(lines);
}

QStringList IniFile::sections() const
{
    QStringList out;
    for (const QString& line : readLines()) {
        QString name;
        if (isSectionLine(line.trimmed(), &name))
            out.append(name);
    }
    return out;
}

QStringList IniFile::sectionLines(const QString& section) const
{
    const QStringList lines = readLines();
    const auto [begin, end] = sectionRange(lines, section);
    QStringList out;
    if (begin < 0)
        return out;
    for (int i = begin; i < end; ++i) {
        const QString trimmed = lines[i].trimmed();
        if (trimmed.isEmpty() || isComment(trimmed) || !trimmed.contains(QLatin1Char('=')))
            continue;
        out.append(trimmed);
    }
    return out;
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList out;
    for (const QString& line : sectionLines(section)) {
        QString k;
        splitKeyLine(line, &k, nullptr);
        out.append(k);
    }
    return out;
}

} // namespace qorv
