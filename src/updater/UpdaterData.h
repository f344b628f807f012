#pragma once
// The updater's data module (TDMU): its own connection to the pharmacy's
// main database, and the catalogue imports that run on it. Every import is
// one transaction: a failure leaves the catalogue as it was.
#include "base/db/Schema.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace qorv {

// An import that failed: a line or field that does not read, a database
// error. Nothing of the import was kept.
class UpdateError : public std::runtime_error {
public:
    explicit UpdateError(const QString& text);
    QString text() const { return QString::fromUtf8(what()); }
};

// Progress of an import, called once per line (position, total) so that the
// caller can move a bar and keep its window responsive.
using ImportProgress = std::function<void(int position, int total)>;

// The database files as the updater finds them: a link file beside the
// updater (data.udl, dataH.udl), else BDfile of Qorv.ini (with "data.dat"
// replaced by "dataH.dat" for the history database), else the file beside
// the updater. A relative path is taken from the updater's folder.
QString updaterDatabasePath(DatabaseKind kind);

class TDMU {
public:
    TDMU();
    ~TDMU();
    TDMU(const TDMU&) = delete;
    TDMU& operator=(const TDMU&) = delete;

    // Closes and opens the connection to the main database; false (with
    // `error`) when the file is missing or is not a database.
    bool open(QString* error = nullptr);
    void close();
    bool isOpen() const;
    QSqlDatabase db() const;

    // Logs ": ERROR:" with the message and hands it to the handler that the
    // updater's window installs (nothing is shown without one).
    void AppException(const QString& message);
    void setExceptionHandler(std::function<void(const QString&)> handler) { m_exceptionHandler = std::move(handler); }

    // Imports a medication catalogue file (see MedicationFile.h) with the
    // manufacturer presentation data waiting beside the updater; answers the
    // number of medication rows written, 0 when the file does not exist.
    // Throws UpdateError; then nothing was changed and the presentation
    // files are still there.
    int MedicamentosUpdateFromFileBotPlus(const QString& file, const ImportProgress& progress = {});

    // Replaces the product-code table of `country` ("0" ES_Barcode, "3"
    // UK_Barcode, "9" US_Barcode) with the file's lines, in one transaction;
    // other countries have no table and import nothing. Answers 0. Throws
    // UpdateError, leaving the old table.
    int MGTINUpdateFromFile(const QString& country, const QString& file);
    int CargaMed_ES(const QString& file);
    int CargaMed_UK(const QString& file);
    int CargaMed_US(const QString& file);

private:
    int replaceProductCodes(const QString& country, const QString& file);

    QString m_connection;
    QString m_marked; // the database whose mark this data module left
    std::function<void(const QString&)> m_exceptionHandler;
};

} // namespace qorv
