#pragma once
// The six printed lists of the needs screen: planned loads, missing stock
// per patient, what was handed out, medication to order, medication needed
// and groups needed. Each is the base report form (ReportForm.h) over a
// copy of the screen's in-memory table, so the screen's own order and rows
// are never touched; the lists differ in title, columns, order and grouping.
#include "data/MemTable.h"
#include "labels/LabelSettings.h"
#include "labels/Page.h"

#include <QDate>

namespace qorv::labels {

struct NeedsReportOptions {
    LabelSettings settings;
    // Off when the pharmacy keeps no patient stock: the pending, needed and
    // groups lists are then titled "MEDICAMENTOS NECESARIOS".
    bool gestionaInventario = true;
    QDate printDate = QDate::currentDate();
};

// The patient key of the sorted lists: 1 RefPaciente, 2 DNI, 3 Nombre,
// anything else RefPaciente.
QString needsPatientKey(int order);

// "CARGAS PLANIFICADAS": by category, patient key (descending when
// `descending` is 1), start, medication and load number; one "PACIENTE"
// header per patient and one "PERIODO" header per load. `tag` only names
// the sort, as the screen's print counter.
Document PrintCargasPlanificadas(const MemTable& data, int order, int descending, int tag,
                                 const NeedsReportOptions& options);
// "NECESIDAD DE MEDICAMENTOS": missing stock with boxes, one header per patient.
Document PrintInventarioCategorias(const MemTable& data, int order, int descending, int tag,
                                   const NeedsReportOptions& options);
// "ASIGNACION DE MEDICAMENTOS": what was handed out, one header per
// medication used, lot and expiry.
Document PrintMedicamentosPedirReparto(const MemTable& data, const NeedsReportOptions& options);
// "MEDICAMENTOS PENDIENTES DE ASIGNACION": boxes to order, in the table's order.
Document PrintMedicamentosPedir(const MemTable& data, const NeedsReportOptions& options);
// "MEDICAMENTOS NECESARIOS PARA LA CARGA": need per medication and portion.
Document PrintMedicamentosNecesarios(const MemTable& data, const NeedsReportOptions& options);
// "GRUPOS MEDICAMENTOS NECESARIOS PARA LA CARGA": the largest need first,
// ties by name.
Document PrintGruposNecesarios(const MemTable& data, const NeedsReportOptions& options);

} // namespace qorv::labels
