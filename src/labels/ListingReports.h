#pragma once
// The printed lists of the care listings: the loads list, the traceability
// of a medication and the quality registers of a work procedure. Each is the
// base report form (ReportForm.h) over rows handed in as texts, so a caller
// may stream them from the database a page at a time.
#include "labels/LabelSettings.h"
#include "labels/Page.h"
#include "labels/ReportForm.h"

#include <QDate>
#include <QImage>

#include <functional>
#include <optional>
#include <vector>

namespace qorv::labels {

// The patient the loads list is limited to, shown once in the header.
struct LoadsReportPatient {
    QString refPaciente, nombre, fechaAlta, fechaBaja;
};

// "CARGAS REALIZADAS": rows with FechaRealizado (a date text), BFRefRecarga,
// Preparador, SitEntrega, Validador, RefPaciente and Nombre. With a patient
// the rows do not repeat it; without one both "N/A" labels read "N/A".
struct LoadsReportFilter {
    QString desde, hasta, categoria, situacion, recarga;
    std::optional<LoadsReportPatient> paciente;
};
Document PrintQRCargas(const QString& title, const ReportRows& rows, const LoadsReportFilter& filter,
                       const LabelSettings& settings, const QDate& printDate = QDate::currentDate());

// "TRAZABILIDAD DE MEDICAMENTOS": rows of the traceability list; the
// medication line ("code name description", empty when unknown), the lot
// and the situation head it.
Document PrintQRTrazabilidad(const QString& title, const ReportRows& rows, const QString& medicamento,
                             const QString& codigo, const QString& situacion, const QString& lote,
                             const LabelSettings& settings, const QDate& printDate = QDate::currentDate());

} // namespace qorv::labels
