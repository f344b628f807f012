/*
 * Prints the lists of planned loads and of medication needed, missing or assigned, all on one
 * report frame. Each print function except PrintMedicamentosPedir first makes a sorted copy of its
 * table, and everything after that refers to rows of the copy. Flat lists go through flatList,
 * with the headings in the page header and one band per row. Grouped lists first become a sequence
 * of Line entries, which groupedList packs into bands and draws, asking the caller for header
 * contents and line heights. The column tables drive headings, cell formatting and alignment
 * alike.
 */
#include "labels/NeedsReports.h"

#include "base/Language.h"
#include "labels/LabelText.h"
#include "labels/ReportForm.h"

#include <algorithm>
#include <numeric>

namespace qorv::labels {
namespace {

FontSpec arial(double pt, bool bold = false)
{
    return FontSpec{QStringLiteral("Arial"), pt, bold, false};
}

// An empty heading means the column shares the heading before it, as a name does with its code.
// number sets right alignment and, unless the field is a date, the formatting by numberText.
struct Column {
    const char* heading;
    const char* field;
    double x, w;
    bool number;
};

// What one printed line of a list is: a header of a group or a row.
enum class Kind { PatientHeader, PeriodHeader, GroupHeader, Detail, Blank };
// row is an index into the sorted copy, not into the caller's table. Headers carry the first row
// of their group and read their texts from it; for a Blank line the value is not used.
struct Line {
    Kind kind;
    int row;
};

// At most two decimals, with a comma: 2.5 gives "2,5" and 3 gives "3". A null stays empty instead
// of turning into 0.
QString numberText(const QVariant& v)
{
    if (v.isNull())
        return QString();
    QString s = QString::number(v.toDouble(), 'f', 2);
    // The test for the point stops the loop once the decimals are gone: "10.00" shrinks to "10."
    // and then "10", and the zero of the ten survives.
    while (s.contains(u'.') && (s.endsWith(u'0') || s.endsWith(u'.')))
        s.chop(1);
    return s.replace(u'.', u',');
}

QString dateText(const QVariant& v)
{
    if (v.isNull())
        return QString();
    // A value that does not convert to a valid date and time gets a second try as a plain date.
    const QDateTime dt = v.toDateTime();
    return fechaCorta(dt.isValid() ? dt.date() : v.toDate());
}

QString cell(const MemTable& t, int row, const Column& c)
{
    // A field the table lacks prints as an empty cell, so the column tables may name fields that a
    // given data set does not carry.
    if (!t.hasField(QLatin1String(c.field)))
        return QString();
    const QVariant v = t.value(row, QLatin1String(c.field));
    const FieldType type = t.field(t.fieldIndex(QLatin1String(c.field))).type;
    // The field's own type is tested before the number flag, so a date column needs no mark in the
    // column table.
    if (type == FieldType::Date || type == FieldType::DateTime)
        return dateText(v);
    if (c.number)
        return numberText(v);
    return v.toString();
}

// A fixed caption of the needs and order lists: a translatable form text.
QString needsCaption(const QString& component, const QString& spanish)
{
    return reportCaption(QStringLiteral("QRNecesidades"), component, spanish);
}

// The caption key is built from the heading text, not from the field. "CANTIDAD" over CantNeed in
// one list and over Faltan in another therefore share the translation "H_CANTIDAD".
Item heading(const Column& c, double y, double left, double right)
{
    const QString name = QStringLiteral("H_") + QLatin1String(c.heading);
    Item i = textItem(name, QRectF(left, y, right - left, 5), needsCaption(name, QLatin1String(c.heading)),
                      arial(10, true), c.number ? Qt::AlignRight : Qt::AlignLeft);
    i.color = reportSchemeColor();
    return i;
}

// The headings of `cols` at `y`, all in the lists' one type: a heading
// runs on over the columns after it that have none (a code over its name),
// and a number's heading, set at the right, back over such a column as far
// as its text needs; so no heading is set smaller to fit a narrow box.
void headings(BandItems& out, const std::vector<Column>& cols, double y)
{
    // Two passes are needed: a heading is cut off at the left edge of the next one, and that edge
    // may still move back while the first pass runs. In kPlanCols MEDICAMENTO first spans 0 to
    // 129. If PORCIONES needs 24 mm, its left edge moves from 130 to 150 - 24 = 126, and
    // MEDICAMENTO is then cut to 126.
    std::vector<double> left(cols.size()), right(cols.size());
    for (size_t n = 0; n < cols.size(); ++n) {
        left[n] = cols[n].x;
        right[n] = cols[n].x + cols[n].w;
        if (!*cols[n].heading)
            continue;
        if (cols[n].number) {
            // Measures the translated caption in the same font that heading() sets, plus 1 mm to
            // spare, so the two fonts have to change together.
            const double needed = textWidthMm(needsCaption(QStringLiteral("H_") + QLatin1String(cols[n].heading),
                                                           QLatin1String(cols[n].heading)),
                                              arial(10, true))
                + 1.0;
            // Moves left only over a neighbour without a heading, and no further than that
            // neighbour's start. CANTIDAD next to PORCIONES stays in its own box however long its
            // caption is.
            if (n > 0 && !*cols[n - 1].heading)
                left[n] = std::max(cols[n - 1].x, std::min(left[n], right[n] - needed));
        } else {
            for (size_t m = n + 1; m < cols.size() && !*cols[m].heading; ++m)
                right[n] = cols[m].x + cols[m].w;
        }
    }
    for (size_t n = 0; n < cols.size(); ++n) {
        if (!*cols[n].heading)
            continue;
        // Up to where the next heading begins.
        double r = right[n];
        // The nearest column with a heading is the limit, hence the break; later ones lie further
        // right.
        for (size_t m = n + 1; m < cols.size(); ++m)
            if (*cols[m].heading) {
                r = std::min(r, left[m]);
                break;
            }
        out.push_back(heading(cols[n], y, left[n], r));
    }
}

// The boxes run from 0.3 to 4.3, inside the 4.5 that both the flat and the grouped lists give a
// detail line.
void detailItems(BandItems& out, const MemTable& t, int row, const std::vector<Column>& cols)
{
    for (const Column& c : cols)
        out.push_back(textItem(QLatin1String(c.field), QRectF(c.x, 0.3, c.w, 4), cell(t, row, c), arial(8),
                               c.number ? Qt::AlignRight : Qt::AlignLeft));
}

// The rows of `t` ordered by `fields` without regard to letter case, the
// fields named in `descending` downwards; equal keys keep the table's order.
std::vector<int> sortedRows(const MemTable& t, const QStringList& fields, const QStringList& descending = {})
{
    std::vector<int> rows(size_t(t.rowCount()));
    std::iota(rows.begin(), rows.end(), 0);
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        for (const QString& f : fields) {
            // A sort field the table lacks is passed over, and the remaining fields decide.
            if (!t.hasField(f))
                continue;
            int c = compareValues(t.value(a, f), t.value(b, f), true);
            // Turns round this one field; the others still sort upwards.
            if (descending.contains(f, Qt::CaseInsensitive))
                c = -c;
            if (c != 0)
                return c < 0;
        }
        // Equal rows must compare as false both ways, as std::stable_sort requires of its
        // comparison.
        return false;
    });
    return rows;
}

