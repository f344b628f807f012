/*
 * Gives blister photos their folder, names and order on disk, and tells whether a label's code
 * belongs to the load on hand. Naming and listing share the same padded id and the same epoch, so
 * the names written are the names later recognised. The folder is worked out separately and passed
 * in by the caller. A code is split into patient and load number, looked up through a
 * PhotoLoadLookup and compared with the expected ids. DatabasePhotoLookup is also a
 * WebPatientFinder, so one object can serve both the split and the lookup.
 */
#include "validation/BlisterPhotos.h"

#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "rules/CodeClassification.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace qorv {

namespace {

const QDateTime& photoEpoch()
{
    // Moving this date would shift the seconds of new names against those already on disk, and
    // listings would no longer run oldest first.
    static const QDateTime epoch(QDate(2014, 1, 1), QTime(0, 0), Qt::LocalTime);
    return epoch;
}

QString paddedId(qint64 idRecarga)
{
    // Five is a minimum width: 42 gives "00042", while 123456 stays whole.
    return QStringLiteral("%1").arg(idRecarga, 5, 10, QLatin1Char('0'));
}

// The seconds of a photo file of load `idRecarga`, or nothing when the name
// is not one of its photos.
std::optional<qint64> secondsOfPhoto(const QString& fileName, qint64 idRecarga)
{
    // The underscore closes the id: without it load 12345 would also claim "123456_7.jpg".
    const QString prefix = paddedId(idRecarga) + u'_';
    if (!fileName.startsWith(prefix) || !fileName.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive))
        return std::nullopt;
    // The 4 is the length of ".jpg": "00042_100.jpg" has 13 characters, less 6 and 4 leaves the 3
    // of "100".
    const QString middle = fileName.mid(prefix.size(), fileName.size() - prefix.size() - 4);
    bool ok = false;
    const qint64 s = middle.toLongLong(&ok);
    // toLongLong would accept a leading plus, which the names written here do not have. A minus
    // passes, as times before 2014 give negative seconds.
    if (!ok || middle.isEmpty() || middle.startsWith(u'+'))
        return std::nullopt;
    return s;
}

} // namespace

QString blisterPhotoFolderFor(const QString& databaseFile)
{
    // Stored paths may carry Windows separators.
    QString path = databaseFile.trimmed();
    path.replace(u'\\', u'/');
    // -1 is a bare file name and 0 a file directly under the root. Both leave an empty folder, so
    // the position is kept to tell them apart below.
    const int slash = path.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : path.left(slash);
    // A database named beside the program, and no database at all, keep
    // their photos in the program folder (an empty folder part once meant
    // the root of the current drive).
    if (folder.isEmpty() && slash != 0)
        return QDir(programFolder()).filePath(QString::fromLatin1(kBlisterCapturesFolder));
    if (folder == QLatin1String("."))
        return QDir(programFolder()).filePath(QString::fromLatin1(kBlisterCapturesFolder));
    if (slash == 0)
        return u'/' + QString::fromLatin1(kBlisterCapturesFolder);
    return folder + u'/' + QString::fromLatin1(kBlisterCapturesFolder);
}

QString blisterPhotoFolder()
{
    QString database = databasePath(DatabaseKind::Main);
    if (database.isEmpty()) {
        // Not opened (yet): the file the data module would open. A link file
        // names the database it stands for; the photos go beside that one.
        const QString link = findFileNoCase(programFolder(), linkFileName(DatabaseKind::Main));
        // An existing link file settles the matter: the setting is read only when there is none.
        if (QFileInfo::exists(link))
            database = readLinkFile(link);
        else
            database = inikeys::DatabaseFile.read();
    }
    return blisterPhotoFolderFor(database);
}

qint64 blisterPhotoSeconds(const QDateTime& local)
{
    // Whole seconds, the fraction dropped toward zero.
    const qint64 ms = photoEpoch().msecsTo(local.toLocalTime());
    // Integer division cuts toward zero: 1999 ms gives 1, and -1500 ms gives -1, not -2.
    return ms / 1000;
}

QString blisterPhotoName(qint64 idRecarga, const QDateTime& local)
{
    return paddedId(idRecarga) + u'_' + QString::number(blisterPhotoSeconds(local)) + QStringLiteral(".jpg");
}

QString newBlisterPhotoPath(const QString& folder, qint64 idRecarga, const QDateTime& local)
{
    const QDir dir(folder);
    qint64 seconds = blisterPhotoSeconds(local);
    QString path;
    // With seconds 100 and 101 taken, the path for 102 is returned. The path is not reserved: a
    // second call gives the same one until the file exists.
    do {
        path = dir.filePath(paddedId(idRecarga) + u'_' + QString::number(seconds) + QStringLiteral(".jpg"));
        ++seconds;
    } while (QFileInfo::exists(path));
    return path;
}

