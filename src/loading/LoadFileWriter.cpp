#include "loading/LoadFileWriter.h"

#include "base/Cp1252.h"
#include "loading/LoadFileSettings.h"

#include <QRegularExpression>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace qorv {

LoadFileWriter::LoadFileWriter(LoadFileLineCipher& cipher, QString key)
    : m_cipher(&cipher), m_key(std::move(key))
{
}

namespace {

template <typename Fields>
QString recordLine(QStringView tag, const Fields& fields)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    qsizetype size = tag.size() + 1;
    for (const auto& field : fields)
        size += field.size() + 1;
    QString line;
    line.reserve(size);
    line += tag;
    line += QLatin1Char(';');
    qsizetype position = 0;
    for (const auto& field : fields) {
        ++position;
        // One look at each character: ';' and the line breaks are all
        // below '<'.
        bool breaks = false;
        for (const QChar c : field) {
            if (c.unicode() > u';')
                continue;
            if (c == QLatin1Char(';'))
                throw LoadFileError(QStringLiteral("%1 field %2 holds ';': %3").arg(tag).arg(position).arg(field));
            breaks = breaks || c == QLatin1Char('\n') || c == QLatin1Char('\r');
        }
        if (breaks)
            line += field.toString().replace(lineBreak, QStringLiteral("@"));
        else
            line += field;
        line += QLatin1Char(';');
    }
    return line;
}

} // namespace

void LoadFileWriter::addRecord(const QString& tag, const QStringList& fields)
{
    const QList<QStringView> views(fields.cbegin(), fields.cend());
    const QString line = recordLine(tag, views);
    m_lines.append(m_cipher ? EncriptarLineaCarga(line, *m_cipher, m_key) : line);
}

void LoadFileWriter::addRecordViews(QStringView tag, std::initializer_list<QStringView> fields)
{
    const QString line = recordLine(tag, fields);
    m_lines.append(m_cipher ? EncriptarLineaCarga(line, *m_cipher, m_key) : line);
}

QByteArray LoadFileWriter::bytes() const
{
    // The lines joined and encoded at once: a load file holds thousands.
    qsizetype size = 0;
    for (const QString& line : m_lines)
        size += line.size() + 2;
    QString all;
    all.reserve(size);
    for (const QString& line : m_lines) {
        all += line;
        all += QLatin1String("\r\n");
    }
    return toCp1252(all);
}

void LoadFileWriter::save(const QString& path) const
{
    saveBytes(path, bytes());
}

void LoadFileWriter::saveBytes(const QString& path, const QByteArray& bytes, Durability durability)
{
    if (durability == Durability::Unsynced) {
        const QFileInfo target(path);
        QTemporaryFile file(target.absoluteDir().filePath(target.fileName() + QStringLiteral(".XXXXXX")));
        if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
            throw LoadFileError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        file.close();
        std::error_code error;
        std::filesystem::rename(file.fileName().toStdString(), target.absoluteFilePath().toStdString(), error);
        if (error)
            throw LoadFileError(QStringLiteral("cannot write %1: %2").arg(path, QString::fromStdString(error.message())));
        file.setAutoRemove(false); // it is the file now
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw LoadFileError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

namespace {

// Waits until what was written to `fd` is on the disk.
bool loadFileSynced(int fd)
{
    return ::fsync(fd) == 0;
}

// A file just created is only there after a crash once its folder is synced.
void loadFileSyncFolder(const QString& path)
{
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        loadFileSynced(dir);
        ::close(dir);
    }
}

} // namespace

qint64 LoadFileWriter::appendBytes(const QString& path, const QByteArray& bytes)
{
    const bool existed = QFileInfo::exists(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        throw LoadFileError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    const qint64 before = file.size();
    const bool written = file.seek(before) && file.write(bytes) == bytes.size() && file.flush()
        && loadFileSynced(file.handle());
    if (!written) {
        const QString why = file.errorString();
        file.resize(before);
        loadFileSynced(file.handle());
        if (!existed)
            file.remove();
        throw LoadFileError(QStringLiteral("cannot write %1: %2").arg(path, why));
    }
    file.close();
    if (!existed)
        loadFileSyncFolder(path);
    return before;
}

void LoadFileWriter::cutBack(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.resize(size) || !loadFileSynced(file.handle()))
        throw LoadFileError(QStringLiteral("cannot cut %1 back: %2").arg(path, file.errorString()));
}

QString EncriptarLineaCarga(const QString& line, LoadFileLineCipher& cipher, const QString& key)
{
    QString out = cipher.encrypt(line, key);
    if (out.isEmpty())
        out = cipher.encrypt(line, key);
    if (out.isEmpty())
        throw LoadFileError(QStringLiteral("a load-file line could not be enciphered"));
    return out;
}

} // namespace qorv