// A copy of `t` in the order of `rows`, which the bands then walk by line.
MemTable reordered(const MemTable& t, const std::vector<int>& rows)
{
    // Cloning and then emptying gives a table with the same fields and no rows, ready for t's rows
    // to be appended in the new order.
    MemTable out = t.clone();
    out.emptyDataSet();
    for (int r : rows)
        out.append(t.row(r));
    return out;
}

// A list's title: its own form's translatable title label.
QString listTitle(const char* form, const char* title)
{
    return reportCaption(QLatin1String(form), QStringLiteral("QRLabel1"), QLatin1String(title));
}

QString neededTitle(const char* form, const char* title, const NeedsReportOptions& o)
{
    // Read (and so harvested) first: the stock switch replaces it after.
    const QString own = listTitle(form, title);
    // With gestionaInventario off, the lists that ask for their title here share one general title
    // in place of their own.
    if (!o.gestionaInventario)
        return Lng(QStringLiteral("STR_MEDICAMENTOS_NECESARIOS"), QStringLiteral("MEDICAMENTOS NECESARIOS"));
    return own;
}

// Empty pageHeadings mark a grouped list: its headings are drawn under the group headers, and the
// page header is lower.
struct ListSpec {
    QString title;
    double titlePt = 16;
    std::vector<Column> pageHeadings; // headings under the title, or none
};

