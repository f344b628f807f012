/*
 * Works out where a patient's files live and moves them through their life: a working folder for a
 * new record, files/<id> once it has a number, and the program's trash after deletion. The paths
 * are derived from the main database's location and the patient number on each call, so nothing is
 * cached. It also turns a captured picture into the photo and separates the photo from the
 * documents. Where a folder cannot simply be renamed, its contents are moved or copied one by one
 * and the result tells whether the whole of it arrived.
 */
#include "patients/PatientFolder.h"

#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "data/DataModule.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QUuid>

#include <algorithm>

namespace qorv {

QString RaizFicherosPacientes(const TDM& dm)
{
    const QString db = dm.filePath(DatabaseKind::Main);
    // For a bare file name Qt gives "." as the path, which would mean the current directory of the
    // process, so that case uses the program folder. "C:/datos/main.db" gives "C:/datos".
    const QString dir = QFileInfo(db).path();
    if (db.isEmpty() || dir == QLatin1String("."))
        return programFolder();
    return QFileInfo(db).absolutePath();
}

QString RutaFicherosPaciente(const TDM& dm, int idPaciente)
{
    // Negative numbers fall into NEW as well, not only 0.
    const QString name = idPaciente > 0 ? QString::number(idPaciente) : QStringLiteral("NEW");
    return QDir(RaizFicherosPacientes(dm)).filePath(QStringLiteral("files/") + name);
}

QString FotoPaciente(const QString& folder)
{
    for (const char* name : {"FOTOPaciente.BMP", "FOTOPaciente.jpg"}) {
        const QString f = findFileNoCase(folder, QLatin1String(name));
        if (QFileInfo(f).isFile())
            return f;
    }
    return {};
}

bool CargarFotoEscalada(const QString& from, const QString& to)
{
    QImage img;
    if (!img.load(from) || img.isNull())
        return false;
    // A 640x480 picture gives 0.78125 and so 500x375. The null check above rules out a division by
    // zero.
    const double factor = 500.0 / std::max(img.width(), img.height());
    const QSize size(qRound(img.width() * factor), qRound(img.height() * factor));
    const QImage fitted = img.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImageWriter writer(to, "jpeg");
    return writer.write(fitted);
}

QString GuardarFotoCapturada(const QString& folder)
{
    const QString capture = findFileNoCase(folder, QStringLiteral("FOTOPaciente3.JPG"));
    const QString working = findFileNoCase(folder, QStringLiteral("FOTOPaciente2.JPG"));
    const QString photo = findFileNoCase(folder, QStringLiteral("FOTOPaciente.JPG"));
    QImage img;
    bool ok = img.load(capture) && !img.isNull();
    // The capture is first written at quality 20 and then read back from that working file, so the
    // final photo carries the stronger compression. A failure at any step skips the ones after it.
    if (ok) {
        QImageWriter writer(working, "jpeg");
        writer.setQuality(20);
        ok = writer.write(img) && CargarFotoEscalada(working, photo);
    }
    // Both are deleted on failure too, so a later capture does not start from an old picture.
    QFile::remove(working);
    QFile::remove(capture);
    return ok ? photo : QString();
}

QStringList DocumentosPaciente(const QString& folder)
{
    QStringList out;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        // The photo and its working copies are not documents.
        const QString base = QFileInfo(name).completeBaseName();
        // The whole base name must match, in any letter case: FotoPaciente2.png is hidden, but
        // FOTOPaciente4.jpg or FOTOPaciente.old.jpg is listed as a document.
        if (base.compare(QLatin1String("FOTOPaciente"), Qt::CaseInsensitive) == 0
            || base.compare(QLatin1String("FOTOPaciente2"), Qt::CaseInsensitive) == 0
            || base.compare(QLatin1String("FOTOPaciente3"), Qt::CaseInsensitive) == 0)
            continue;
        out << name;
    }
    return out;
}

