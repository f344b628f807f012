#pragma once
// What a pharmacist decided over when a screen showed a load: the load's
// lines as stored and the load's state that the decision depends on (not
// yet validated, delivered, returned). A validation, a delivery and a
// return are written only if, inside their write transaction, the load
// still reads the same; otherwise another workstation changed it since it
// was shown, nothing is written, and the screen shows it as it now stands.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace qorv {

enum class LoadDecision { Validation, Delivery, Return };

struct LoadAsShown {
    int idRecarga = 0;
    LoadDecision decision = LoadDecision::Validation;
    // One text for the load row (empty when there was no such load), then
    // one per line in line order. Empty: never read.
    QStringList rows;

    bool read() const { return !rows.isEmpty(); }
};

// Read before the screen reads what it shows: a change that lands between
// the two then counts as a change, never the other way round.
LoadAsShown ReadLoadAsShown(QSqlDatabase db, int idRecarga, LoadDecision decision);

// Called inside the write transaction: true while the load reads as
// `shown` (and one that was never read holds nothing back).
bool LoadStillAsShown(QSqlDatabase db, const LoadAsShown& shown);

// The message of a decision refused because the load changed elsewhere.
QString LoadChangedElsewhereText();

} // namespace qorv