QorvReport reportFrame(const ListSpec& spec, const NeedsReportOptions& o)
{
    QorvReport r;
    r.title = spec.title;
    r.form = QStringLiteral("QRNecesidades");
    r.settings = o.settings;
    // The pair goes first: "A\r\nB" becomes "A B", whereas replacing the single characters first
    // would leave two blanks. The change is made on the report's own copy of the settings.
    r.settings.ofDireccion.replace(QLatin1String("\r\n"), QLatin1String(" "));
    r.settings.ofDireccion.replace(u'\n', u' ');
    r.settings.ofDireccion.replace(u'\r', u' ');
    r.printDate = o.printDate;
    r.stretchLogo = true;
    r.titleFamily = QStringLiteral("Arial");
    r.titlePt = spec.titlePt;
    r.titleAlign = Qt::AlignLeft;
    // Headings start at 24 and are 5 high, so they need the taller header of 31; without them the
    // header ends at 24.
    r.headerMm = spec.pageHeadings.empty() ? 24 : 31;
    r.detailMm = 4.5;
    r.footerMm = 24;
    r.footerPt = 10;
    // The local name hides the function headings, which is why the lambda calls it as
    // labels::headings. With no columns that call draws nothing.
    const std::vector<Column> headings = spec.pageHeadings;
    r.headerExtra = [headings](BandItems& out, const BandInfo&) { labels::headings(out, headings, 24); };
    return r;
}

// A flat list: the headings in the page header, one detail line per row.
Document flatList(const ListSpec& spec, const MemTable& rows, const NeedsReportOptions& o)
{
    BandedReport b = makeQorvReport(reportFrame(spec, o));
    b.rowCount = rows.rowCount();
    // The same columns serve the page headings and the cells, so the two cannot drift apart.
    const std::vector<Column> cols = spec.pageHeadings;
    // Shared rather than captured by value, so that copying the fill function does not copy the
    // whole table.
    auto data = std::make_shared<MemTable>(rows);
    b.detail.fill = [data, cols](BandItems& out, const BandInfo& info) { detailItems(out, *data, info.row, cols); };
    return layoutBanded(b);
}

// The columns of all three tables here end at 190, with a gap of 1 or 2 mm between neighbours.
const Column kPlanCols[] = {
    {"MEDICAMENTO", "IdMedicamento", 0, 18, false},
    {"", "Medicamento", 19, 110, false},
    {"PORCIONES", "Porciones", 130, 20, true},
    {"CANTIDAD", "CantNeed", 151, 19, true},
    {"FALTAN", "Faltan", 171, 19, true},
};

const Column kMissingCols[] = {
    {"MEDICAMENTO", "IdMedicamento", 0, 18, false},
    {"", "Medicamento", 19, 125, false},
    {"CANTIDAD", "Faltan", 145, 22, true},
    {"CAJAS", "Cajas", 168, 22, true},
};

// FECHA is not marked as a number, so it is set at the left, and cell() formats it by its field
// type.
const Column kHandedCols[] = {
    {"PACIENTES", "RefPaciente", 0, 22, false}, {"", "Nombre", 23, 67, false},
    {"CATEGORIA", "Categoria", 91, 45, false},  {"CAJAS", "Cajas", 137, 14, true},
    {"UNIDADES", "Unidades", 152, 17, true},    {"FECHA", "FechaAsignacion", 171, 19, false},
};

