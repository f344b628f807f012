#pragma once
// Patient letters from word-processor templates, without a word processor:
// Word (.docx, .dotx, .dotm) and ODF (.odt, .ott) files are zip archives of
// XML parts, filled here directly. Placeholders ("@PACI_NAME@") are matched
// without regard to letter case across the runs of a paragraph and the
// values go in as text (escaped). Word templates get the placeholders, the
// signature block and the FORMTEXT fields by name and are saved as ".docx";
// ODF templates get the placeholders alone and are saved as ".odt". Macro
// parts never reach the letter. A binary Word 97 ".dot" is first converted
// to .docx by LibreOffice when it is installed.
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <map>

namespace qorv {

class TDM;

enum class MergeFormat { Word, Odf };

// The pharmacy's data the letters print.
struct MergePharmacy {
    QString ofNombre, ofDireccion, ofEmail, ofDNI, ofTelefono, ofTitular, oNIF, ofPob, offarmspd1, offarmspd2, officlop,
        ofCF;
    // From the program's preferences (empty texts while there are none).
    static MergePharmacy fromPreferences();
};

using MergePairs = QList<QPair<QString, QString>>;

// The placeholders and their values for a patient row (columns of
// Paciente), in the order they are replaced. Word gets the signature block
// as well and ofDNI as stored; ODF gets ofDNI in capitals. `now` fixes the
// date and the age.
MergePairs PlaceholdersCarta(const QVariantMap& paciente, const MergePharmacy& farmacia, MergeFormat format,
                             const QDateTime& now);
// The Word form fields (bookmark name -> value).
MergePairs CamposFormularioCarta(const QVariantMap& paciente, const MergePharmacy& farmacia, const QDateTime& now);

// Whole years of 365.25 days between the birth date (at 00:00) and `now`;
// empty without a birth date.
QString EdadCarta(const QVariant& fechaNacimiento, const QDateTime& now);

// --- The zip parts --------------------------------------------------------

// The entries of a zip archive in their order. False (error set) when the
// file is not a readable zip.
struct ZipEntry {
    QString name;
    QByteArray data;
};
bool LeerZip(const QString& path, QList<ZipEntry>& entries, QString* error = nullptr);
// Writes the entries in the order given; "mimetype" is stored uncompressed
// (ODF wants it so). False (error set) when it cannot be written.
bool EscribirZip(const QString& path, const QList<ZipEntry>& entries, QString* error = nullptr);

// Replaces the placeholders in one XML part (document.xml or content.xml)
// and, for Word, fills the FORMTEXT fields. False (error set) for XML that
// does not read.
bool RellenarXml(QByteArray& xml, MergeFormat format, const MergePairs& placeholders, const MergePairs& campos,
                 QString* error = nullptr);

// --- The merge ------------------------------------------------------------

// A name taken from data (a patient's name, a master table's template)
// made a plain file name: no folder parts, no characters a file system
// refuses, never "." or "..".
QString NombreFicheroSeguro(const QString& name);

// The letter's path in `folder`: prefix + name + extension, with "I" before
// the extension while a file of that name exists.
QString NombreCartaLibre(const QString& folder, const QString& prefix, const QString& nombre, const QString& ext);

struct MergeRequest {
    QString templatePath;
    QString outputFolder; // the patient's folder, or TEMP
    QString prefix; // the template's base name and "_"
    QVariantMap paciente; // the patient row
    MergePharmacy farmacia;
    QDateTime now = QDateTime::currentDateTime();
    // LibreOffice's program for binary ".dot" templates: the setting, else
    // "soffice" on the PATH; empty when none is installed.
    QString soffice;
    int sofficeTimeoutMs = 60000;
};

struct MergeResult {
    bool ok = false;
    QString path; // the letter written
    QString error; // what went wrong, for the user
};

// The LibreOffice program the merge uses (setting SOFFICE of [VERSION] in
// Qorv.ini, else soffice or libreoffice on the PATH), empty when none.
QString ProgramaSoffice();

// Fills the template into a new letter in the output folder. A template
// that is missing, unreadable, of no known format, or a binary ".dot"
// without LibreOffice gives the reason and writes nothing.
MergeResult GenerarCarta(const MergeRequest& request);

// The templates of a folder: names containing ".dot" or ".ott" (any case),
// sorted; none when the folder does not exist.
QStringList PlantillasCarta(const QString& folder);

} // namespace qorv
