#pragma once
// What the two update dialogs offer: the rows of the module grid (one row
// for the medication catalogue with its product-code table, one for the
// main program with its schema) and the entries of the module list.
#include <QString>
#include <QStringList>

namespace qorv {
class MemTable;
}

namespace qorv::upd {

// Fills the grid dataset (see createUpdateGridTable) with a ticked row per
// newer module; false when the version list could not be fetched.
bool FillUpdateGrid(const QString& hostIni, MemTable& grid);
// The translated texts of the newer modules; false likewise.
bool FillUpdateList(const QString& hostIni, QStringList& entries);

// The dialogs' caption: "ACTUALIZACION DE SOFTWARE" with " (BETA)",
// " (DESARROLLO)" and " (BETA-INI)" as they apply.
QString updateDialogCaption();

} // namespace qorv::upd