// Fills the items of a header line of a grouped list and says where the
// column headings go under them (negative: none).
using HeaderFill = std::function<double(BandItems&, const MemTable&, const Line&)>;

// The lists grouped by patient or by lot: headers and details as lines of
// their own height; a detail line is the row in `cols`, a blank line
// nothing.
Document groupedList(const ListSpec& spec, const MemTable& data, const std::vector<Line>& lines,
                     const std::vector<Column>& cols, const HeaderFill& header,
                     const std::function<double(Kind)>& height, const NeedsReportOptions& o)
{
    // Headers print as one band with the first row under them, so that a
    // page never ends on a header whose rows start on the next.
    std::vector<std::vector<Line>> bands;
    // Collects header lines until a detail or blank line closes the band. Patient header, period
    // header, detail, detail becomes two bands: the first three lines together, then the last
    // detail alone.
    std::vector<Line> pending;
    for (const Line& l : lines) {
        pending.push_back(l);
        if (l.kind == Kind::Detail || l.kind == Kind::Blank) {
            bands.push_back(std::move(pending));
            // A moved-from vector has no guaranteed content, so it is cleared before it is filled
            // again.
            pending.clear();
        }
    }
    // Catches headers with no line after them. The line lists built below end on a detail or a
    // blank line, so for them nothing is left over.
    if (!pending.empty())
        bands.push_back(std::move(pending));
    BandedReport b = makeQorvReport(reportFrame(spec, o));
    // From here on the report's row number counts bands, while Line::row still counts table rows;
    // the two must not be mixed up.
    b.rowCount = int(bands.size());
    // Has to add up the same heights by which the fill function below moves y, or the band would
    // not match what is drawn in it. A first band of a planned load takes 13 + 12.5 + 4.5 = 30 mm.
    b.detailHeight = [bands, height](int row) {
        double h = 0;
        for (const Line& l : bands[size_t(row)])
            h += height(l.kind);
        return h;
    };
    auto table = std::make_shared<MemTable>(data);
    b.detail.fill = [table, bands, cols, header, height](BandItems& out, const BandInfo& info) {
        double y = 0;
        for (const Line& l : bands[size_t(info.row)]) {
            // Each line is drawn as if it began at 0 and then shifted down by y, so header
            // functions and detailItems need not know their place in the band.
            BandItems part;
            if (l.kind == Kind::Detail) {
                detailItems(part, *table, l.row, cols);
            } else if (l.kind != Kind::Blank) {
                const double headingsY = header(part, *table, l);
                if (headingsY >= 0)
                    headings(part, cols, headingsY);
            }
            for (Item& i : part) {
                i.box.translate(0, y);
                out.push_back(std::move(i));
            }
            y += height(l.kind);
        }
    };
    return layoutBanded(b);
}

// Rows cut into groups where the key changes: each group opens with its
// header line and ends with a blank line.
std::vector<Line> blankSeparatedGroups(const MemTable& t, Kind header, const std::function<QString(int)>& keyOf)
{
    std::vector<Line> lines;
    for (int i = 0; i < t.rowCount(); ++i) {
        // Compares neighbours only, so the table must already be sorted with equal keys together;
        // a key that comes back later opens a second group. The i == 0 test also keeps keyOf from
        // being called with -1.
        if (i == 0 || keyOf(i) != keyOf(i - 1)) {
            if (i > 0)
                lines.push_back({Kind::Blank, i - 1});
            lines.push_back({header, i});
        }
        lines.push_back({Kind::Detail, i});
    }
    // Closes the last group, which no key change ends. An empty table yields no lines at all.
    if (t.rowCount() > 0)
        lines.push_back({Kind::Blank, t.rowCount() - 1});
    return lines;
}

