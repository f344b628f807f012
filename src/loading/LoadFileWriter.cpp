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

void LoadFileWriter::addRecord(const QString& tag, const QStringList& fields)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QString line = tag + QLatin1Char(';');
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString& field = fields.at(i);
        if (field.contains(QLatin1Char(';')))
            throw LoadFileError(QStringLiteral("%1 field %2 holds ';': %3").arg(tag).arg(i + 1).arg(field));
        if (field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r')))
            line += QString(field).replace(lineBreak, QStringLiteral("@"));
        else
            line += field;
        line += QLatin1Char(';');
    }
    m_lines.append(m_cipher ? EncriptarLineaCarga(line, *m_cipher, m_key) : line);
}

QByteArray LoadFileWriter::bytes() const
{
    QByteArray bytes;
    for (const QString& line : m_lines) {
        bytes += toCp1252(line);
        bytes += "\r\n";
    }
    return bytes;
}

void LoadFileWriter::save(const QString& path) const
{
    saveBytes(path, bytes());
}

void LoadFileWriter::saveBytes(const QString& path, const QByteArray& bytes, Durability durability)
{
    saveBytes(path, QList<QByteArray>{bytes}, durability);
}

namespace {

// One write of the whole: a write a piece goes through the file's buffer
// piece by piece, which costs more than joining them once.
bool writeWhole(QIODevice& file, const QList<QByteArray>& pieces)
{
    if (pieces.size() == 1)
        return file.write(pieces.first()) == pieces.first().size();
    qsizetype size = 0;
    for (const QByteArray& piece : pieces)
        size += piece.size();
    QByteArray whole;
    whole.reserve(size);
    for (const QByteArray& piece : pieces)
        whole += piece;
    return file.write(whole) == whole.size();
}

} // namespace

void LoadFileWriter::saveBytes(const QString& path, const QList<QByteArray>& pieces, Durability durability)
{
    if (durability == Durability::Unsynced) {
        const QFileInfo target(path);
        QTemporaryFile file(target.absoluteDir().filePath(target.fileName() + QStringLiteral(".XXXXXX")));
        if (!file.open() || !writeWhole(file, pieces) || !file.flush())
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
    if (!file.open(QIODevice::WriteOnly) || !writeWhole(file, pieces) || !file.commit())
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
