#include "loading/LoadFileWriter.h"

#include "base/Cp1252.h"
#include "loading/LoadFileSettings.h"

#include <QRegularExpression>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <filesystem>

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
