#include "base/Language.h"
#include "base/LanguageRevision.h"
#include "base/LngWatcher.h"

#include "base/Log.h"

#include <QFile>
#include <QMutex>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

namespace qorv {
namespace {

QReadWriteLock g_listLock;
std::unique_ptr<TLenguaje> g_lenguaje;
// Bumped after every change of what Lng returns.
std::atomic<quint64> g_textsRevision{0};

bool lessNoCase(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

QString keyOf(const QString& line)
{
    return line.left(line.indexOf(QLatin1Char('=')));
}

QString valueOf(const QString& line)
{
    return line.mid(line.indexOf(QLatin1Char('=')) + 1);
}

// Decodes strictly: a byte sequence the encoding does not allow makes the
// whole text unreadable rather than quietly replaced.
std::optional<QString> decodeStrict(QStringDecoder::Encoding enc, QByteArrayView bytes)
{
    QStringDecoder decoder(enc, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // The UTF-16 decoder lets a lone surrogate through.
    if (decoder.hasError() || !QStringView(text).isValidUtf16())
        return std::nullopt;
    return text;
}

// The file's text. The program writes UTF-16LE with a byte-order mark, but
// an editor may have saved it as UTF-16 without one or as UTF-8: the
// byte-order mark decides, else where the zero bytes of ASCII text fall,
// else strict UTF-8. Anything else (Windows-1252 from an editor, binary
// damage) cannot be read.
std::optional<QString> decodeLanguageFile(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decodeStrict(QStringDecoder::Utf8, QByteArrayView(bytes).sliced(3));
    if (bytes.startsWith("\xFF\xFE"))
        return decodeStrict(QStringDecoder::Utf16LE, QByteArrayView(bytes).sliced(2));
    if (bytes.startsWith("\xFE\xFF"))
        return decodeStrict(QStringDecoder::Utf16BE, QByteArrayView(bytes).sliced(2));
    qsizetype zeroEven = 0;
    qsizetype zeroOdd = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) == '\0')
            ++(i % 2 ? zeroOdd : zeroEven);
    }
    if (zeroEven + zeroOdd == 0)
        return decodeStrict(QStringDecoder::Utf8, bytes);
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    // Keys are ASCII: in UTF-16LE their high bytes, the odd ones, are zero.
    return decodeStrict(zeroOdd >= zeroEven ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE, bytes);
}

} // namespace

// --- TLenguaje -------------------------------------------------------------

TLenguaje::TLenguaje(const QString& aFile)
    : m_file(aFile)
{
    load();
}

void TLenguaje::load()
{
    QFile f(m_file);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly)) {
        m_unreadable = true;
        LogWrite(QStringLiteral(": ERROR: No se puede leer el fichero de idiomas ") + m_file);
        return;
    }
    const QByteArray bytes = f.readAll();
    const std::optional<QString> text = decodeLanguageFile(bytes);
    if (!text) {
        // The pharmacy's own translations are in there: the file is kept as
        // it is and the built-in texts serve until it is mended.
        m_unreadable = true;
        LogWrite(QStringLiteral(": ERROR: Qorv.lng no es UTF-16 ni UTF-8; se conserva sin cambios y se usan los "
                                "textos por defecto: ")
                 + m_file);
        return;
    }
    QStringList lines;
    bool anyText = false;
    const QStringList raw = text->split(QLatin1Char('\n'));
    for (int i = 0; i < raw.size(); ++i) {
        QString line = raw.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        anyText = true;
        if (line.indexOf(QLatin1Char('=')) <= 0) {
            // No key: it could never be found, and writing it back would
            // only carry the damage along.
            LogWrite(QStringLiteral(": ERROR: Qorv.lng linea %1 ignorada: %2")
                         .arg(i + 1)
                         .arg(peerTextForLog(line.left(80))));
            continue;
        }
        lines << line;
    }
    if (anyText && lines.isEmpty()) {
        // Text, but not one entry in it: not a language file this program
        // can read, and not one to overwrite.
        m_unreadable = true;
        LogWrite(QStringLiteral(": ERROR: Qorv.lng sin ninguna entrada legible; se conserva sin cambios: ") + m_file);
        return;
    }
    setEntries(lines);
}

void TLenguaje::rebuildIndex()
{
    m_index.clear();
    for (int i = 0; i < m_lines.size(); ++i) {
        const QString key = keyOf(m_lines.at(i)).toCaseFolded();
        if (!m_index.contains(key))
            m_index.insert(key, i);
    }
}

QString TLenguaje::Str(const QString& aName) const
{
    QReadLocker lock(&m_lock);
    const auto it = m_index.constFind(aName.toCaseFolded());
    return it == m_index.cend() ? QString() : valueOf(m_lines.at(*it));
}

int TLenguaje::Idioma() const
{
    QReadLocker lock(&m_lock);
    return m_idioma;
}

void TLenguaje::setIdioma(int idioma)
{
    QWriteLocker lock(&m_lock);
    m_idioma = idioma;
    ++g_textsRevision;
}

QStringList TLenguaje::FicLenguaje() const
{
    QReadLocker lock(&m_lock);
    return m_lines;
}

QString TLenguaje::PFlngFile() const
{
    return m_file;
}

bool TLenguaje::hasExactKey(const QString& key) const
{
    QReadLocker lock(&m_lock);
    return std::any_of(m_lines.cbegin(), m_lines.cend(), [&key](const QString& line) { return keyOf(line) == key; });
}

