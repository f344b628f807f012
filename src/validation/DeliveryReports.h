#pragma once
// The printed lists of delivery and return: what the next load lacks, the
// delivered-blisters sheet with the receiver's signature, the treatment
// changes of a load, and the return of a load slot by slot. Each is laid
// out in two passes, so every page reads "n / N".
#include "data/MemTable.h"
#include "labels/LabelSettings.h"
#include "labels/Page.h"

#include <QDate>
#include <QImage>
#include <QString>

namespace qorv {

class TDM;

// The pending list of the delivery dialog (fields Medicamento, Carga,
// Falta, Estado) under the data module's current patient.
labels::Document ImprimirFaltaMedicamento(TDM& dm, const QString& title, const MemTable& rows,
                                          const labels::LabelSettings& settings,
                                          const QDate& printDate = QDate::currentDate());

// The delivered-blisters sheet (fields DescCategoria, CodCategoria,
// FEntrega, Nombre, RefPaciente, FechaInicio, FechaFin, RefRecarga,
// Preparador): one group per category on a page of its own, ordered by
// category and name without regard to case, each closed by the batch's
// signature (`firma`, drawn already checked) and the signer line.
labels::Document ImprimirEntregaBlister(const MemTable& sheet, const QImage& firma, const QString& firmante,
                                        const labels::LabelSettings& settings,
                                        const QDate& printDate = QDate::currentDate());

// The sheet written as "<folder>/ENTREGA DE BLISTERS.pdf" (the heading in
// the current language) without a preview; false with `error` when it
// could not be written. The folder is the delivery batch's own.
bool ImprimirEntregaBlisterPdf(const MemTable& sheet, const QImage& firma, const QString& firmante,
                               const labels::LabelSettings& settings, const QString& folder, QString* error,
                               const QDate& printDate = QDate::currentDate());

// The treatment changes of a load (the movements table of the treatment
// changes); rows with IactTrat 0 are left out.
labels::Document ImprimirTratamientoCambio(TDM& dm, const QString& title, const MemTable& changes,
                                           const QString& blisterRef, int idPaciente, const QDate& fechaFin,
                                           const QDate& fechaInicio, const labels::LabelSettings& settings,
                                           const QDate& printDate = QDate::currentDate());

// The return report of a load: its header data and a line per returned slot.
labels::Document ImprimirRetorno(TDM& dm, int idRecarga, const QString& title, const labels::LabelSettings& settings,
                                 const QDate& printDate = QDate::currentDate());

} // namespace qorv