// Captions take the report's scheme colour; values pass scheme as false and keep the colour
// textItem gives them.
Item label(const QString& name, double x, double y, double w, const QString& text, double pt = 10, bool bold = true,
           bool scheme = true)
{
    Item i = textItem(name, QRectF(x, y, w, 5), text, arial(pt, bold));
    if (scheme)
        i.color = reportSchemeColor();
    return i;
}

// The raw text of a field, without the date and number formatting of cell(), and empty when the
// table lacks the field.
QString rowText(const MemTable& t, int row, const char* field)
{
    return t.hasField(QLatin1String(field)) ? t.value(row, QLatin1String(field)).toString() : QString();
}

// The patient lines that head a patient's group: reference and name, then
// the category in a field `categoryWidth` wide.
void patientHeader(BandItems& out, const MemTable& d, int row, double categoryWidth)
{
    // Reference and name stand at 1 and the category at 6.5, so with 5 mm boxes the block ends at
    // 11.5; the callers size their header lines and headings around that.
    out.push_back(label(QStringLiteral("LPaciente"), 0, 1, 22,
                        needsCaption(QStringLiteral("LPaciente"), QStringLiteral("PACIENTE ")), 11));
    out.push_back(label(QStringLiteral("QRRefPaciente"), 23, 1, 30, rowText(d, row, "RefPaciente"), 11, true, false));
    out.push_back(label(QStringLiteral("QRNombre"), 54, 1, 136, rowText(d, row, "Nombre"), 11, true, false));
    out.push_back(label(QStringLiteral("LCategoria"), 0, 6.5, 25,
                        needsCaption(QStringLiteral("LCategoria"), QStringLiteral("CATEGORIA"))));
    out.push_back(
        label(QStringLiteral("QRCategoria"), 26, 6.5, categoryWidth, rowText(d, row, "Categoria"), 10, false, false));
}

// "PERIODO" and the row's first and last day, from `x` on.
void periodLine(BandItems& out, const MemTable& d, int row, double x, double y, double width)
{
    out.push_back(label(QStringLiteral("LPeriodo"), x, y, 22,
                        needsCaption(QStringLiteral("LPeriodo"), QStringLiteral("PERIODO"))));
    // The value starts 23 after x, past the caption's 22. A null day leaves its side of the dash
    // empty.
    out.push_back(label(QStringLiteral("QRPeriodo"), x + 23, y, width,
                        dateText(d.value(row, QStringLiteral("Fecini"))) + QStringLiteral(" - ")
                            + dateText(d.value(row, QStringLiteral("Fecfin"))),
                        10, false, false));
}

} // namespace

QString needsPatientKey(int order)
{
    switch (order) {
    case 2:
        return QStringLiteral("DNI");
    case 3:
        return QStringLiteral("Nombre");
    // Any order other than 2 or 3 falls back to the reference, so an unexpected number still gives
    // a usable sort key.
    default:
        return QStringLiteral("RefPaciente");
    }
}

