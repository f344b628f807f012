/*
 * Changes what a patient's folder holds: it fits and stores a chosen photo, deletes the photo,
 * copies documents in, deletes them, and prepares the merge of letters. The photo and document
 * functions work on a plain folder path and know nothing of the patient, so a caller that needs
 * the patient checked passes them as the `write` of EscribirEnCarpetaPaciente, which runs them
 * while its transaction is open. Failures come back as false, an empty path or a result value,
 * with the reason in `error` where the function has one. The consent letter first finds its
 * template and then takes the same path as a letter from a chosen template.
 */
#include "patients/PatientDocuments.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/PatientRemoved.h"
#include "patients/PatientFolder.h"
#include "rules/SharedUtils.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

namespace qorv {

namespace {

// The existing file of that name in any letter case, else the name as given.
QString nameInFolder(const QString& folder, const QString& name)
{
    // Compared by hand because on a disk that tells letter case apart FOTOPACIENTE.JPG and
    // FOTOPaciente.jpg are two files: writing under the name already there replaces that file
    // instead of adding a second one.
    for (const QString& n : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return QDir(folder).filePath(n);
    return QDir(folder).filePath(name);
}

// Tests how the name begins, not the whole of it: fotopaciente2.png is refused as well, so a
// document cannot take the name of one of the photo's working copies, which DocumentosPaciente
// leaves out of its list.
bool isPhotoName(const QString& name)
{
    const QString base = QFileInfo(name).completeBaseName();
    return base.startsWith(QLatin1String("FOTOPaciente"), Qt::CaseInsensitive);
}

} // namespace

bool EscribirEnCarpetaPaciente(TDM& dm, int idPaciente, const std::function<bool()>& write, QString* error)
{
    if (idPaciente <= 0)
        return write();
    QSqlDatabase db = dm.mainDb();
    // An exception thrown by `write` ends here too, as false with its text in `error`. With no
    // patient number, the call above lets it through to the caller.
    try {
        Transaction t(db);
        if (PacienteEliminado(db, idPaciente)) {
            if (error)
                *error = TextoPacienteEliminado(idPaciente);
            return false;
        }
        const bool written = write();
        // Commits even when `write` answered false: the transaction is there to guard the
        // patient's row while the file is written, and the answer of `write` is passed on as it
        // is.
        t.commit();
        return written;
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        LogWrite(QStringLiteral(": ERROR: FICHEROS PACIENTE: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

QString GuardarFotoElegida(const QString& folder, const QString& source, QString* error)
{
    // The picture is loaded before the folder is made, so a file that is no picture leaves the
    // disk as it was.
    QImage img;
    if (!CargarImagenFichero(source, img) || img.isNull()) {
        if (error)
            *error = Lng(QStringLiteral("ERR_FOTO_NO_VALIDA"), QStringLiteral("NO SE PUEDE CARGAR LA IMAGEN %1"))
                         .arg(QFileInfo(source).fileName());
        return {};
    }
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = folder;
        return {};
    }
    // Both sides take the same factor, so IgnoreAspectRatio below distorts nothing: 2000x1000
    // gives 0.25 and 500x250, while 250x100 gives 2 and 500x200. The isNull check above keeps the
    // divisor from being zero.
    const double factor = 500.0 / std::max(img.width(), img.height());
    const QImage fitted = img.scaled(QSize(qRound(img.width() * factor), qRound(img.height() * factor)),
                                     Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QString target = nameInFolder(folder, QStringLiteral("FOTOPaciente.jpg"));
    // Written whole or not at all: a half-written photo would print on labels.
    QSaveFile out(target);
    // The commit is reached only after a complete write. When any of the three fails, QSaveFile
    // leaves the photo that was there untouched.
    if (!out.open(QIODevice::WriteOnly) || !QImageWriter(&out, "jpeg").write(fitted) || !out.commit()) {
        if (error)
            *error = Lng(QStringLiteral("ERR_FOTO_NO_GUARDADA"), QStringLiteral("NO SE HA PODIDO GUARDAR LA FOTO: %1"))
                         .arg(target);
        return {};
    }
    // The readers try the bitmap first: an old one would hide the new photo.
    const QString bmp = nameInFolder(folder, QStringLiteral("FOTOPaciente.BMP"));
    // Done after the commit, so when the JPEG could not be written the old bitmap is still there
    // as the photo.
    if (QFileInfo(bmp).isFile() && !QFile::remove(bmp))
        LogWrite(QStringLiteral(": ERROR: FOTO: no se ha podido borrar ") + bmp);
    return target;
}

bool BorrarFotoPaciente(const QString& folder)
{
    for (const char* n : {"FOTOPaciente.BMP", "FOTOPaciente.jpg"}) {
        const QString f = nameInFolder(folder, QLatin1String(n));
        if (QFileInfo(f).isFile())
            QFile::remove(f);
    }
    // The results of the removals are not looked at one by one: searching the folder again catches
    // a file that could not be deleted and counts one that was never there as success.
    return FotoPaciente(folder).isEmpty();
}

InsertarDocumentoResultado InsertarDocumento(const QString& folder, const QString& source, bool reemplazar,
                                             QString* error)
{
    const QString name = QFileInfo(source).fileName();
    if (isPhotoName(name)) {
        if (error)
            *error = Lng(QStringLiteral("ERR_DOCUMENTO_NOMBRE_FOTO"),
                         QStringLiteral("UN DOCUMENTO NO PUEDE LLAMARSE COMO LA FOTO DEL PACIENTE: %1"))
                         .arg(name);
        return InsertarDocumentoResultado::NombreDeFoto;
    }
    const QString target = nameInFolder(folder, name);
    // Answered before anything is written, so the caller can ask the user and call again with
    // `reemplazar` true.
    if (QFileInfo::exists(target) && !reemplazar)
        return InsertarDocumentoResultado::YaExiste;
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = folder;
        return InsertarDocumentoResultado::Error;
    }
    // Copied beside it first, so a failed copy leaves the old document.
    const QString temp = target + QStringLiteral(".part");
    // QFile::copy does not overwrite, so a .part file left by an interrupted copy would make this
    // one fail.
    QFile::remove(temp);
    if (!QFile::copy(source, temp)) {
        if (error)
            *error = Lng(QStringLiteral("ERR_DOCUMENTO_NO_COPIADO"),
                         QStringLiteral("NO SE HA PODIDO COPIAR EL DOCUMENTO %1"))
                         .arg(name);
        return InsertarDocumentoResultado::Error;
    }
    if (QFileInfo::exists(target))
        QFile::remove(target);
    if (!QFile::rename(temp, target)) {
        QFile::remove(temp);
        if (error)
            *error = Lng(QStringLiteral("ERR_DOCUMENTO_NO_COPIADO"),
                         QStringLiteral("NO SE HA PODIDO COPIAR EL DOCUMENTO %1"))
                         .arg(name);
        return InsertarDocumentoResultado::Error;
    }
    return InsertarDocumentoResultado::Copiado;
}

bool BorrarDocumento(const QString& folder, const QString& name)
{
    // Separators and the dot names are refused so that the path joined below stays inside the
    // folder.
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name == QLatin1String("..")
        || name == QLatin1String("."))
        return false;
    return QFile::remove(QDir(folder).filePath(name));
}

MergeResult CartaPaciente(TDM& dm, int idPaciente, const QString& plantilla, const QString& carpetaPaciente,
                          bool guardarEnCarpeta)
{
    MergeRequest r;
    r.templatePath = plantilla;
    // Only the last extension is cut off: a template Carta.v2.docx hands "Carta.v2" to
    // NombreFicheroSeguro, and the underscore is added after it.
    r.prefix = NombreFicheroSeguro(QFileInfo(plantilla).completeBaseName()) + u'_';
    const auto rows = dm.rows(QStringLiteral("SELECT ") + tableColumns(dm.mainDb(), QStringLiteral("Paciente"))
                                  + QStringLiteral(" FROM Paciente WHERE idPaciente = :p"),
                              {{QStringLiteral("p"), idPaciente}});
    // A patient without a row is no error here: the request keeps its empty patient data and the
    // letter is still generated.
    if (!rows.empty())
        r.paciente = rows.front();
    r.farmacia = MergePharmacy::fromPreferences();
    r.outputFolder = guardarEnCarpeta ? carpetaPaciente : QDir(programFolder()).filePath(QStringLiteral("TEMP"));
    r.soffice = ProgramaSoffice();
    return GenerarCarta(r);
}

MergeResult CartasConsentimiento(TDM& dm, int tipo, int codAgruEsp, int idPaciente, const QString& carpeta,
                                 const CategoryFileFetch& fetch)
{
    // The workshop mode traces the steps of the association's letters.
    const bool traza = EsModoTodo();
    const auto paso = [traza](const char* what) {
        if (traza)
            LogWrite(QStringLiteral(": COFGU: %1)").arg(QLatin1String(what)));
    };
    paso("Ver si librerias instaladas");
    paso("Ver si es posible firmar");
    paso("Descargar documentos");
    const QString plantilla = CategoriaConsentimiento(dm.mainDb(), tipo, codAgruEsp, fetch);
    // Without a template the call ends before the patient is read, and the reason travels in the
    // result's `error`.
    if (plantilla.isEmpty()) {
        MergeResult r;
        r.error = Lng(QStringLiteral("ERR_PLANT_CONSEN_INEXIATENTE"),
                      QStringLiteral("LA PLANTILLA PARA CARTA DE CONSENTIMIENTO, NO ENCONTRADA"));
        return r;
    }
    paso("Imprimir documentos");
    return CartaPaciente(dm, idPaciente, plantilla, carpeta, true);
}

} // namespace qorv
