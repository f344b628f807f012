#pragma once
// The printed list of medications (ImprimirMedicamentosPropios): the base
// report form with a column head and one line per medication.
#include "catalogue/MedicationStore.h"
#include "labels/LabelSettings.h"
#include "labels/Page.h"

#include <QDate>

#include <vector>

namespace qorv {

labels::Document ImprimirMedicamentosPropios(const QString& title, const std::vector<MedicationListRow>& rows,
                                             const labels::LabelSettings& settings,
                                             const QDate& printDate = QDate::currentDate());

} // namespace qorv