Document PrintCargasPlanificadas(const MemTable& data, int order, int descending, int tag,
                                 const NeedsReportOptions& options)
{
    Q_UNUSED(tag); // names the sort only; our sorts are not kept
    const QString key = needsPatientKey(order);
    // Only the patient key can be turned round; category, first day, medication and load number
    // stay ascending.
    const QStringList desc = descending == 1 ? QStringList{key} : QStringList{};
    const MemTable t = reordered(data,
                                 sortedRows(data,
                                            {QStringLiteral("Categoria"), key, QStringLiteral("Fecini"),
                                             QStringLiteral("IdMedicamento"), QStringLiteral("NCarga")},
                                            desc));
    // One load of one patient is one group; the patient header prints only
    // when the patient differs from the last period header's.
    std::vector<Line> lines;
    QString lastGroup, lastPatient;
    for (int i = 0; i < t.rowCount(); ++i) {
        const QString ref = rowText(t, i, "RefPaciente");
        const QString group = ref + u' ' + dateText(t.value(i, QStringLiteral("Fecini")));
        // For the first row the index test matters in the patient check: an empty reference equals
        // the initial lastPatient, and its header would otherwise be left out. Two loads of one
        // patient, on different first days, give one patient header and two period headers.
        if (i == 0 || group != lastGroup) {
            if (ref != lastPatient || i == 0)
                lines.push_back({Kind::PatientHeader, i});
            lines.push_back({Kind::PeriodHeader, i});
            lastPatient = ref;
            lastGroup = group;
        }
        lines.push_back({Kind::Detail, i});
    }
    return groupedList(
        {listTitle("FQRMedicamentosCargaPlanif", "CARGAS PLANIFICADAS"), 16, {}}, t, lines,
        {std::begin(kPlanCols), std::end(kPlanCols)},
        [](BandItems& out, const MemTable& d, const Line& l) {
            // No column headings under the patient line, since a period header always follows it
            // and brings them.
            if (l.kind == Kind::PatientHeader) {
                patientHeader(out, d, l.row, 164);
                return -1.0;
            }
            periodLine(out, d, l.row, 0, 1, 80);
            // The headings fill 6.5 to 11.5, within the period header's 12.5.
            return 6.5;
        },
        [](Kind k) { return k == Kind::PatientHeader ? 13.0
                         : k == Kind::PeriodHeader   ? 12.5
                                                     : 4.5; }, options);
}

Document PrintInventarioCategorias(const MemTable& data, int order, int descending, int tag,
                                   const NeedsReportOptions& options)
{
    Q_UNUSED(tag);
    const QString key = needsPatientKey(order);
    const QStringList desc = descending == 1 ? QStringList{key} : QStringList{};
    const MemTable t = reordered(
        data, sortedRows(data, {QStringLiteral("Categoria"), key, QStringLiteral("IdMedicamento")}, desc));
    // The key function holds t by reference, which is enough because it is called only while the
    // lines are being built.
    const std::vector<Line> lines = blankSeparatedGroups(
        t, Kind::PatientHeader, [&t](int i) { return t.value(i, QStringLiteral("IdPaciente")).toString(); });
    return groupedList(
        // Not one of the lists the stock switch renames.
        {listTitle("FQRMedicamentosPedir", "NECESIDAD DE MEDICAMENTOS"), 16, {}}, t, lines,
        {std::begin(kMissingCols), std::end(kMissingCols)},
        [](BandItems& out, const MemTable& d, const Line& l) {
            // A category 70 wide ends at 96, leaving room for the period at 100 on the same line;
            // its value then runs from 123 to 190.
            patientHeader(out, d, l.row, 70);
            periodLine(out, d, l.row, 100, 6.5, 67);
            // The headings end at 17, inside the 18 of this header line.
            return 12.0;
        },
        [](Kind k) { return k == Kind::PatientHeader ? 18.0
                         : k == Kind::Blank          ? 5.3
                                                     : 4.5; }, options);
}

