#pragma once
// The printed interaction report: five rows per interaction (one per
// monograph section, its HTML read back as visible text), each interaction
// on pages of its own under a header with its medicines, active
// ingredients and monograph fields.
#include "labels/LabelSettings.h"
#include "labels/Page.h"
#include "rules/DrugInformation.h"

#include <QDate>
#include <QString>
#include <vector>

namespace qorv {

// A row of CDSTextos.
struct InteractionReportRow {
    QString tituloDet, textDet;
    QString med1, pa1, med2, pa2;
    QString titulo, medidas, naturaleza, sentido, significacion;
    QString evidencia;
    QString lnum;
};

// The HTML of a section as the visible text of its body, line breaks kept.
QString TextoVisibleHtml(const QString& html);

// The five rows of one interaction (a section without text gets an empty
// title when `emptyTitles` is set, as printing from the list does).
std::vector<InteractionReportRow> FilasMonografia(const InteraccionInfo& info, const QString& lnum, const QString& med1,
                                                  const QString& pa1, const QString& med2, const QString& pa2,
                                                  const QString& evidencia, bool emptyTitles);

labels::Document ImprimirIncidencias(const std::vector<InteractionReportRow>& rows, const QString& refPaciente,
                                     const QString& nombre, const labels::LabelSettings& settings,
                                     const QDate& printDate = QDate::currentDate());

} // namespace qorv
