#pragma once
// The category master table (TabMaestras rows of table code 0): a category
// read, checked and stored by the editor; its time bands; the import of the
// pharmacists' association's category file; and the files a category names
// (its logo and its consent templates), fetched from the update server.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qorv {

struct CategoryRecord {
    int codtab = 0;
    int codigo = 0;
    QString descripcion;
    int tipo = 0; // 0 "Agrupación", 1 "Resiplus", 2 "Web"
    QString direccion, telefono, email, medico, franjas, nif;
    int trataEsp = 0; // 1: special treatment group
    int gruFac = 0; // 1: billing group
    QString consenPaci, consenResp, logoName, nombre;
};

// The bands an empty `franjas` stands for.
QString defaultCategoryBands();

std::optional<CategoryRecord> loadCategory(QSqlDatabase db, int codtab, int codigo);
// The checks of "ACEPTAR", in order; the message and the field to focus
// ("codigo", "descripcion", "direccion", "telefono", "email"), or nothing.
struct CategoryProblem {
    QString message;
    QString field;
};
std::optional<CategoryProblem> validateCategory(QSqlDatabase db, const CategoryRecord& r, bool isNew);
// Stores the row (appended when new). An edit writes only the columns that
// differ from `read`, the category as the editor showed it when opened (a
// value shown the same way counts as unchanged; without `read`, what
// differs from the stored row), inside one transaction: a category another
// workstation changed in one of those columns, or removed, is not written
// (and never created again). Throws DatabaseError.
enum class CategorySaveOutcome { Saved, ChangedElsewhere, Deleted };
CategorySaveOutcome saveCategory(QSqlDatabase db, const CategoryRecord& r, bool isNew,
                                 const std::optional<CategoryRecord>& read = std::nullopt);
// What the editor says when a save was refused.
QString categorySaveRefusal(CategorySaveOutcome outcome);

// A band typed on the band page: an hour text clears both times; else both
// times must be valid "hh:mm" ("  :  " counts as empty). `focus` names the
// input to focus after a refusal ("ini", "fin"); nothing entered is refused
// without a message.
struct BandInput {
    QString literal, ini, fin;
};
struct BandCheck {
    bool accepted = false;
    QString message;
    QString focus;
    BandInput value; // as stored: literal in upper case, or the two times
};
BandCheck checkBandInput(const BandInput& input);

// --- The association's category file -----------------------------------------

inline constexpr char kCategoryFileName[] = "COFGU_Exp_categorias.txt";

// Lines of a text file: UTF-8 or UTF-16 after a byte-order mark, else the
// Windows ANSI code page.
QStringList readCategoryFileLines(const QString& path);
// One line as a row: 16 fields separated by ";" (missing trailing fields
// empty, text after a sixteenth ";" dropped), "$" in the address a line
// break. Nothing, with *error, when a number field does not read, the
// table code is not 0, or the time bands are not ones the editor accepts
// (each record start-end-text-band and "|": two valid times or an hour
// text, band 1 to 4).
std::optional<CategoryRecord> categoryOfLine(const QString& line, QString* error);
// Imports every line in one transaction: each row with its code is
// replaced, a new code appended, rows not in the file untouched. A
// malformed line refuses the whole file; the error names it. Returns the
// rows written, or nothing with *error and the table as it was.
std::optional<int> importCategoryLines(QSqlDatabase db, const QStringList& lines, QString* error);

// --- Files a category names ------------------------------------------------------

// The folder the files a category names are fetched into, of their own:
// whatever a category row names, no file of the program can be replaced.
QString categoryFilesFolder();
// Fetches a file published on the update server into the category files'
// folder, under the updater's rule (https with the certificate checked, or
// the checksum the server's update.ini lists); tests hand in their own. A
// failed fetch leaves nothing behind and the local copy in use.
using CategoryFileFetch = std::function<bool(const QString& name)>;
CategoryFileFetch updateServerFetch();

// A file name of a category row is a bare name: no folder, no "..".
bool isBareFileName(const QString& name);
// The name of a file the program keeps beside it (databases, settings,
// executables, the updater's files, logs, the language file), letter case
// aside: never fetched for a category.
bool isProgramFileName(const QString& name);
// The full path of the category's logo: named as a picture (.bmp, .jpg,
// .jpeg, .png, .gif) and a picture by its content; empty when the row names
// none, another kind, or it is neither here nor on the server.
QString CategoriaLogo(QSqlDatabase db, int codigo, const CategoryFileFetch& fetch);
// A word-processor document or template by its name (.doc, .docx, .dot,
// .dotx, .odt, .ott, .rtf, .pdf): what the desktop may open and the letter
// merge may read; never a file the desktop would run, nor a macro template.
bool isOfficeDocumentName(const QString& path);
// The consent template of kind 1 (patient) or 2 (person responsible for the
// medication), an office document; empty otherwise.
QString CategoriaConsentimiento(QSqlDatabase db, int kind, int codigo, const CategoryFileFetch& fetch);

// The signature is captured on screen: there is always a device.
bool HayDispositivoFirma();

} // namespace qorv
