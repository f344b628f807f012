#pragma once
// The compliance report: one page group per patient with the newest
// blister's percentage, the trend, the chart of the last loads against the
// patient's threshold, the loads newest first (each percentage red below
// the threshold, green otherwise) and the compliance notes.
#include "labels/LabelSettings.h"
#include "labels/Page.h"
#include "validation/Adherence.h"

#include <QDate>
#include <QImage>

#include <functional>
#include <vector>

namespace qorv {

struct CompliancePatient {
    PatientComplianceSummary summary;
    std::vector<LoadComplianceRow> loads; // newest first
};

// `chart` draws a patient's loads (oldest at the left) against the control
// line; null draws no chart.
labels::Document PrintQRCumplimiento(const std::vector<CompliancePatient>& patients,
                                     const std::function<QImage(const std::vector<LoadComplianceRow>&)>& chart,
                                     const labels::LabelSettings& settings, const QDate& printDate = QDate::currentDate());

} // namespace qorv
