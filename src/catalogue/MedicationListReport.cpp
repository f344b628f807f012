/*
 * Lays out a list of medications as a paged document on the common report form. The settings are
 * copied and their address flattened, then two callbacks add the column heads to the page header
 * and the four cells to each detail row. Both take their positions from kColumns, so heads and
 * values stay aligned, and layoutBanded() turns the result into pages.
 */
#include "catalogue/MedicationListReport.h"

#include "base/SharedChecks.h"
#include "labels/ReportForm.h"

#include <QLocale>

namespace qorv {

namespace {

labels::FontSpec arial(double pt, bool bold = false)
{
    return labels::FontSpec{QStringLiteral("Arial"), pt, bold, false};
}

// x and w are millimetres from the left edge of the band, used for the head and the cells alike.
struct Column {
    const char* heading;
    double x, w;
    Qt::Alignment align;
};

// CODIGO, DENOMINACION, UNIDADES, PVP across the 190 mm of an A4 page.
constexpr Column kColumns[] = {
    {"CODIGO", 0, 25, Qt::AlignLeft},
    {"DENOMINACION", 27, 121, Qt::AlignLeft},
    {"UNIDADES", 150, 18, Qt::AlignRight},
    {"PVP", 170, 20, Qt::AlignRight},
};

// The index follows the order of kColumns, with the price as the default case. Null units or price
// print blank, so they cannot be mistaken for zero.
QString columnText(const MedicationListRow& r, int column)
{
    switch (column) {
    case 0:
        return QString::number(r.idMedicamento);
    case 1:
        return r.display;
    case 2:
        return r.Unidades.isNull() ? QString() : r.Unidades.toString();
    default:
        return r.PVP.isNull() ? QString() : TextoNumero(r.PVP.toDouble(), 2);
    }
}

} // namespace

labels::Document ImprimirMedicamentosPropios(const QString& title, const std::vector<MedicationListRow>& rows,
                                             const labels::LabelSettings& settings, const QDate& printDate)
{
    labels::QorvReport r;
    r.form = QStringLiteral("QRMedicamentosForm");
    r.title = title;
    r.settings = settings;
    // The address prints on one line.
    r.settings.ofDireccion.replace(QLatin1String("\r\n"), QLatin1String(" "));
    // The pair was replaced before the single characters, so "A\r\nB" gives one space; the other
    // order would give two.
    r.settings.ofDireccion.replace(u'\n', u' ');
    r.settings.ofDireccion.replace(u'\r', u' ');
    r.printDate = printDate;
    r.headerMm = 32;
    r.detailMm = 5;
    r.footerMm = 24;
    // The heads start at 25 mm and are 5.5 mm high, ending at 30.5 within the 32 mm header. The
    // form name is captured by copy because the callback receives only the band.
    r.headerExtra = [form = r.form](labels::BandItems& out, const labels::BandInfo&) {
        for (const Column& c : kColumns) {
            const QString label = QStringLiteral("H_") + QLatin1String(c.heading);
            labels::Item i = labels::textItem(label, QRectF(c.x, 25, c.w, 5.5),
                                              labels::reportCaption(form, label, QLatin1String(c.heading)),
                                              arial(10, true), c.align);
            i.color = labels::reportSchemeColor();
            out.push_back(i);
        }
    };
    labels::BandedReport b = labels::makeQorvReport(r);
    b.rowCount = int(rows.size());
    // The rows are copied into the callback, so it does not depend on the caller's vector.
    // info.row indexes them, which is why rowCount must equal their number.
    b.detail.fill = [rows](labels::BandItems& out, const labels::BandInfo& info) {
        const MedicationListRow& row = rows[size_t(info.row)];
        // The count must match the entries of kColumns and the cases of columnText().
        for (int i = 0; i < 4; ++i) {
            const Column& c = kColumns[i];
            labels::Item item = labels::textItem(QLatin1String(c.heading), QRectF(c.x, 0, c.w, 5), columnText(row, i),
                                                 arial(9), c.align);
            item.color = labels::reportValueColor();
            out.push_back(item);
        }
    };
    return labels::layoutBanded(b);
}

} // namespace qorv
