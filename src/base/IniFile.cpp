#include "base/IniFile.h"

#include "base/Cp1252.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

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

bool parseIniInteger(const QString& text, int* value)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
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

QStringList IniFile::readLines() const
{
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = decode(f.readAll());
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool IniFile::writeLines(const QStringList& lines) const
{
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QString text = lines.join(QLatin1String("\r\n"));
    text.append(QLatin1String("\r\n"));
    // Plain ANSI where it can hold the text, as the Windows program wrote it.
    const QByteArray bytes = fitsCp1252(text) ? toCp1252(text) : text.toUtf8();
    if (f.write(bytes) != bytes.size())
        return false;
    return f.commit();
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    const QStringList lines = readLines();
    const auto [begin, end] = sectionRange(lines, section);
    if (begin < 0)
        return def;
    for (int i = begin; i < end; ++i) {
        const QString trimmed = lines[i].trimmed();
        if (trimmed.isEmpty() || isComment(trimmed))
            continue;
        QString k, v;
        if (splitKeyLine(lines[i], &k, &v) && k.compare(key, Qt::CaseInsensitive) == 0)
            return v;
    }
    return def;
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