Document PrintMedicamentosPedirReparto(const MemTable& data, const NeedsReportOptions& options)
{
    const MemTable t = reordered(
        data,
        sortedRows(data, {QStringLiteral("IdMedicamentoR"), QStringLiteral("Lote"), QStringLiteral("Caducidad")}));
    // A group is one medication, lot and expiry day. The expiry enters the key as printed, so
    // different times on one day do not split a group, and the \x1f between the parts keeps
    // neighbouring texts from running together into a false match.
    const std::vector<Line> lines = blankSeparatedGroups(t, Kind::GroupHeader, [&t](int i) {
        return rowText(t, i, "IdMedicamentoR") + u'\x1f' + rowText(t, i, "Lote") + u'\x1f'
            + dateText(t.value(i, QStringLiteral("Caducidad")));
    });
    return groupedList(
        {listTitle("FQRMedicamentosPedirReparto", "ASIGNACION DE MEDICAMENTOS"), 16, {}}, t, lines,
        {std::begin(kHandedCols), std::end(kHandedCols)},
        [](BandItems& out, const MemTable& d, const Line& l) {
            // These texts come from the group's first row; the ones that differ by row, such as
            // patient and boxes, are left to the detail columns.
            out.push_back(label(QStringLiteral("LMedicamento"), 0, 1, 30,
                                needsCaption(QStringLiteral("LMedicamento"), QStringLiteral("MEDICAMENTO")), 11));
            out.push_back(label(QStringLiteral("QRIdMedicamentoR"), 31, 1, 20, rowText(d, l.row, "IdMedicamentoR"), 11,
                                true, false));
            out.push_back(label(QStringLiteral("QRMedicamentoR"), 52, 1, 138, rowText(d, l.row, "MedicamentoR"), 11,
                                true, false));
            out.push_back(label(QStringLiteral("LLote"), 0, 6.5, 15,
                                needsCaption(QStringLiteral("LLote"), QStringLiteral("LOTE"))));
            out.push_back(label(QStringLiteral("QRLote"), 16, 6.5, 60, rowText(d, l.row, "Lote"), 10, false, false));
            out.push_back(label(QStringLiteral("LCaducidad"), 80, 6.5, 25,
                                needsCaption(QStringLiteral("LCaducidad"), QStringLiteral("CADUCIDAD"))));
            out.push_back(label(QStringLiteral("QRCaducidad"), 106, 6.5, 40,
                                dateText(d.value(l.row, QStringLiteral("Caducidad"))), 10, false, false));
            return 12.0;
        },
        [](Kind k) { return k == Kind::GroupHeader ? 18.0
                         : k == Kind::Blank        ? 5.3
                                                   : 4.5; }, options);
}

// Prints the rows in the order they arrive, without the sort that the other lists apply, so the
// caller decides the sequence.
Document PrintMedicamentosPedir(const MemTable& data, const NeedsReportOptions& options)
{
    return flatList({neededTitle("FQRMedicamentosPediRMedicamento", "MEDICAMENTOS PENDIENTES DE ASIGNACION", options),
                     16,
                     {{"MEDICAMENTO", "IdMedicamento", 0, 18, false},
                      {"", "Medicamento", 19, 125, false},
                      {"FALTAN", "Faltan", 145, 22, true},
                      {"CAJAS", "Cajas", 168, 22, true}}},
                    data, options);
}

// Here PORCIONES stands over the field Cajas and CANTIDAD over Faltan, so the data set has to
// supply its figures under those field names.
Document PrintMedicamentosNecesarios(const MemTable& data, const NeedsReportOptions& options)
{
    const MemTable t = reordered(data, sortedRows(data, {QStringLiteral("IdMedicamento")}));
    return flatList({neededTitle("FQRMedicamentosNecesarios", "MEDICAMENTOS NECESARIOS PARA LA CARGA", options),
                     16,
                     {{"MEDICAMENTO", "IdMedicamento", 0, 18, false},
                      {"", "Medicamento", 19, 125, false},
                      {"CANTIDAD", "Faltan", 145, 22, true},
                      {"PORCIONES", "Cajas", 168, 22, true}}},
                    t, options);
}

Document PrintGruposNecesarios(const MemTable& data, const NeedsReportOptions& options)
{
    // Largest Faltan first, and equal amounts by name: B with 5, C with 9 and A with 5 print as C,
    // A, B.
    const MemTable t = reordered(
        data, sortedRows(data, {QStringLiteral("Faltan"), QStringLiteral("Medicamento")}, {QStringLiteral("Faltan")}));
    // The title is set at 14 instead of 16, and the first column is 25 wide where the other flat
    // lists have 18.
    return flatList({neededTitle("FQRGruposNecesarios", "GRUPOS MEDICAMENTOS NECESARIOS PARA LA CARGA", options),
                     14,
                     {{"MEDICAMENTO", "IdMedicamento", 0, 25, false},
                      {"", "Medicamento", 26, 118, false},
                      {"CANTIDAD", "Faltan", 145, 22, true},
                      {"PORCIONES", "Cajas", 168, 22, true}}},
                    t, options);
}

} // namespace qorv::labels
