#pragma once
// The printed list of a patient's incidents with a medicine: the base
// report form with the patient under its title and one band per incident,
// as tall as its wrapped medicine and text need.
#include "data/MemTable.h"
#include "labels/LabelSettings.h"
#include "labels/Page.h"

#include <QDate>
#include <QStringList>

namespace qorv {

// `incidencias` as IncidenciasPaciente lists them (Fecha, IDMedicamento,
// DescMedi, Texto), in their order; `paciente` the line under the title.
// An incident too long for a page of its own is named in `overflow`.
labels::Document ImprimirIncidenciasPaciente(const MemTable& incidencias, const QString& paciente,
                                             const labels::LabelSettings& settings, QStringList* overflow = nullptr,
                                             const QDate& printDate = QDate::currentDate());

} // namespace qorv
