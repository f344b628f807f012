/*
 * Lays out the printed compliance report as a banded document. Each patient is first flattened
 * into rows, in a fixed order: the loads, or one placeholder row if there are none, then a footer
 * and any further lines of notes. The band callbacks find their data again through the row index,
 * so that list drives the grouping, the heights and the drawing alike. The group header carries
 * the patient's figures, the trend arrow and a chart built from the same loads turned round to run
 * oldest first, while the detail rows keep the order they came in.
 */
#include "validation/ComplianceReport.h"

#include "base/Language.h"
#include "labels/ReportForm.h"

#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>

namespace qorv {

namespace {

labels::FontSpec complianceFont(double pt, bool bold = false)
{
    return labels::FontSpec{QStringLiteral("Arial"), pt, bold, false};
}

// Takes the item by value and hands it back, so a freshly made text can be coloured inside the
// expression that pushes it. The fill is left alone.
labels::Item complianceColoured(labels::Item i, const QColor& c)
{
    i.color = c;
    return i;
}

// Reaching the threshold counts as good: with a threshold of 80, a value of 80 is green and 79 is
// red.
QColor figureColour(int value, int threshold)
{
    return value < threshold ? QColor(0xFF, 0, 0) : QColor(0, 0x80, 0);
}

// The trend as the screen shows it, an icon: an arrow up (better), down
// (worse) or to the right (equal), drawn filled in `box`.
labels::Item trendArrow(int code, const QRectF& box)
{
    // The arrow is sized from the shorter side and placed at the top left of the box, so a box
    // that isn't square doesn't distort it. For a side of 13, the tip lies 6.5 from the centre and
    // the shaft is 3.25 thick.
    const double s = std::min(box.width(), box.height());
    const QRectF sq(box.left(), box.top(), s, s);
    const QPointF c = sq.center();
    const double h = s / 2, w = s / 4;
    // Pointing right, then turned.
    QPolygonF arrow{QPointF(-h, -w / 2),   QPointF(0, -w / 2), QPointF(0, -h + w / 2), QPointF(h, 0),
                    QPointF(0, h - w / 2), QPointF(0, w / 2),  QPointF(-h, w / 2)};
    // Qt applies the step added last to the points first, so the arrow turns about its own centre
    // at the origin and is then moved into place. With translate after rotate, the offset would be
    // turned too and the arrow would leave its box.
    QTransform t;
    t.translate(c.x(), c.y());
    QColor colour(0x80, 0x80, 0x80);
    // On a page whose y grows downwards a negative angle turns the right-pointing arrow up. A code
    // other than 3 or 2 keeps it grey and pointing right; the caller decides which codes get an
    // arrow at all.
    if (code == 3) {
        t.rotate(-90);
        colour = QColor(0, 0x80, 0);
    } else if (code == 2) {
        t.rotate(90);
        colour = QColor(0xFF, 0, 0);
    }
    QPainterPath path;
    path.addPolygon(t.map(arrow));
    path.closeSubpath();
    labels::Item i = labels::pathItem(QStringLiteral("QRImageMejora"), path, 0.2);
    i.color = colour;
    i.fill = colour;
    return i;
}

} // namespace

// Builds the chart in paint order: grid and scale, percentage area, control line, then axes and
// dates. An empty list gives no items, which also keeps the front() and n - 1 uses below valid.
std::vector<labels::Item> complianceChartItems(const std::vector<LoadComplianceRow>& oldestFirst, const QRectF& box)
{
    std::vector<labels::Item> out;
    if (oldestFirst.empty())
        return out;
    // Room for the scale at the left and the dates below.
    const bool turned = oldestFirst.size() > 12;
    // The margins are 9 at the left and 3 at the right, with 2 above and 6 or 14 below depending
    // on how the dates are written. A box of 190 by 70 at (0, 17) gives a plot from x 9 to 187,
    // with its bottom at 81, or at 73 with turned dates.
    const QRectF plot(box.left() + 9, box.top() + 2, box.width() - 12, box.height() - (turned ? 16 : 8));
    constexpr double kTop = 110; // the screen's scale
    // Values are held within 0 to 110, so a load of 130 is drawn at the top edge instead of over
    // the text above. In a plot 62 high, 100 lies about 56.4 above the axis.
    const auto yOf = [&](double v) { return plot.bottom() - std::clamp(v, 0.0, kTop) / kTop * plot.height(); };
    // Loads are spaced evenly by position, not by their dates: three loads in a plot from 9 to 187
    // fall at 9, 98 and 187. A single load needs its own case because the spacing divides by n -
    // 1.
    const int n = int(oldestFirst.size());
    // One load is one point in the middle, as on the screen.
    const auto xOf = [&](int i) { return n == 1 ? plot.center().x() : plot.left() + plot.width() * i / (n - 1); };
    const labels::FontSpec small{QStringLiteral("Arial"), 7, false, false};

    // Scale: a mark, a faint line across and the value every 20.
    for (int v = 0; v <= 100; v += 20) {
        const double y = yOf(v);
        QPainterPath grid;
        grid.moveTo(plot.left(), y);
        grid.lineTo(plot.right(), y);
        labels::Item g = labels::pathItem(QStringLiteral("ChartGrid%1").arg(v), grid, 0.1);
        g.color = QColor(0xD0, 0xD0, 0xD0);
        out.push_back(g);
        // The value is centred on its line and ends at 7.5 from the box's left edge, just short of
        // the axis mark that starts at 8.
        out.push_back(labels::textItem(QStringLiteral("ChartScale%1").arg(v), QRectF(box.left(), y - 1.6, 7.5, 3.2),
                                       QString::number(v), small, Qt::AlignRight));
    }
    // The area of the percentages, then the control line over it.
    QPainterPath area;
    QPainterPath control;
    // A lone point has no line or area to draw, so each series becomes a dot of radius 0.9.
    if (n == 1) {
        const QPointF p(xOf(0), yOf(oldestFirst.front().porCumpli));
        area.addEllipse(p, 0.9, 0.9);
        control.addEllipse(QPointF(xOf(0), yOf(oldestFirst.front().lineaControl)), 0.9, 0.9);
    } else {
        // The outline starts and ends on the axis under the first and last load, so the fill
        // reaches down to zero instead of closing straight between the end values.
        area.moveTo(xOf(0), plot.bottom());
        for (int i = 0; i < n; ++i)
            area.lineTo(xOf(i), yOf(oldestFirst[size_t(i)].porCumpli));
        area.lineTo(xOf(n - 1), plot.bottom());
        area.closeSubpath();
        for (int i = 0; i < n; ++i) {
            const QPointF p(xOf(i), yOf(oldestFirst[size_t(i)].lineaControl));
            if (i == 0)
                control.moveTo(p);
            else
                control.lineTo(p);
        }
    }
    labels::Item a = labels::pathItem(QStringLiteral("ChartArea"), area, 0.2);
    a.color = Qt::gray;
    a.fill = QColor(0xB9, 0xC8, 0xC7);
    out.push_back(a);
    labels::Item c = labels::pathItem(QStringLiteral("ChartControl"), control, 0.5);
    c.color = Qt::red;
    // The fill is for the single dot. With several loads the path is an open line, and filling it
    // would paint the shape between the line and its end points.
    if (n == 1)
        c.fill = Qt::red;
    out.push_back(c);

    // The axes over everything, with a mark and the start date of each load.
    QPainterPath axes;
    axes.moveTo(plot.left(), plot.top());
    axes.lineTo(plot.left(), plot.bottom());
    axes.lineTo(plot.right(), plot.bottom());
    for (int v = 0; v <= 100; v += 20) {
        axes.moveTo(plot.left() - 1, yOf(v));
        axes.lineTo(plot.left(), yOf(v));
    }
    for (int i = 0; i < n; ++i) {
        axes.moveTo(xOf(i), plot.bottom());
        axes.lineTo(xOf(i), plot.bottom() + 1);
        const QString date = oldestFirst[size_t(i)].finicio.toString(QStringLiteral("dd/MM/yy"));
        if (turned) {
            // Read upwards, ending at its mark.
            labels::Item d = labels::textItem(QStringLiteral("ChartDate%1").arg(i + 1),
                                              QRectF(xOf(i) - 1.6, plot.bottom() + 1.5, 3.2, 13), date, small,
                                              Qt::AlignRight);
            d.angle = 90;
            out.push_back(d);
        } else {
            // Up to 12 loads the upright dates fit side by side: with a plot 178 wide, 12 marks
            // are about 16.2 apart and each date takes 14.
            out.push_back(labels::textItem(QStringLiteral("ChartDate%1").arg(i + 1),
                                           QRectF(xOf(i) - 7, plot.bottom() + 1.5, 14, 3.2), date, small,
                                           Qt::AlignHCenter));
        }
    }
    labels::Item ax = labels::pathItem(QStringLiteral("ChartAxes"), axes, 0.3);
    out.push_back(ax);
    return out;
}

// Expects each patient's loads newest first: the header takes its threshold from the first one and
// reverses the list for the chart.
labels::Document PrintQRCumplimiento(const std::vector<CompliancePatient>& patients,
                                     const labels::LabelSettings& settings, const QDate& printDate)
{
    // One report row per load, grouped by patient.
    // After a patient's loads, the footer of the loads ("% CUMPLIMIENTO")
    // and the patient's notes, wrapped to their width.
    constexpr int kNoLoads = -1, kFooter = -2, kNoteLine = -3;
    constexpr double kNotesLeft = 20, kNotesWidth = 170;
    const labels::FontSpec notesFont = complianceFont(8);
    struct Row {
        int patient;
        int load; // kNoLoads: a patient without loads; kFooter: the loads' footer
        QStringList notes;
    };
    std::vector<Row> rows;
    // A patient with two loads and three lines of notes gives five rows: two loads, the footer
    // holding the first line, and two note lines. The footer is added even when there are no
    // notes.
    for (int p = 0; p < int(patients.size()); ++p) {
        if (patients[size_t(p)].loads.empty())
            rows.push_back({p, kNoLoads, {}});
        for (int l = 0; l < int(patients[size_t(p)].loads.size()); ++l)
            rows.push_back({p, l, {}});
        // A line a row: long notes go on to the next page like the loads.
        const QStringList notes = labels::wrapParagraphs(patients[size_t(p)].summary.notasPaciente, notesFont,
                                                         kNotesWidth);
        rows.push_back({p, kFooter, notes.mid(0, 1)});
        for (int i = 1; i < notes.size(); ++i)
            rows.push_back({p, kNoteLine, notes.mid(i, 1)});
    }
    // The notes are wrapped, measured and drawn with the same font and width. Changing one of
    // these alone would make the lines overflow or overlap their rows.
    const double noteLine = labels::memoLineHeightMm(notesFont);
    labels::QorvReport r;
    r.form = QStringLiteral("FQRCumplimiento");
    r.title = Lng(QStringLiteral("CAPTION_CUMPLIMIENTO"), QStringLiteral("CUMPLIMIENTO"));
    r.settings = settings;
    r.printDate = printDate;
    r.headerMm = 30;
    r.detailMm = 5;
    labels::BandedReport b = labels::makeQorvReport(r);
    b.rowCount = int(rows.size());
    b.newPageOnGroup = true;
    // Groups by position in `patients` rather than by reference, so two neighbouring entries with
    // the same reference remain separate.
    b.groupKey = [rows](int row) { return QString::number(rows[size_t(row)].patient); };
    // Has to hold the fixed positions used in the fill below, the lowest being the column
    // headings, which end at 111.
    b.groupHeader.heightMm = 112;
    // The form's fixed captions are translatable texts keyed by their item.
    const auto cap = [form = r.form](const QString& item, const char* spanish) {
        return labels::reportCaption(form, item, QString::fromUtf8(spanish));
    };
    b.groupHeader.fill = [patients, rows, cap](labels::BandItems& out, const labels::BandInfo& info) {
        const CompliancePatient& p = patients[size_t(rows[size_t(info.row)].patient)];
        const PatientComplianceSummary& s = p.summary;
        // The newest load's control value stands for the patient here; each detail row is judged
        // against its own load's value instead.
        const int threshold = p.loads.empty() ? 0 : p.loads.front().lineaControl;
        const QColor scheme = labels::reportSchemeColor();
        out.push_back(complianceColoured(labels::textItem(QStringLiteral("LPaciente"), QRectF(0, 2, 25, 6),
                                                          cap(QStringLiteral("LPaciente"), "PACIENTE : "),
                                                          complianceFont(11, true)),
                                         scheme));
        out.push_back(
            labels::textItem(QStringLiteral("RefPaciente"), QRectF(26, 2, 30, 6), s.refPaciente, complianceFont(11)));
        out.push_back(labels::textItem(QStringLiteral("Nombre"), QRectF(56, 2, 130, 6), s.nombre, complianceFont(11)));
        out.push_back(complianceColoured(labels::textItem(QStringLiteral("LCumplimiento"), QRectF(0, 9, 35, 6),
                                                          cap(QStringLiteral("LCumplimiento"), "CUMPLIMIENTO :"),
                                                          complianceFont(11, true)),
                                         scheme));
        // Without loads there is no threshold to compare with, so the figure stays black; against
        // the substitute 0 it would come out green.
        out.push_back(
            complianceColoured(labels::textItem(QStringLiteral("QRDBText6"), QRectF(36, 9, 20, 6),
                                                QString::number(s.porUltimoCumpli), complianceFont(11, true)),
                               p.loads.empty() ? QColor(Qt::black) : figureColour(s.porUltimoCumpli, threshold)));
        out.push_back(complianceColoured(labels::textItem(QStringLiteral("LCategoria"), QRectF(60, 9, 25, 6),
                                                          cap(QStringLiteral("LCategoria"), "CATEGORIA"),
                                                          complianceFont(11, true)),
                                         scheme));
        out.push_back(
            labels::textItem(QStringLiteral("Categoria"), QRectF(86, 9, 100, 6), s.categoria, complianceFont(11)));
        // Other codes print no arrow. The check is needed here because trendArrow would draw the
        // grey one for them.
        if (s.colorMejoraReal >= 2 && s.colorMejoraReal <= 4)
            out.push_back(trendArrow(s.colorMejoraReal, QRectF(176, 1, 13, 13)));
        const std::vector<LoadComplianceRow> oldestFirst(p.loads.rbegin(), p.loads.rend());
        for (labels::Item& item : complianceChartItems(oldestFirst, QRectF(0, 17, 190, 70)))
            out.push_back(std::move(item));
        out.push_back(complianceColoured(labels::textItem(QStringLiteral("LUmbral"), QRectF(0, 89, 50, 5),
                                                          cap(QStringLiteral("LUmbral"), "Umbral de complimiento :"),
                                                          complianceFont(9, true)),
                                         scheme));
        out.push_back(labels::textItem(QStringLiteral("QRLabel12"), QRectF(52, 89, 20, 5),
                                       p.loads.empty() ? QString() : QString::number(threshold), complianceFont(9)));
        const char* const heads[] = {"F. INICIO", "F. FIN", "% CUMPLIMIENTO", "ID"};
        // The step of 45 puts the headings at 0, 45, 90 and 135, the same left edges the detail
        // fill uses for its columns.
        for (int i = 0; i < 4; ++i)
            out.push_back(complianceColoured(labels::textItem(QStringLiteral("H%1").arg(i), QRectF(i * 45, 106, 44, 5),
                                                              cap(QStringLiteral("H%1").arg(i), heads[i]),
                                                              complianceFont(9, true)),
                                             scheme));
    };
    // Must agree with the fill below: the footer is 7 for its captions plus one line of notes,
    // which is drawn starting at 7.
    b.detailHeight = [rows, noteLine](int row) {
        const Row& line = rows[size_t(row)];
        if (line.load == kFooter)
            return 7 + noteLine;
        return line.load == kNoteLine ? noteLine : 5.0;
    };
    b.detail.fill = [patients, rows, notesFont, noteLine, cap](labels::BandItems& out, const labels::BandInfo& info) {
        const Row& row = rows[size_t(info.row)];
        // Footer and note rows are told apart first because their markers are negative as well,
        // and the later test for a negative load would swallow them.
        if (row.load == kFooter) {
            const QColor scheme = labels::reportSchemeColor();
            out.push_back(complianceColoured(
                labels::textItem(QStringLiteral("LPieCumplimiento"), QRectF(90, 0.5, 44, 5),
                                 cap(QStringLiteral("LPieCumplimiento"), "% CUMPLIMIENTO"), complianceFont(9, true)),
                scheme));
            out.push_back(
                complianceColoured(labels::textItem(QStringLiteral("LNotas"), QRectF(0, 7, kNotesLeft - 1, 4.5),
                                                    cap(QStringLiteral("LNotas"), "Notas : "), complianceFont(8, true)),
                                   scheme));
            out.push_back(labels::memoItem(QStringLiteral("QRMemo1"),
                                           QRectF(kNotesLeft, 7, kNotesWidth, noteLine + 0.01), row.notes, notesFont));
            return;
        }
        if (row.load == kNoteLine) {
            out.push_back(labels::memoItem(QStringLiteral("QRMemo1"),
                                           QRectF(kNotesLeft, 0, kNotesWidth, noteLine + 0.01), row.notes, notesFont));
            return;
        }
        // The placeholder of a patient without loads takes up its height but prints nothing, and
        // its -1 must not reach the index below.
        if (row.load < 0)
            return;
        const LoadComplianceRow& l = patients[size_t(row.patient)].loads[size_t(row.load)];
        const QString f = QStringLiteral("dd/MM/yyyy");
        out.push_back(labels::textItem(QStringLiteral("Finicio"), QRectF(0, 0, 44, 4.5), l.finicio.toString(f),
                                       complianceFont(9)));
        out.push_back(
            labels::textItem(QStringLiteral("FFin"), QRectF(45, 0, 44, 4.5), l.ffin.toString(f), complianceFont(9)));
        out.push_back(complianceColoured(labels::textItem(QStringLiteral("QRDBText5"), QRectF(90, 0, 44, 4.5),
                                                          QString::number(l.porCumpli), complianceFont(9, true)),
                                         figureColour(l.porCumpli, l.lineaControl)));
        out.push_back(labels::textItem(QStringLiteral("RefRecarga"), QRectF(135, 0, 44, 4.5),
                                       QString::number(l.refRecarga), complianceFont(9)));
    };
    return labels::layoutBanded(b);
}

} // namespace qorv
