/*
 * Prints a patient's incidents as a table whose rows grow with their text. Each cell is wrapped
 * first, and the column with the most lines fixes the height of its row. The banded layout then
 * asks for these heights and draws the wrapped lines through callbacks that share one list of
 * bands. Measuring and drawing must use the same font and column widths, or the text would not fit
 * its band.
 */
#include "care/IncidentsReport.h"

#include "base/Language.h"
#include "labels/Banded.h"
#include "labels/LayoutSupport.h"
#include "labels/ReportForm.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace qorv {

namespace {

// Positions and widths are in millimetres. The name is at once the field read from the table, the
// name of the printed item and, after "H_", the key of the heading. Columns leave 1 mm between
// them: the first ends at 22 and the next starts at 23.
struct Column {
    const char* name;
    const char* heading;
    double x, w;
};
// Fecha, Codigo, Medicamento and Incidencia across the 190 mm of an A4 page.
const Column kColumns[] = {{"Fecha", "Fecha", 0, 22},
                           {"IDMedicamento", "Codigo", 23, 19},
                           {"DescMedi", "Medicamento", 43, 55},
                           {"Texto", "Incidencia", 99, 91}};

// One incident as it prints: each column's lines, wrapped to its width.
struct IncidentBand {
    // One entry per element of kColumns, in the same order; the drawing callback relies on that
    // index.
    std::vector<QStringList> lines;
    double heightMm = 0;
};

} // namespace

labels::Document ImprimirIncidenciasPaciente(const MemTable& incidencias, const QString& paciente,
                                             const labels::LabelSettings& settings, QStringList* overflow,
                                             const QDate& printDate)
{
    using namespace labels;
    const FontSpec body = detail::arial(8);
    const double line = memoLineHeightMm(body);
    auto bands = std::make_shared<std::vector<IncidentBand>>();
    for (int r = 0; r < incidencias.rowCount(); ++r) {
        IncidentBand band;
        // Starts at 1 so that a row whose texts are all blank still takes one line.
        size_t most = 1;
        for (const Column& c : kColumns) {
            const QVariant v = incidencias.value(r, QLatin1String(c.name));
            const QString text = v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime
                ? v.toDate().toString(QStringLiteral("dd/MM/yyyy"))
                : v.toString();
            // Line breaks typed in the text are split first and each piece is then wrapped, so
            // they survive in print.
            QStringList lines = wrapToWidth(text.split(u'\n'), body, c.w);
            most = std::max(most, size_t(lines.size()));
            band.lines.push_back(lines);
        }
        // The memo starts 0.5 mm down and is 1 mm shorter than the band. Three lines give a band
        // of 3 x line + 1.5 and a box of 3 x line + 0.5, with 0.5 mm free above and below.
        band.heightMm = double(most) * line + 1.5;
        bands->push_back(band);
    }

    QorvReport r;
    // The column heads are the form's translatable texts, as on every report.
    r.form = QStringLiteral("QRIncidenciasForm");
    r.title =
        Lng(QStringLiteral("CAPTION_MENU_PACI_MEDI_INCI"), QStringLiteral("Incidencias con medicamentos")).toUpper();
    r.headerMm = 44;
    r.titlePt = 16;
    r.settings = settings;
    r.printDate = printDate;
    // The patient takes 26 to 31.5 mm and the headings 36 to 41 mm, within the 44 mm set in
    // headerMm; moving them down means raising that too.
    r.headerExtra = [paciente, form = r.form](BandItems& out, const BandInfo& info) {
        const FontSpec h = detail::arial(10, true);
        Item who = textItem(QStringLiteral("QRPaciente"), QRectF(0, 26, info.widthMm, 5.5), paciente, h);
        who.color = reportValueColor();
        out.push_back(who);
        for (const Column& c : kColumns) {
            const QString label = QStringLiteral("H_") + QLatin1String(c.name);
            Item t = textItem(label, QRectF(c.x, 36, c.w, 5), reportCaption(form, label, QLatin1String(c.heading)), h);
            t.color = reportSchemeColor();
            out.push_back(t);
        }
    };
    BandedReport b = makeQorvReport(r);
    b.rowCount = int(bands->size());
    // The bands are held by shared pointer, so the callbacks do not depend on the local variable.
    b.detailHeight = [bands](int row) { return (*bands)[size_t(row)].heightMm; };
    b.detail.fill = [bands, body](BandItems& out, const BandInfo& info) {
        const IncidentBand& band = (*bands)[size_t(info.row)];
        for (size_t i = 0; i < std::size(kColumns); ++i) {
            const Column& c = kColumns[i];
            Item m = memoItem(QLatin1String(c.name), QRectF(c.x, 0.5, c.w, band.heightMm - 1), band.lines[i], body);
            m.color = reportValueColor();
            out.push_back(m);
        }
    };
    return layoutBanded(b, overflow);
}

} // namespace qorv
