#pragma once
// Loading the medication file (medications and their pack codes) and the
// national barcode files (Spain, the United Kingdom, the U.S.A.) into the
// catalogue. A load is one transaction: a load that stops (unreadable file,
// a code or price that is not a number, a row that cannot be stored where
// the load must stop) leaves every table as it was, and the error names the
// file and the line. Lines the load drops while going on are counted and
// reported.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

namespace qorv {

// What the load dialog and the start-up load: -1 the medication file, 0, 3
// and 9 the barcode file of Spain, the United Kingdom and the U.S.A.
inline constexpr int kFicheroMedicamentos = -1;

struct MedicationFileOptions {
    // An "M" line whose medication already holds the same name,
    // description, price, units and blisterable flag is not written.
    bool skipUnchanged = false;
    // "M" lines leave NIdMedicamento as stored (otherwise they empty it).
    bool keepNIdMedicamento = false;
};

struct CatalogueLoadReport {
    enum class Outcome {
        Loaded, // read to its end and committed
        FileMissing, // no such file: nothing was done
        Failed, // stopped: nothing was written, `error` says why
        NothingToLoad, // a country without a barcode table
    };
    Outcome outcome = Outcome::NothingToLoad;
    QString error; // "<file>, line <n>: <reason>" (or the file's own failure)
    int lines = 0; // lines in the file
    int added = 0; // medications added
    int updated = 0; // medications changed
    int unchanged = 0; // "M" lines skipped as unchanged
    int gtinsAdded = 0;
    int gtinsPresent = 0; // "G" lines whose pair was there already
    int ignored = 0; // lines of no known kind
    int barcodeRows = 0; // rows of a barcode table
    QStringList dropped; // "line <n>: <reason>" for each "M" line not stored

    bool ok() const { return outcome == Outcome::Loaded; }
    // One translated line for the user and the log.
    QString summary() const;
};

// Called after each line (lines done, lines in the file): the dialog
// advances its bar and lets the window paint.
using CatalogueLoadProgress = std::function<void(int done, int total)>;

// The text lines of a file: a byte-order mark chooses UTF-8 or UTF-16,
// otherwise Windows-1252. Lines end in CR LF, LF or CR; a final line end
// makes no empty last line. False with `error` set when it cannot be read.
bool ReadCatalogueLines(const QString& file, QStringList& lines, QString* error);

CatalogueLoadReport LoadMedicationFile(QSqlDatabase db, const QString& file, const MedicationFileOptions& options = {},
                                       const CatalogueLoadProgress& progress = {});
// Replaces the whole barcode table of the country with the file's lines.
CatalogueLoadReport LoadBarcodeFile(QSqlDatabase db, int country, const QString& file,
                                    const CatalogueLoadProgress& progress = {});
// The load of a country as the load dialog runs it (-1: the medication
// file); any other country loads nothing.
CatalogueLoadReport LoadCatalogueFile(QSqlDatabase db, int country, const QString& file,
                                      const CatalogueLoadProgress& progress = {});

// The data module's medication file load: unchanged lines skipped and
// NIdMedicamento kept. False when the file does not exist or the load
// stopped.
bool CargaMedicametosFromFile(const QString& afile);
// The short form-and-colour text of a medication ("COM REDONDA BLANCA"),
// empty when it is not in the catalogue.
QString Get_medi_descripcion(int idmedicamento);

} // namespace qorv
