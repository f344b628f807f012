#pragma once
// What the adherence and compliance screens share: their texts, colours,
// grids and chart, the list of a patient's last loads, the printed
// compliance report and the access check.
#include "validation/Adherence.h"
#include "validation/ComplianceReport.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QSize>
#include <QStringList>

#include <vector>

class QChart;
class QChartView;
class QHBoxLayout;
class QLineEdit;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

namespace qorv {

class QorvScreen;
class TDM;
struct DeliveryScreenServices;

// A text of the language table, with its Spanish default.
QString adhTxt(const char* key, const char* text);

// A refused box is named by the caption of its label, so the pharmacist
// knows which of the numbers to correct.
QString datoIncorrecto(const QWidget* form, const QLineEdit* box);

// A figure that meets its threshold, and one that does not.
inline const QColor kAdhGreen{0, 0x80, 0};
inline const QColor kAdhRed{0xFF, 0, 0};

// A date as the screens show it; empty for none.
QString adhDate(const QVariant& v);

// A read-only grid of whole rows, one chosen at a time.
QTableWidget* adhGrid(QWidget* parent, const char* name, const QStringList& titles);
QTableWidgetItem* adhItem(const QVariant& v, const QColor& colour = QColor());

QIcon complianceIcon(bool ok);
// 2 worse, 3 better, anything else equal.
QIcon trendIcon(int code);

// The chart of the compliance screens: an area of the percentages, a red
// control line, the left axis up to 110.
void fillChart(QChart* chart, const QStringList& labels, const QList<double>& values, const QList<double>& control);
void fillChartFromRows(QChart* chart, const std::vector<LoadComplianceRow>& oldestFirst);
QChartView* adhChartView(QWidget* parent, const char* name);

// A chart of load percentages (oldest at the left) against the control line.
QImage ComplianceChartImage(const std::vector<LoadComplianceRow>& oldestFirst, const QSize& size);

// A patient's considered loads (newest first) in a grid of ID BLISTER,
// F. INICIO, F. FIN, % TOMAS and the compliance icon, and in the chart
// oldest first.
void fillLoadsGrid(QTableWidget* g, const std::vector<LoadComplianceRow>& rows);
void showLoads(QTableWidget* grid, QChartView* chart, const std::vector<LoadComplianceRow>& newestFirst);

// A double click on a grid whose first column holds a load's id opens the
// blister adherence view of that load.
void openBlisterOnDoubleClick(QTableWidget* grid, QorvScreen* screen);

// The row of a patient's loads: their grid "DBGrid2" (its third column
// titled `endCaption`; a double click opens the blister view) beside their
// chart "DBChart1".
QHBoxLayout* loadsRow(QorvScreen* screen, const QString& endCaption, QTableWidget*& grid, QChartView*& chart);

// The patient a patient screen shows: the one of its "IDPaciCode" when
// given (the patient workspace), else the data module's current patient.
int adherencePatientId(const QorvScreen& screen, const QString& idPaciCode);

// The compliance report of these patients in the program's preview.
void printComplianceReport(const DeliveryScreenServices& services, QWidget* parent,
                           const std::vector<CompliancePatient>& patients);

// The patient screens are for those allowed the patient's actions; anyone
// else is told so.
bool complianceAllowed(TDM& dm);

} // namespace qorv
