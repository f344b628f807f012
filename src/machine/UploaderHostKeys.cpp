/*
 * Remembers one SSH key fingerprint per host and port in a text file, one "[host]:port
 * fingerprint" line each, and judges later fingerprints against it. Nothing is cached: stored and
 * check read the file on each call, so a line removed by hand counts at the next check.
 */
#include "machine/UploaderHostKeys.h"

#include "base/Log.h"
#include "base/ProgramFolder.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace qorv {

namespace {

// Trimmed and in lower case, so " MAQ " and "maq" on port 22 share the entry "[maq]:22".
QString hostId(const QString& host, int port)
{
    return QStringLiteral("[%1]:%2").arg(host.trimmed().toLower()).arg(port);
}

QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

UploaderHostKeys::UploaderHostKeys(QString path)
    : m_path(path.isEmpty() ? programFile(QStringLiteral("machine_known_hosts")) : std::move(path))
{
}

QString UploaderHostKeys::stored(const QString& host, int port) const
{
    const QString id = hostId(host, port);
    for (const QString& raw : readLines(m_path)) {
        const QString line = raw.trimmed();
        // The space ends the port: without it "[maq]:22" would also match a line for "[maq]:2222".
        // The rest of the line is the fingerprint, which may hold spaces itself.
        if (line.startsWith(id + QLatin1Char(' ')))
            return line.mid(id.size() + 1).trimmed();
    }
    return {};
}

UploaderHostKeys::Verdict UploaderHostKeys::check(const QString& host, int port, const QString& fingerprint)
{
    const QString known = stored(host, port);
    if (!known.isEmpty()) {
        if (known == fingerprint.trimmed())
            return Verdict::Known;
        LogWrite(QStringLiteral(": F_ERROR: machine SSH key changed for ") + hostId(host, port)
                 + QStringLiteral(": stored ") + known + QStringLiteral(", shown ") + fingerprint
                 + QStringLiteral(" - connection refused"));
        return Verdict::Mismatch;
    }
    QStringList lines = readLines(m_path);
    lines << hostId(host, port) + QLatin1Char(' ') + fingerprint.trimmed();
    // QSaveFile replaces the old file only at commit, so a failed write leaves the stored keys as
    // they were.
    QSaveFile out(m_path);
    if (!out.open(QIODevice::WriteOnly) || out.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) < 0
        || !out.commit()) {
        LogWrite(QStringLiteral(": F_ERROR: machine SSH key could not be stored in ") + m_path);
        return Verdict::StoreFailed;
    }
    LogWrite(QStringLiteral(": MAQ: first contact, SSH key stored for ") + hostId(host, port) + QLatin1Char(' ')
             + fingerprint);
    return Verdict::FirstContact;
}

} // namespace qorv
