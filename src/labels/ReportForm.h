#pragma once
// The base report form of the program's A4 lists and its patient list.
//
// Every report form of the program is a banded list (Banded.h) in this
// frame: a page header with the pharmacy's logo (the product logo when none
// is set) and the title at the right; a page footer with "DATOS FARMACIA:"
// and the pharmacy's name, address and telephone, "FECHA IMPRESIÓN
// INFORME:" with the print date, and the page counter "n  / N" at the right
// (two passes, so N is right on every page). A derived report sets its
// rows, its detail band and whatever it adds to the header and footer.
#include "data/MemTable.h"
#include "labels/Banded.h"
#include "labels/LabelSettings.h"

#include <QDate>
#include <QVariantMap>

#include <functional>
#include <vector>

namespace qorv::labels {

// The rows a report walks, read as texts by field name.
struct ReportRows {
    int count = 0;
    std::function<QString(int row, const QString& field)> text;
};
ReportRows rowsOf(const MemTable& table);
ReportRows rowsOf(const std::vector<QVariantMap>& rows);

struct QorvReport {
    // The report form's name: the key of its captions in the language file
    // ("QRQorvForm.QRLabel5.text").
    QString form = QStringLiteral("QRQorvForm");
    QString title;
    bool landscape = false;
    double headerMm = 58.2;
    double detailMm = 10.8;
    double footerMm = 30.2;
    // The logo is stretched into its frame (the patient list) or keeps its
    // proportions.
    bool stretchLogo = false;
    Qt::Alignment titleAlign = Qt::AlignRight;
    double titlePt = 21;
    QString titleFamily = QStringLiteral("Myriad Pro");
    double footerPt = 12;
    BandFill headerExtra; // more items in the page header
    BandFill footerExtra; // more items in the page footer
    LabelSettings settings;
    QDate printDate = QDate::currentDate();
};

// A fixed caption of a report form, keyed by its property path as the
// screens' captions are ("QRPacientesForm.QRLabel5.text"): in translation
// mode a caption the language file lacks is harvested into it; the text is
// read in the current language.
QString reportCaption(const QString& form, const QString& component, const QString& spanish);
// Only the harvest of such a caption: in translation mode, or `always` (a
// form that always adds its texts to the language file).
void harvestFormCaption(const QString& form, const QString& component, const QString& spanish, bool always);

// The scheme colour of report captions and the grey of their values.
QColor reportSchemeColor();
QColor reportValueColor();

// The frame: page, margins, header and footer. The caller adds rowCount and
// the detail band (and group or summary bands) before layoutBanded().
BandedReport makeQorvReport(const QorvReport& r);

// The page counter text: "3  / 7".
QString reportPageCount(int page, int pages);
// The footer's address line: the pharmacy's address and phone, " - "
// between them only when both are set.
QString reportAddressLine(const LabelSettings& settings);

// The patient list: title, rows with RefPaciente, nombre, DNI, Telefono,
// ActivoText and CategoriaText, the activity filter kind (0 inactive,
// 1 active, 2 all) and the category filter text.
Document PrintPacientes(const QString& title, const ReportRows& rows, int kind, const QString& category,
                        const LabelSettings& settings, const QDate& printDate = QDate::currentDate());

} // namespace qorv::labels