QString CarpetaNuevaPropia(const TDM& dm)
{
    // Id128 gives 32 hexadecimal digits without braces or dashes, and the first 16 are kept. This
    // only builds the path; the caller creates the folder.
    const QString name = QStringLiteral("NEW_") + QUuid::createUuid().toString(QUuid::Id128).left(16).toUpper();
    return QDir(RaizFicherosPacientes(dm)).filePath(QStringLiteral("files/") + name);
}

bool MoverCarpetaNueva(const TDM& dm, int idPaciente, const QString& fromFolder)
{
    const QString from = fromFolder.isEmpty() ? RutaFicherosPaciente(dm, 0) : fromFolder;
    const QString to = RutaFicherosPaciente(dm, idPaciente);
    // A record that never had a working folder has nothing to move, which counts as success.
    if (!QFileInfo(from).isDir())
        return true;
    if (!QFileInfo::exists(to) && QDir().rename(from, to))
        return true;
    // The target exists (a folder left by a patient deleted by hand): move
    // the files one by one, never replacing one that is there.
    QDir().mkpath(to);
    bool all = true;
    for (const QString& name : QDir(from).entryList(QDir::Files | QDir::Hidden)) {
        const QString target = QDir(to).filePath(name);
        // A file whose name is taken, or that cannot be moved, stays in the source folder. It
        // makes the result false, and the source is then not removed.
        if (QFileInfo::exists(target) || !QFile::rename(QDir(from).filePath(name), target)) {
            LogWrite(QStringLiteral(": ERROR: files: no se ha podido mover ") + name);
            all = false;
        }
    }
    if (all)
        QDir(from).removeRecursively();
    return all;
}

QString CarpetaPapeleraPacientes()
{
    return QDir(programFolder()).filePath(QStringLiteral("PAPELERA"));
}

namespace {

// Copies the folder `from` into `to` (made anew), its subfolders too.
bool copyPatientFolderTree(const QString& from, const QString& to)
{
    // Stops at the first file or folder that fails and leaves what was copied so far in `to`. The
    // caller must not delete the source unless this returned true.
    if (!QDir().mkpath(to))
        return false;
    const QDir src(from);
    for (const QFileInfo& fi : src.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString target = QDir(to).filePath(fi.fileName());
        const bool ok = fi.isDir() ? copyPatientFolderTree(fi.absoluteFilePath(), target)
                                   : QFile::copy(fi.absoluteFilePath(), target);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

bool BorrarCarpetaPaciente(const TDM& dm, int idPaciente)
{
    // Without this, number 0 would resolve to files/NEW, and the folder of unsaved records would
    // go to the trash.
    if (idPaciente <= 0)
        return false;
    const QString folder = RutaFicherosPaciente(dm, idPaciente);
    if (!QFileInfo(folder).isDir())
        return true;
    // The patient's documents stay with the program's own files (and go
    // into its backups), readable by the pharmacy's account only, never
    // into a desktop trash shared with whatever else the account does.
    const QString trash = CarpetaPapeleraPacientes();
    if (!QDir().mkpath(trash)) {
        LogWrite(QStringLiteral(": ERROR: files: no se ha podido crear ") + trash);
        return false;
    }
    QFile::setPermissions(trash, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString name = QDir(trash).filePath(
        QString::number(idPaciente) + u'_' + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss")));
    QString target = name;
    // Two deletions of one number within the same second would share a name, so the second gets
    // ~1, as in 12_20240131-101500~1.
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = name + u'~' + QString::number(n);
    if (QDir().rename(folder, target))
        return true;
    // Another disk (the database on a network folder): copy, then remove.
    if (copyPatientFolderTree(folder, target) && QDir(folder).removeRecursively())
        return true;
    // Also reached when the copy succeeded but the original could not be removed completely; the
    // copy then stays in the trash.
    LogWrite(QStringLiteral(": ERROR: files: no se ha podido llevar a la papelera ") + folder);
    return false;
}

} // namespace qorv
