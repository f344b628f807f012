#pragma once
// The weekly administration chart of a category's patients: per patient,
// medication, take hours and fifth-take flag, the amounts of each cell over
// five consecutive weekly loads, planned as the real loads are.
#include "data/MemTable.h"

#include <QDate>
#include <QVariant>

namespace qorv {

class TDM;

// Fills `chart` (layout CreateMarChart) for every patient of `patients`
// (field IDPaciente, in table order). Each patient's weeks start on the
// day after the last load's week (today when none, or when that is past);
// a non-null `inicio` is used as given.
void CalcularTomasPaciente(TDM& dm, const MemTable& patients, const QVariant& inicio, MemTable& chart,
                           const QDate& hoy = QDate::currentDate());

} // namespace qorv
