#pragma once
// The catalogue actions of the updater's packages: a MED package (the
// medication catalogue file) and a GTIN package (the country's national
// product-code table). Each runs in one transaction; on success the package
// is deleted and its version recorded under [VERSION] of the installed-
// versions INI file (MED, GTIN, with the country code appended unless it
// is "0"); on failure the error is logged and handed to the data module's
// handler, the package stays and nothing is recorded.
#include "updater/UpdaterData.h"

#include <QString>

namespace qorv {

// The number of medication rows written; -1 when the import failed.
int ApplyMedicineFile(TDMU& dmu, const QString& version, const QString& package, const QString& iniPath,
                      const ImportProgress& progress = {}, QString* error = nullptr);

// True when the table was replaced (or the country has none).
bool ApplyGtinFile(TDMU& dmu, const QString& version, const QString& package, const QString& iniPath,
                   QString* error = nullptr);

} // namespace qorv
