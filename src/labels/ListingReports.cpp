/*
 * Builds two printed lists, one of loads and one tracing a medication, by filling a base report
 * frame and handing it to the banded layout. Both take the same path: listingFrame sets what they
 * share, a static column table gives headings and cells one geometry, headerExtra draws the filter
 * block and the headings, and detail.fill draws one row. The form name has to be set before the
 * caption lambda is made, and the frame finished before makeQorvReport takes it. Row texts are
 * asked for through ReportRows as a row is filled, so nothing here gathers them first.
 */
#include "labels/ListingReports.h"

#include "base/Language.h"
#include "labels/ReportForm.h"

namespace qorv::labels {
namespace {

FontSpec listingFont(double pt, bool bold = false)
{
    return FontSpec{QStringLiteral("Arial"), pt, bold, false};
}

Item listingText(const QString& name, const QRectF& box, const QString& text, const QColor& colour, double pt,
                 bool bold = false, Qt::Alignment align = Qt::AlignLeft)
{
    Item i = textItem(name, box, text, listingFont(pt, bold), align);
    i.color = colour;
    return i;
}

// The field serves twice: it names the row text to fetch and, behind "H_", the item and caption of
// the heading. x and w place both the heading and the cells under it.
struct ListingColumn {
    const char* heading;
    const char* field;
    double x, w;
};

// The caller still sets the form name, and landscape where the columns need it. headerMm has to
// reach below the headings the caller draws, and detailMm has to hold its cell boxes.
QorvReport listingFrame(const QString& title, const LabelSettings& settings, const QDate& printDate, double headerMm,
                        double detailMm)
{
    QorvReport r;
    r.title = title;
    r.headerMm = headerMm;
    r.detailMm = detailMm;
    r.footerMm = 24.6;
    r.titleFamily = QStringLiteral("Arial");
    r.footerPt = 11;
    r.settings = settings;
    r.printDate = printDate;
    return r;
}

} // namespace

Document PrintQRCargas(const QString& title, const ReportRows& rows, const LoadsReportFilter& filter,
                       const LabelSettings& settings, const QDate& printDate)
{
    // The headings start at 46 and are 5 high, so they end at 51, inside the header of 52. A row's
    // 4.2 equals the height of its cell boxes.
    QorvReport r = listingFrame(title, settings, printDate, 52, 4.2);
    // Has to come before cap, which copies the form name when it is created; a later change would
    // not reach the captions.
    r.form = QStringLiteral("QRCargasForm");
    const bool onePatient = filter.paciente.has_value();
    // Each column begins where the one before it ends: 0 + 22 = 22, 22 + 34 = 56, and so on up to
    // 164 + 26 = 190. Being static, the table is usable in both lambdas without a capture.
    static const ListingColumn cols[] = {
        {"FECHA", "FechaRealizado", 0, 22},     {"REF. BLISTER Qorv", "BFRefRecarga", 22, 34},
        {"PACIENTE", "Paciente", 56, 56},       {"PREPARADOR", "Preparador", 112, 26},
        {"SIT ENTREGA", "SitEntrega", 138, 26}, {"VALIDADOR", "Validador", 164, 26},
    };
    const auto cap = [form = r.form](const char* item, const char* spanish) {
        return reportCaption(form, QLatin1String(item), QString::fromUtf8(spanish));
    };
    // The filter is captured by value, so the closure stored in the report does not depend on the
    // caller's reference.
    r.headerExtra = [filter, onePatient, cap](BandItems& out, const BandInfo&) {
        const QColor k = reportSchemeColor(), v = reportValueColor();
        // Without a patient this is an empty record, so fechaBaja can be read below without
        // testing the optional again.
        const LoadsReportPatient p = filter.paciente.value_or(LoadsReportPatient{});
        // Without a patient the two labels keep their design text, a form text
        // like any caption.
        const auto na = [onePatient, cap](const char* item) { return onePatient ? QString() : cap(item, "N/A"); };
        out.push_back(
            listingText(QStringLiteral("LPaciente"), QRectF(0, 24, 22, 4.5), cap("LPaciente", "PACIENTE"), k, 9, true));
        out.push_back(listingText(QStringLiteral("QRPaciente"), QRectF(22, 24, 90, 4.5),
                                  onePatient ? p.refPaciente + u' ' + p.nombre : na("QRPaciente"), v, 9));
        out.push_back(listingText(QStringLiteral("LFechaAlta"), QRectF(112, 24, 28, 4.5),
                                  cap("LFechaAlta", "FECHA ALTA:"), k, 9, true));
        out.push_back(listingText(QStringLiteral("QRFechaAlta"), QRectF(140, 24, 50, 4.5),
                                  onePatient ? p.fechaAlta : na("QRFechaAlta"), v, 9));
        out.push_back(listingText(QStringLiteral("LFechaBaja"), QRectF(112, 29, 28, 4.5),
                                  cap("LFechaBaja", "FECHA BAJA:"), k, 9, true));
        // Unlike the two items above, this one has no "N/A" text: without a patient it prints
        // empty.
        out.push_back(listingText(QStringLiteral("QRFechaBaja"), QRectF(140, 29, 50, 4.5), p.fechaBaja, v, 9));
        out.push_back(
            listingText(QStringLiteral("LDesde"), QRectF(0, 34, 28, 4.5), cap("LDesde", "FECHA DESDE:"), k, 9, true));
        out.push_back(listingText(QStringLiteral("QRDesde"), QRectF(28, 34, 40, 4.5), filter.desde, v, 9));
        out.push_back(
            listingText(QStringLiteral("LHasta"), QRectF(70, 34, 28, 4.5), cap("LHasta", "FECHA HASTA:"), k, 9, true));
        out.push_back(listingText(QStringLiteral("QRHasta"), QRectF(98, 34, 40, 4.5), filter.hasta, v, 9));
        out.push_back(listingText(QStringLiteral("LSitEntrega"), QRectF(0, 39, 28, 4.5),
                                  cap("LSitEntrega", "SIT. ENTREGA"), k, 9, true));
        out.push_back(listingText(QStringLiteral("QRSitEntrega"), QRectF(28, 39, 40, 4.5), filter.situacion, v, 9));
        out.push_back(listingText(QStringLiteral("LCategoria"), QRectF(70, 39, 28, 4.5), cap("LCategoria", "CATEGORIA"),
                                  k, 9, true));
        out.push_back(listingText(QStringLiteral("QRCategoria"), QRectF(98, 39, 92, 4.5), filter.categoria, v, 9));
        // Captions are looked up by field, for example "H_SitEntrega" with "SIT ENTREGA" as its
        // Spanish text, so renaming a field in the table changes its caption key as well.
        for (const ListingColumn& c : cols)
            out.push_back(listingText(QStringLiteral("H_") + QLatin1String(c.field), QRectF(c.x, 46, c.w, 5),
                                      cap(QByteArray("H_").append(c.field).constData(), c.heading), k, 9, true));
    };
    BandedReport b = makeQorvReport(r);
    b.rowCount = rows.count;
    b.detail.fill = [rows, onePatient](BandItems& out, const BandInfo& info) {
        for (const ListingColumn& c : cols) {
            const QString field = QLatin1String(c.field);
            QString text;
            // This column is put together from two row fields: RefPaciente "17" and Nombre "X"
            // give "17 X". With one patient the cell is still added, but blank, and the other
            // columns keep their places.
            if (field == QLatin1String("Paciente"))
                text = onePatient ? QString()
                                  : rows.text(info.row, QStringLiteral("RefPaciente")) + u' '
                        + rows.text(info.row, QStringLiteral("Nombre"));
            else
                text = rows.text(info.row, field);
            out.push_back(listingText(field, QRectF(c.x, 0, c.w, 4.2), text, reportValueColor(), 8));
        }
    };
    return layoutBanded(b);
}

Document PrintQRTrazabilidad(const QString& title, const ReportRows& rows, const QString& medicamento,
                             const QString& codigo, const QString& situacion, const QString& lote,
                             const LabelSettings& settings, const QDate& printDate)
{
    // Here the headings run from 37 to 42, inside a header of 44.
    QorvReport r = listingFrame(title, settings, printDate, 44, 4.2);
    r.form = QStringLiteral("QRTrazabilidadForm");
    r.landscape = true;
    // The last column ends at 249 + 28 = 277, which relies on the landscape page set above. The
    // field names reach rows.text exactly as spelled, "lote" and "DESORIG" included, so the row
    // source has to answer to these spellings.
    static const ListingColumn cols[] = {
        {"PACIENTE", "RefPaciente", 0, 22},       {"NOMBRE", "Nombre", 22, 62},
        {"CADUCIDAD", "Caducidad", 84, 22},       {"LOTE", "lote", 106, 28},
        {"SITUACION", "DESORIG", 134, 26},        {"CANTIDAD", "Cantidad", 160, 18},
        {"FECHA INICIO", "FechaInicio", 178, 24}, {"FECHA FIN", "FechaFin", 202, 22},
        {"REF", "BFRefRecarga", 224, 25},         {"Nº SERIE", "NSerie", 249, 28},
    };
    // Decoding as UTF-8 matters for "Nº SERIE": read as Latin-1, its º would come out as two
    // characters.
    const auto cap = [form = r.form](const char* item, const char* spanish) {
        return reportCaption(form, QLatin1String(item), QString::fromUtf8(spanish));
    };
    // The default capture copies the filter texts and cap; cols is static and needs no copy.
    r.headerExtra = [=](BandItems& out, const BandInfo&) {
        const QColor k = reportSchemeColor(), v = reportValueColor();
        out.push_back(listingText(QStringLiteral("LMedicamento"), QRectF(0, 24, 30, 4.5),
                                  cap("LMedicamento", "MEDICAMENTO"), k, 9, true));
        out.push_back(listingText(QStringLiteral("QRCodigo"), QRectF(30, 24, 22, 4.5), codigo, v, 9));
        out.push_back(listingText(QStringLiteral("QRMedicamento"), QRectF(52, 24, 200, 4.5), medicamento, v, 9));
        out.push_back(listingText(QStringLiteral("LLote"), QRectF(0, 29, 30, 4.5), cap("LLote", "LOTE"), k, 9, true));
        out.push_back(listingText(QStringLiteral("QRLote"), QRectF(30, 29, 60, 4.5), lote, v, 9));
        out.push_back(listingText(QStringLiteral("LSituacion"), QRectF(100, 29, 30, 4.5),
                                  cap("LSituacion", "SITUACION"), k, 9, true));
        out.push_back(listingText(QStringLiteral("QRSituacion"), QRectF(130, 29, 60, 4.5), situacion, v, 9));
        for (const ListingColumn& c : cols)
            out.push_back(listingText(QStringLiteral("H_") + QLatin1String(c.field), QRectF(c.x, 37, c.w, 5),
                                      cap(QByteArray("H_").append(c.field).constData(), c.heading), k, 9, true));
    };
    BandedReport b = makeQorvReport(r);
    b.rowCount = rows.count;
    // Each column is a plain lookup by field here, with no composed cell as in the loads list.
    b.detail.fill = [rows](BandItems& out, const BandInfo& info) {
        for (const ListingColumn& c : cols)
            out.push_back(listingText(QLatin1String(c.field), QRectF(c.x, 0, c.w, 4.2),
                                      rows.text(info.row, QLatin1String(c.field)), reportValueColor(), 8));
    };
    return layoutBanded(b);
}

} // namespace qorv::labels