QStringList blisterPhotosOfLoad(const QString& folder, qint64 idRecarga)
{
    std::vector<std::pair<qint64, QString>> found;
    const QDir dir(folder);
    // The pattern is only a first sieve; secondsOfPhoto then drops names whose middle is not a
    // number or whose ending is not .jpg.
    const QStringList names = dir.entryList({paddedId(idRecarga) + QStringLiteral("_*")}, QDir::Files | QDir::Readable,
                                            QDir::Name);
    for (const QString& name : names)
        if (const auto s = secondsOfPhoto(name, idRecarga))
            found.emplace_back(*s, dir.filePath(name));
    // Pairs sort by the number first. Sorted as text, "00042_1000.jpg" would come before
    // "00042_99.jpg".
    std::sort(found.begin(), found.end());
    QStringList paths;
    for (const auto& f : found)
        paths << f.second;
    return paths;
}

// --- codes --------------------------------------------------------------------------------------

BlisterPhotoCode splitBlisterPhotoCode(const QString& code, const WebPatientFinder* finder)
{
    BlisterPhotoCode parts;
    switch (TipoCodigoLeido(code)) {
    case codigoleido::Ean8:
        // "12340569" gives patient "1234" and load "056"; the last digit, the EAN-8 check digit,
        // is left out.
        parts.paciente = code.mid(0, 4);
        parts.refRecarga = code.mid(4, 3);
        break;
    case codigoleido::Gs1:
        // Only a blister code text names a patient; a GS1 pack code gives
        // empty parts here.
        parts.paciente = IdPacienteDeCodigo(code, finder);
        parts.refRecarga = SegundaParteDeCodigo(code);
        break;
    default:
        // The patient stays empty, so checkBlisterPhotoCode stops before any lookup.
        parts.refRecarga = code;
        break;
    }
    return parts;
}

DatabasePhotoLookup::DatabasePhotoLookup(QSqlDatabase db)
    : m_db(std::move(db))
{
}

std::optional<FoundLoad> DatabasePhotoLookup::findLoad(const QString& paciente, const QString& refRecarga)
{
    bool okP = false, okR = false;
    // Both parts are compared as numbers, so the "056" of an EAN-8 code finds load number 56.
    const qint64 p = paciente.trimmed().toLongLong(&okP);
    const qint64 r = refRecarga.trimmed().toLongLong(&okR);
    if (!okP || !okR || !m_db.isOpen())
        return std::nullopt;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT idRecarga, idPaciente FROM Recarga WHERE idPaciente = :p AND refRecarga = :r "
                             "ORDER BY idRecarga LIMIT 1"));
    q.bindValue(QStringLiteral(":p"), p);
    q.bindValue(QStringLiteral(":r"), r);
    if (!q.exec()) {
        // A failed query is logged and then looks to the caller just like a load that was not
        // found.
        LogWrite(QStringLiteral(": ERROR: ") + q.lastError().text());
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    return FoundLoad{q.value(0).toLongLong(), q.value(1).toInt()};
}

std::optional<int> DatabasePhotoLookup::pacienteDeIdWeb(const QString& idWeb) const
{
    // A blank identifier must stop here: the query would match it to the first patient whose own
    // identifier is blank.
    if (idWeb.trimmed().isEmpty() || !m_db.isOpen())
        return std::nullopt;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT idPaciente FROM Paciente WHERE TRIM(IDWEBPaci) = :w ORDER BY idPaciente LIMIT 1"));
    q.bindValue(QStringLiteral(":w"), idWeb.trimmed());
    if (!q.exec()) {
        LogWrite(QStringLiteral(": ERROR: ") + q.lastError().text());
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    return q.value(0).toInt();
}

PhotoCodeCheck checkBlisterPhotoCode(const QString& code, int idPaciente, qint64 idRecarga, PhotoLoadLookup& lookup,
                                     const WebPatientFinder* finder)
{
    PhotoCodeCheck check;
    const BlisterPhotoCode parts = splitBlisterPhotoCode(code.trimmed(), finder);
    if (parts.paciente.isEmpty() || parts.refRecarga.isEmpty())
        return check;
    check.found = lookup.findLoad(parts.paciente, parts.refRecarga);
    // found stays filled even when it is another load, so the caller can tell a wrong blister from
    // a code that names none.
    check.expected = check.found && check.found->idPaciente == idPaciente && check.found->idRecarga == idRecarga;
    return check;
}

} // namespace qorv