void TLenguaje::addEntry(const QString& line)
{
    QWriteLocker lock(&m_lock);
    const auto at = std::upper_bound(m_lines.begin(), m_lines.end(), line, lessNoCase);
    m_lines.insert(at, line);
    rebuildIndex();
    ++g_textsRevision;
}

void TLenguaje::setEntries(const QStringList& lines)
{
    QWriteLocker lock(&m_lock);
    m_lines = lines;
    std::stable_sort(m_lines.begin(), m_lines.end(), lessNoCase);
    rebuildIndex();
    ++g_textsRevision;
}

bool TLenguaje::saveEntries() const
{
    if (m_unreadable) {
        LogWrite(QStringLiteral(": ERROR: Qorv.lng no se guarda: el fichero existente no se pudo leer: ") + m_file);
        return false;
    }
    QByteArray bytes("\xFF\xFE", 2);
    {
        QReadLocker lock(&m_lock);
        QStringEncoder encoder(QStringEncoder::Utf16LE);
        for (const QString& line : m_lines)
            bytes += encoder.encode(line + QStringLiteral("\r\n"));
    }
    QSaveFile f(m_file);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        LogWrite(QStringLiteral(": ERROR: No se puede guardar el fichero de idiomas ") + m_file);
        return false;
    }
    return true;
}

// --- Texts ---------------------------------------------------------------------

QString languageColumn(const QString& texts, int column)
{
    if (column < 0)
        return QString();
    return texts.section(QLatin1Char('|'), column, column);
}

QString textForLanguage(const QString& texts, int idioma)
{
    const QString own = languageColumn(texts, idioma);
    if (!own.isEmpty())
        return own;
    if (idioma == 5 || idioma == 6) {
        const QString english = languageColumn(texts, 3);
        if (!english.isEmpty())
            return english;
    }
    return languageColumn(texts, 0);
}

QStringList splitTranslationLines(const QString& text)
{
    // Every line is followed by its "#", so the last one ends the text
    // without starting another line.
    QStringList lines = text.split(QLatin1Char('#'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString joinTranslationLines(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines)
        text += line + QLatin1Char('#');
    return text;
}

// --- The one list of the run -------------------------------------------------

void CreateLenguaje(const QString& path)
{
    auto list = std::make_unique<TLenguaje>(path);
    QWriteLocker lock(&g_listLock);
    g_lenguaje = std::move(list);
    ++g_textsRevision;
}

TLenguaje* Lenguaje()
{
    QReadLocker lock(&g_listLock);
    return g_lenguaje.get();
}

namespace {
std::function<void(int)>& languageChangedHook()
{
    static std::function<void(int)> hook;
    return hook;
}
} // namespace

void setIdioma(int idioma)
{
    {
        QReadLocker lock(&g_listLock);
        if (g_lenguaje)
            g_lenguaje->setIdioma(idioma);
    }
    if (languageChangedHook())
        languageChangedHook()(idioma);
}

void setLanguageChangedHook(std::function<void(int idioma)> hook)
{
    languageChangedHook() = std::move(hook);
}

QLocale localeOfLanguage(int idioma)
{
    switch (idioma) {
    case 1:
        return QLocale(QLocale::Portuguese, QLocale::Portugal);
    case 2:
        return QLocale(QLocale::French, QLocale::France);
    case 3:
        return QLocale(QLocale::English, QLocale::UnitedKingdom);
    case 4:
        return QLocale(QLocale::Italian, QLocale::Italy);
    case 6:
        return QLocale(QLocale::Czech, QLocale::CzechRepublic);
    case 7:
        return QLocale(QLocale::Spanish, QLocale::Chile);
    case 8:
        return QLocale(QLocale::Spanish, QLocale::Colombia);
    case 9:
        return QLocale(QLocale::German, QLocale::Germany);
    default:
        return QLocale(QLocale::Spanish, QLocale::Spain);
    }
}

int Idioma()
{
    QReadLocker lock(&g_listLock);
    return g_lenguaje ? g_lenguaje->Idioma() : 0;
}

bool FormStringsCapture()
{
    QReadLocker lock(&g_listLock);
    return g_lenguaje && g_lenguaje->formStringsCapture();
}

quint64 languageTextsRevision()
{
    return g_textsRevision.load();
}

namespace {
std::atomic<LngWatcher> g_lngWatcher{nullptr};

QString lookUp(const QString& key, const QString& def)
{
    QReadLocker lock(&g_listLock);
    if (!g_lenguaje)
        return def;
    const QString text = textForLanguage(g_lenguaje->Str(key), g_lenguaje->Idioma());
    return text.isEmpty() ? def : text;
}
} // namespace

void setLngWatcher(LngWatcher watcher)
{
    g_lngWatcher = watcher;
}

namespace {
QMutex g_askedLock;
QHash<QString, QPair<QString, QString>> g_asked; // case-folded key -> key, Spanish default
} // namespace

QList<QPair<QString, QString>> askedMessageKeys()
{
    QMutexLocker lock(&g_askedLock);
    return g_asked.values();
}

QString Lng(const QString& key, const QString& def)
{
    if (FormStringsCapture()) {
        QMutexLocker lock(&g_askedLock);
        g_asked.insert(key.toCaseFolded(), {key, def});
    }
    QString text = lookUp(key, def);
    if (const LngWatcher watcher = g_lngWatcher.load())
        watcher(text);
    return text;
}

QString Lng(const char* key, const char* def)
{
    return Lng(QString::fromLatin1(key), QString::fromUtf8(def));
}

} // namespace qorv
