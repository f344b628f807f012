#pragma once
// The long maintenance processes of the data: the yearly blister numbers of
// every load recomputed from the stored loads, and the medication table of
// Portugal replaced from the published file. Each runs in one transaction
// on the connection it is given (a worker's own), reports progress, and on
// any failure leaves every row as it was.
#include "rules/BlisterNumber.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace qorv {

// The processes of the maintenance dialog.
namespace maintenance {
constexpr int RenumberAll = -12;
constexpr int RenumberSince2017 = 12;
constexpr int PortugueseMedicines = 15;
} // namespace maintenance

// done of total; total may change between passes.
using MaintenanceProgress = std::function<void(int done, int total)>;

// Recomputes BFRefRecarga, BNcorreAnoFarma, Bano and BNCorreAno. Every
// load's blister number first becomes its refRecarga; then, over every load
// (`todas`) or those starting on or after 1 January 2017, the pharmacy's
// counter runs in the order of the start dates (restarting each year) and
// the patient's counter in the order the loads were made, and each load
// whose patient exists gets its number. False, with nothing changed and
// *error set, when the database fails.
bool RenumerarBlisters(QSqlDatabase db, bool todas, const BlisterNumberPreferences& prefs,
                       const MaintenanceProgress& progress = {}, QString* error = nullptr);

// A medication of the Portuguese file.
struct PtMedicine {
    int code = 0;
    QString name, description;
    double price = 0;
};

// The file read and checked before anything is changed.
struct PtFile {
    bool ok = false;
    QString error; // names the line that refused the file
    int skipped = 0; // "G" and "M" lines, and blank lines
    std::vector<PtMedicine> medicines;
};
// One line: 184 characters (code 2-8, name 9-58, description 59-158,
// price 159-171 with "."), fields trimmed, an empty price 0. Nothing for a
// line that is not a medication (type "G" or "M"); *error set for any other
// line of another length or with control characters, or whose code is not
// a whole number or whose price is not a finite number of 0 or more.
std::optional<PtMedicine> ptMedicineLine(const QString& line, QString* error);
// The whole file, refused (naming the line) at its first bad line, and when
// it holds no medication at all: either would otherwise empty the table.
PtFile parsePtLines(const QStringList& lines);
// Reads the file in the Windows ANSI code page.
PtFile readPtFile(const QString& path);

// Keeps every medication in use (treatment lines, load lines and their real
// products, prescriptions), removes the others not marked kept, and writes
// the file's medications (name, description, price; NIdMedicamento emptied;
// a new code added with the table's defaults). One transaction; the number
// of medications written, or nothing (and *error) with every row as it was.
std::optional<int> ActualizarMedicamentosPT(QSqlDatabase db, const PtFile& file,
                                            const MaintenanceProgress& progress = {}, QString* error = nullptr);

} // namespace qorv
