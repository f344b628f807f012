#pragma once
// The compliance report: one page group per patient with the newest
// blister's percentage, the trend, the chart of the last loads against the
// patient's threshold, the loads newest first (each percentage red below
// the threshold, green otherwise) and the compliance notes.
#include "labels/LabelSettings.h"
#include "labels/Page.h"
#include "validation/Adherence.h"

#include <QDate>
#include <QRectF>

#include <vector>

namespace qorv {

struct CompliancePatient {
    PatientComplianceSummary summary;
    std::vector<LoadComplianceRow> loads; // newest first
};

// Each patient's chart is drawn as the screen's: the loads' percentages
// (oldest at the left, each under its start date) as a filled area against
// the red control line, on a scale of 0 to 110 with its marks every 20.
labels::Document PrintQRCumplimiento(const std::vector<CompliancePatient>& patients,
                                     const labels::LabelSettings& settings,
                                     const QDate& printDate = QDate::currentDate());

// The chart of one patient's loads (oldest first) in `box` (millimetres):
// axes, scale, dates, the area of the percentages and the control line.
std::vector<labels::Item> complianceChartItems(const std::vector<LoadComplianceRow>& oldestFirst, const QRectF& box);

} // namespace qorv
