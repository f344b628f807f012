#pragma once
// The movements report of one import of dispensations: its lines grouped
// by patient, with the dispensed and the treatment medication, packs,
// expiry, lot, action, sale date and serial number, on the program's
// report frame with the legend of the actions in the footer.
#include "labels/LabelSettings.h"
#include "labels/Page.h"

#include <QDate>
#include <QString>

namespace qorv {

class TDM;

labels::Document ImprimirMovInterfaseInventario(TDM& dm, int idInterface, const QString& categoria, const QString& dia,
                                                int sortColumn, bool descending, int idPaciente,
                                                const labels::LabelSettings& settings,
                                                const QDate& printDate = QDate::currentDate());

} // namespace qorv
