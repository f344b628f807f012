/*
 * Composes unit-dose blisters of 28 cells in memory tables and turns them into label records and
 * export lines. CargaHospitalAsignarInventario plans the selected patients, fills the dose rows
 * and the needs, and charges the needs against a working copy of the stock. CargaHospitalComponer
 * passes those rows to the builder of one layout, which sorts them, gathers a blister at a time in
 * a UdWork and stores it through udAddBlister as header, lines and cell texts tied by the blister
 * number. The label and the export read those three tables alone, so composing has to come first.
 * A lot refill skips the planning and is built straight from the lot, and two helpers apart from
 * the composing sort a table and copy loads to the history.
 */
#include "loading/category/UnitDose.h"

#include "base/Cp1252.h"
#include "base/Log.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/LoadPlanning.h"
#include "loading/screens/PlanProblems.h"

#include <QFile>
#include <QSaveFile>
#include <QSqlQuery>
#include <QSqlRecord>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace qorv {

namespace {

// The weekly and by-day layouts use the cells as 7 columns of 4 takes; the take layouts and the
// lot refill number them one after the other. Cells count from 1, arrays from 0.
constexpr int kUdCells = 28;

// One unit-dose row, read once from the table for the builders.
struct UdRow {
    int idPaciente = 0;
    QString nombre, ref;
    QDate dia;
    // The take as a code, 10, 20, 30 or 40 from breakfast to night; udTakeRow turns it into the
    // row 1 to 4.
    int toma = 0;
    int idMedicamento = 0;
    // Size of one portion in units, 0.5 for a half; cantidad counts portions, not units.
    double porcion = 1;
    // -1 stands for an undefined dose, so a test for "nothing here" has to compare with 0 and not
    // with "less than 1".
    int cantidad = 0;
    QString medicamento, descripcion;
    // 0 marks an undefined dose, 1 a usable one.
    int icorrect = 1;
};

// Copies the table into plain structs and sorts the copy, so the caller's table keeps its own
// order. The builders detect the end of a blister by a change of key between neighbouring rows and
// depend on this sort.
std::vector<UdRow> udReadRows(const MemTable& t, bool byTake)
{
    std::vector<UdRow> out;
    out.reserve(std::size_t(t.rowCount()));
    for (int r = 0; r < t.rowCount(); ++r) {
        UdRow x;
        x.idPaciente = t.value(r, QStringLiteral("IdPaciente")).toInt();
        x.nombre = t.value(r, QStringLiteral("Nombre")).toString();
        x.ref = t.value(r, QStringLiteral("RefPaciente")).toString();
        x.dia = t.value(r, QStringLiteral("Dia")).toDate();
        x.toma = t.value(r, QStringLiteral("Toma")).toInt();
        x.idMedicamento = t.value(r, QStringLiteral("IdMedicamento")).toInt();
        x.porcion = t.value(r, QStringLiteral("Porcion")).toDouble();
        // The table field is a float, so it is rounded to the nearest whole number: 2.9999 reads
        // as 3 where a cast would give 2, and -1 stays -1.
        x.cantidad = int(std::lround(t.value(r, QStringLiteral("Cantidad")).toDouble()));
        x.medicamento = t.value(r, QStringLiteral("Medicamento")).toString();
        x.descripcion = t.value(r, QStringLiteral("Descripcion")).toString();
        x.icorrect = t.value(r, QStringLiteral("ICorrect")).toInt();
        out.push_back(std::move(x));
    }
    // The walk order: patient, day, take (patient, take, day for layout 5),
    // medication, portion; equal keys keep the table's order.
    std::stable_sort(out.begin(), out.end(), [byTake](const UdRow& a, const UdRow& b) {
        if (a.idPaciente != b.idPaciente)
            return a.idPaciente < b.idPaciente;
        // With byTake, one take of a patient stands together over all days, which
        // CargaHospitalPorTomaDia needs to close a blister when the take changes. Without it the
        // day goes first, and a day's four takes stand together for the weekly layout.
        if (byTake && a.toma != b.toma)
            return a.toma < b.toma;
        if (a.dia != b.dia)
            return a.dia < b.dia;
        if (!byTake && a.toma != b.toma)
            return a.toma < b.toma;
        if (a.idMedicamento != b.idMedicamento)
            return a.idMedicamento < b.idMedicamento;
        return a.porcion < b.porcion;
    });
    return out;
}

// Whole division, then a clamp: 10 gives 1, 40 gives 4, 0 gives 1 and 50 gives 4. The result is
// used in cell arithmetic and as a name index, so it must not leave 1 to 4.
int udTakeRow(int toma)
{
    return std::clamp(toma / 10, 1, 4);
}

// The blister being composed.
struct UdWork {
    // One medication at one portion size. The same medication as whole and as half units makes two
    // lines.
    struct Line {
        int idMedicamento = 0;
        double porcion = 1;
        QString medicamento, descripcion;
        int icorrect = 1;
        // Portions per cell, with cell 1 at index 0.
        std::array<int, kUdCells> counts{};
    };
    std::vector<Line> lines;
    // Label text by cell number, counted from 1. The map keeps the cells in ascending order, and
    // so the texts are stored in that order.
    std::map<int, QString> cells;
    QDate inicio, fin;
    QString textos, comment, ref, descRef;
    bool used = false;

    // Adds a row's portions to a cell, on the line of the same medication and portion or on a new
    // one. Rows that meet in the same cell are summed: counts of 1 and 2 give 3.
    void add(const UdRow& r, int cell)
    {
        used = true;
        // Portions are floating-point values, so they are matched within a tiny margin rather than
        // by exact equality.
        auto it = std::find_if(lines.begin(), lines.end(), [&](const Line& l) {
            return l.idMedicamento == r.idMedicamento && std::abs(l.porcion - r.porcion) < 1e-9;
        });
        if (it == lines.end()) {
            Line l;
            l.idMedicamento = r.idMedicamento;
            l.porcion = r.porcion;
            l.medicamento = r.medicamento;
            l.descripcion = r.descripcion;
            lines.push_back(l);
            // Taken again because push_back may move the vector's storage and leave the earlier
            // iterator invalid.
            it = lines.end() - 1;
        }
        // Goes one way only: once a row makes the line undefined, later good rows do not clear it.
        if (r.icorrect == 0)
            it->icorrect = 0;
        // A cell outside 1 to 28 adds no count. The line exists all the same, and udAddBlister
        // drops it if its counts add up to 0.
        if (cell >= 1 && cell <= kUdCells)
            it->counts[std::size_t(cell - 1)] += r.cantidad;
    }
    // Clears the dates, references and texts too, so a builder has to set them again when it opens
    // the next blister.
    void reset() { *this = UdWork(); }
};

// Gives 28 numbers with 27 separators and none at the end. One-digit counts take 55 characters and
// two-digit ones 83, which fits the 100 of PosoStr.
QString udJoinCounts(const std::array<int, kUdCells>& counts)
{
    QStringList parts;
    for (int c : counts)
        parts << QString::number(c);
    return parts.join(u';');
}

// One more than the highest number stored, or 1 for an empty header table, so composing into
// tables that already hold blisters goes on after them. The builders call it once and then count
// by themselves.
int udNextBlister(const UnitDoseBlisters& out)
{
    int n = 0;
    for (int r = 0; r < out.cab.rowCount(); ++r)
        n = std::max(n, out.cab.value(r, QStringLiteral("IdBlister")).toInt());
    return n + 1;
}

// CargaHospitalAnadirBlister: the composed blister under its number. Lines
// whose counts add up to 0 go, unless undefined; a blister left without
// lines is not kept (its number is used up all the same).
void udAddBlister(int numero, UdWork& w, UnitDoseLayout layout, const QDateTime& now, UnitDoseBlisters& out,
                  bool keepEmpty = false)
{
    // The blister as a whole becomes undefined as soon as one of its kept lines is.
    int icorrect = 1;
    int kept = 0;
    for (const UdWork::Line& l : w.lines) {
        int sum = 0;
        for (int c : l.counts)
            sum += c;
        // An undefined line is kept whatever its counts add up to, so that it shows up on the
        // blister instead of vanishing.
        if (sum == 0 && l.icorrect != 0)
            continue;
        ++kept;
        if (l.icorrect == 0)
            icorrect = 0;
        out.det.append({{QStringLiteral("IDBlister"), numero},
                        {QStringLiteral("IDMedicamento"), l.idMedicamento},
                        {QStringLiteral("Porcion"), l.porcion},
                        {QStringLiteral("PosoStr"), udJoinCounts(l.counts).left(100)},
                        {QStringLiteral("Medicamento"), l.medicamento.left(100)},
                        {QStringLiteral("Descripcion"), l.descripcion.left(100)},
                        {QStringLiteral("ICorrect"), l.icorrect}});
    }
    if (kept == 0 && !keepEmpty) {
        // The caller goes on with the same UdWork, so the texts and headings of the dropped
        // blister must be cleared or they would run into the next one.
        w.reset();
        return;
    }
    // All gathered texts are stored, also those of cells without a count: the weekly layout labels
    // the four takes of a day even when one has no dose.
    for (const auto& [cell, text] : w.cells)
        out.lit.append({{QStringLiteral("IDBlister"), numero},
                        {QStringLiteral("IDAlveolo"), cell},
                        {QStringLiteral("Text"), text.left(100)}});
    // TipoBlister holds the layout as a number; the label and the export switch on it later to
    // decide which header fields they show.
    out.cab.append({{QStringLiteral("IdBlister"), numero},
                    {QStringLiteral("FCreacion"), now},
                    {QStringLiteral("Finicio"), w.inicio.startOfDay()},
                    {QStringLiteral("FFin"), w.fin.startOfDay()},
                    {QStringLiteral("TipoBlister"), int(layout)},
                    {QStringLiteral("Comment"), w.comment.left(1000)},
                    {QStringLiteral("Textos"), w.textos.left(1000)},
                    {QStringLiteral("REF"), w.ref.left(50)},
                    {QStringLiteral("DESC_REF"), w.descRef.left(50)},
                    {QStringLiteral("ICorrect"), icorrect}});
    w.reset();
}

// Midnight is taken as "no time given": 5 March 2024 at 00:00 reads "05/03/2024", at 14:30 it
// reads "05/03/2024 14:30:00". Blister dates stored as the start of a day therefore print as plain
// days.
QString udDateTimeText(const QDateTime& dt)
{
    QString s = unitDoseDayText(dt.date());
    if (dt.time() != QTime(0, 0))
        s += u' ' + dt.time().toString(QStringLiteral("HH:mm:ss"));
    return s;
}

// The patients in the order they first appear, and the days in order: the
// two axes of the layouts that put several patients on one blister.
struct UdAxes {
    std::vector<int> patientOrder;
    std::vector<QDate> days;
};
// Rows from udReadRows are sorted by patient already, so the order of first appearance is
// ascending IdPaciente and not the order of the ward's list.
UdAxes udPatientsAndDays(const std::vector<UdRow>& rows)
{
    UdAxes a;
    for (const UdRow& r : rows) {
        if (std::find(a.patientOrder.begin(), a.patientOrder.end(), r.idPaciente) == a.patientOrder.end())
            a.patientOrder.push_back(r.idPaciente);
        if (std::find(a.days.begin(), a.days.end(), r.dia) == a.days.end())
            a.days.push_back(r.dia);
    }
    // Needed because the rows run patient by patient: a second patient may bring in a day earlier
    // than the first one's days.
    std::sort(a.days.begin(), a.days.end());
    return a;
}

} // namespace

// The reverse of udTakeRow for rows 1 to 4: row 3 gives 30. A row outside that range is pulled to
// the nearest end.
int unitDoseTakeCode(int row)
{
    return std::clamp(row, 1, 4) * 10;
}

// Any code yields a name, since udTakeRow clamps it: 30 is row 3 and reads "CENA".
QString unitDoseTakeName(int code)
{
    static const char* const names[] = {"DESAYUNO", "COMIDA", "CENA", "NOCHE"};
    return QString::fromLatin1(names[udTakeRow(code) - 1]);
}

// Qt counts weekdays from 1 for Monday to 7 for Sunday. An invalid date has weekday 0, which would
// index before the array, hence the empty text for it.
QString unitDoseDayName(const QDate& day)
{
    static const char* const names[] = {"LUNES", "MARTES", "MIERCOLES", "JUEVES", "VIERNES", "SABADO", "DOMINGO"};
    return day.isValid() ? QString::fromLatin1(names[day.dayOfWeek() - 1]) : QString();
}

QString unitDoseDayText(const QDate& day)
{
    return day.toString(QStringLiteral("dd/MM/yyyy"));
}

// Drops the fraction marks and keeps the first three words, to fit a cell: "ABC (1/2) 10 MG
// TABLETS" becomes "ABC 10 MG".
QString unitDoseShortName(const QString& name)
{
    QString n = name;
    for (const char* mark : {"(1/2)", "(1/4)", "(1/8)", "(1/3)"})
        n.remove(QLatin1String(mark));
    // Removing a mark leaves two spaces in a row; skipping empty parts keeps that gap from
    // counting as one of the three words.
    return n.split(u' ', Qt::SkipEmptyParts).mid(0, 3).join(u' ');
}

// One row stands for a patient, day, take, medication and portion, the key
// CargaHospitalDosisPorCelda looks up before it adds one. Dosis is the index of the dose within
// the plan of its slice, so it starts again at 0 with each slice and identifies nothing by itself.
void defineUnitDoseRows(MemTable& t)
{
    t.clearFields();
    t.addField(QStringLiteral("IdPaciente"), FieldType::Integer);
    t.addField(QStringLiteral("Nombre"), FieldType::WideText, 250);
    t.addField(QStringLiteral("RefPaciente"), FieldType::WideText, 50);
    t.addField(QStringLiteral("Dia"), FieldType::Date);
    t.addField(QStringLiteral("Toma"), FieldType::Integer);
    t.addField(QStringLiteral("IdMedicamento"), FieldType::Integer);
    t.addField(QStringLiteral("Dosis"), FieldType::Integer);
    t.addField(QStringLiteral("Porcion"), FieldType::Float);
    t.addField(QStringLiteral("Cantidad"), FieldType::Float);
    t.addField(QStringLiteral("Medicamento"), FieldType::WideText, 250);
    t.addField(QStringLiteral("Descripcion"), FieldType::WideText, 250);
    t.addField(QStringLiteral("ICorrect"), FieldType::Integer);
    t.createDataSet();
}

// One row stands for one planned dose of a patient in one slice of up to seven days. CantNeed,
// CantInv and Faltan are in units, Porciones in portions.
void defineUnitDoseNeeds(MemTable& t)
{
    t.clearFields();
    t.addField(QStringLiteral("Fecini"), FieldType::Date);
    t.addField(QStringLiteral("Fecfin"), FieldType::Date);
    t.addField(QStringLiteral("IdPaciente"), FieldType::Integer);
    t.addField(QStringLiteral("IdMedicamento"), FieldType::Integer);
    t.addField(QStringLiteral("Nombre"), FieldType::WideText, 250);
    t.addField(QStringLiteral("Medicamento"), FieldType::WideText, 250);
    t.addField(QStringLiteral("CantInv"), FieldType::Float);
    t.addField(QStringLiteral("CantNeed"), FieldType::Float);
    t.addField(QStringLiteral("Porcion"), FieldType::Float);
    t.addField(QStringLiteral("RefPaciente"), FieldType::WideText, 50);
    t.addField(QStringLiteral("NCarga"), FieldType::Integer);
    t.addField(QStringLiteral("Porciones"), FieldType::Integer);
    t.addField(QStringLiteral("Faltan"), FieldType::Float);
    t.addField(QStringLiteral("Categoria"), FieldType::WideText, 100);
    t.createDataSet();
}

// Holds the stock of one patient at a time, as a working copy: unitDoseAssignStock lowers Cantidad
// and removes used-up rows here, not in the database.
void defineUnitDoseStock(MemTable& t)
{
    t.clearFields();
    t.addField(QStringLiteral("IdPaciente"), FieldType::Integer);
    t.addField(QStringLiteral("IdMedicamento"), FieldType::Integer);
    t.addField(QStringLiteral("IdMedicamentoR"), FieldType::Integer);
    t.addField(QStringLiteral("Cantidad"), FieldType::Float);
    t.addField(QStringLiteral("Lote"), FieldType::WideText, 50);
    t.addField(QStringLiteral("Caducidad"), FieldType::Date);
    t.createDataSet();
}

// Selected decides who is planned; a patient without it gets no needs, no rows and so no blister.
void defineUnitDosePatients(MemTable& t)
{
    t.clearFields();
    t.addField(QStringLiteral("IdPaciente"), FieldType::Integer);
    t.addField(QStringLiteral("refPaciente"), FieldType::WideText, 50);
    t.addField(QStringLiteral("DNI"), FieldType::WideText, 9);
    t.addField(QStringLiteral("Nombre"), FieldType::WideText, 250);
    t.addField(QStringLiteral("Selected"), FieldType::Boolean);
    t.addField(QStringLiteral("Categoria"), FieldType::WideText, 100);
    t.createDataSet();
}

// The label record: A1 to A28 are the cells, D1 to D7 the column headings, and LMEDI a block of
// text whose content depends on the layout.
void defineUnitDoseLabel(MemTable& t)
{
    t.clearFields();
    t.addField(QStringLiteral("NUMCARGA"), FieldType::WideText, 50);
    for (int i = 1; i <= kUdCells; ++i)
        t.addField(QStringLiteral("A%1").arg(i), FieldType::WideText, 100);
    for (int i = 1; i <= 7; ++i)
        t.addField(QStringLiteral("D%1").arg(i), FieldType::WideText, 100);
    t.addField(QStringLiteral("LMEDI"), FieldType::Memo);
    t.addField(QStringLiteral("REF"), FieldType::WideText, 50);
    t.addField(QStringLiteral("DESC_REF"), FieldType::WideText, 150);
    t.addField(QStringLiteral("DESC_CATEGORIA"), FieldType::WideText, 150);
    t.addField(QStringLiteral("DESC_FECHAS"), FieldType::WideText, 150);
    t.createDataSet();
}

// Three tables joined by the blister number: cab with one row per blister, det with one per
// medication line, and lit with one per cell text.
UnitDoseBlisters::UnitDoseBlisters()
{
    cab.addField(QStringLiteral("IdBlister"), FieldType::Integer);
    cab.addField(QStringLiteral("FCreacion"), FieldType::DateTime);
    cab.addField(QStringLiteral("Finicio"), FieldType::DateTime);
    cab.addField(QStringLiteral("FFin"), FieldType::DateTime);
    cab.addField(QStringLiteral("TipoBlister"), FieldType::Integer);
    cab.addField(QStringLiteral("Comment"), FieldType::WideText, 1000);
    cab.addField(QStringLiteral("Textos"), FieldType::WideText, 1000);
    cab.addField(QStringLiteral("REF"), FieldType::WideText, 50);
    cab.addField(QStringLiteral("DESC_REF"), FieldType::WideText, 150);
    cab.addField(QStringLiteral("ICorrect"), FieldType::Integer);
    cab.createDataSet();
    det.addField(QStringLiteral("IDBlister"), FieldType::Integer);
    det.addField(QStringLiteral("IDMedicamento"), FieldType::Integer);
    det.addField(QStringLiteral("Porcion"), FieldType::Float);
    det.addField(QStringLiteral("PosoStr"), FieldType::WideText, 100);
    det.addField(QStringLiteral("Medicamento"), FieldType::WideText, 100);
    det.addField(QStringLiteral("Descripcion"), FieldType::WideText, 100);
    det.addField(QStringLiteral("ICorrect"), FieldType::Integer);
    det.createDataSet();
    lit.addField(QStringLiteral("IDBlister"), FieldType::Integer);
    lit.addField(QStringLiteral("IDAlveolo"), FieldType::Integer);
    lit.addField(QStringLiteral("Text"), FieldType::WideText, 100);
    lit.createDataSet();
}

// Empties the rows and keeps the field definitions. Numbering then starts at 1 again, because
// udNextBlister reads it from cab.
void UnitDoseBlisters::clear()
{
    cab.emptyDataSet();
    det.emptyDataSet();
    lit.emptyDataSet();
}

// Adds to one cell of a count list and always returns 28 counts. "1;0;" with cell 2 and amount 3
// loses its empty tail, is padded with zeros and becomes "1;3;0;0" and so on. An empty list counts
// as all zeros, and a cell outside 1 to 28 changes no count.
QString SumarEnCelda(const QString& list, int cell, int amount)
{
    QStringList parts = list.split(u';');
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    while (parts.size() < kUdCells)
        parts << QStringLiteral("0");
    if (cell >= 1 && cell <= kUdCells)
        parts[cell - 1] = QString::number(parts[cell - 1].toInt() + amount);
    return parts.mid(0, kUdCells).join(u';');
}

double unitDoseUsable(double cantidad, double porcion)
{
    if (cantidad <= 0)
        return 0;
    // Without a portion size there is nothing to divide by, so the whole amount counts.
    if (porcion <= 0)
        return cantidad;
    // Whole portions only; the small margin keeps 1 / (1/3) at 3.
    const double portions = std::floor(cantidad / porcion + 1e-6);
    // Rounding to two decimals removes floating-point residue from the product: three portions of
    // 0.33 give 0.99.
    return std::round(portions * porcion * 100.0) / 100.0;
}

void unitDoseAssignStock(MemTable& needs, int idPaciente, MemTable& stock, bool stockControl)
{
    for (int n = 0; n < needs.rowCount(); ++n) {
        if (needs.value(n, QStringLiteral("IdPaciente")).toInt() != idPaciente)
            continue;
        double need = needs.value(n, QStringLiteral("CantNeed")).toDouble();
        // Without stock control the need counts as fully covered, so Faltan comes out as 0 and the
        // stock is not touched.
        if (!stockControl) {
            needs.setValue(n, QStringLiteral("CantInv"), need);
            continue;
        }
        const int med = needs.value(n, QStringLiteral("IdMedicamento")).toInt();
        const double porcion = needs.value(n, QStringLiteral("Porcion")).toDouble();
        const QDate fin = needs.value(n, QStringLiteral("Fecfin")).toDate();
        double cantInv = needs.value(n, QStringLiteral("CantInv")).toDouble();
        int s = 0;
        while (s < stock.rowCount() && need > 1e-9) {
            if (stock.value(s, QStringLiteral("IdMedicamento")).toInt() != med) {
                ++s;
                continue;
            }
            const double cantidad = stock.value(s, QStringLiteral("Cantidad")).toDouble();
            const QDate cad = stock.value(s, QStringLiteral("Caducidad")).toDate();
            // Stock that expires before the last day of the slice gives nothing; stock expiring on
            // that very day still counts. The unusable row stays in the table, since a need with
            // an earlier end may not rule it out.
            const double usable = (cad.isValid() && cad < fin) ? 0.0 : unitDoseUsable(cantidad, porcion);
            if (need >= usable) {
                need -= usable;
                cantInv += usable;
                const double left = cantidad - usable;
                if (std::abs(left) < 1e-9) {
                    // The index stays where it is after a removal, because the following row has
                    // moved into this place; stepping on would skip it.
                    stock.remove(s);
                    continue;
                }
                stock.setValue(s, QStringLiteral("Cantidad"), left);
            } else {
                // This row holds more than is needed: it keeps the rest, and a need of 0 ends the
                // walk.
                stock.setValue(s, QStringLiteral("Cantidad"), cantidad - need);
                cantInv += need;
                need = 0;
            }
            ++s;
        }
        needs.setValue(n, QStringLiteral("CantInv"), cantInv);
    }
}

// Spreads the doses of one plan over rows by day and take. The plan's counts are laid out by
// weekday, Monday first with four takes a day, and are mapped to the real dates of the slice.
void CargaHospitalDosisPorCelda(int idPaciente, const QString& nombre, const QString& refPaciente, MemTable& rows,
                                const TRecarga& plan, const QDate& inicio, const QDate& fin)
{
    // The slice's day of each weekday (Monday first), when it has one.
    std::array<QDate, 7> diaDe{};
    // At most seven days are mapped, so no weekday is assigned twice. For a slice from Wednesday
    // to the next Tuesday, index 2 is its first day and index 1 its last.
    for (QDate d = inicio; d.isValid() && d <= fin && inicio.daysTo(d) < 7; d = d.addDays(1))
        diaDe[std::size_t(d.dayOfWeek() - 1)] = d;
    for (int i = 0; i < plan.DosisCount(); ++i) {
        const TDosisPtr dp = plan.GetDosis(i);
        // CargaHospitalAsignarInventario applies the same condition to the needs. The two have to
        // stay alike, or the needs would count doses that no blister holds.
        if (!dp || !dp->SPD || dp->toma5)
            continue;
        const bool undefined = dp->Mode == dm_error_spd;
        const QStringList counts = dp->GetStrDosisArray().split(u';');
        const double porcion = dp->Porcion.toDouble();
        for (int cell = 1; cell <= kUdCells; ++cell) {
            // Cell 6 gives (6 - 1) / 4 = 1, Tuesday, and (6 - 1) % 4 + 1 = 2, the second take,
            // code 20. Weekdays outside a short slice have no date and are skipped.
            const QDate dia = diaDe[std::size_t((cell - 1) / 4)];
            if (!dia.isValid())
                continue;
            const int toma = unitDoseTakeCode((cell - 1) % 4 + 1);
            // A count list shorter than 28 reads as 0 for the cells it lacks.
            const int count = cell - 1 < counts.size() ? counts[cell - 1].toInt() : 0;
            // Two doses of a plan may share medication and portion; their counts then meet in one
            // row instead of making a second row for the same key.
            const int r = rows.locate(QStringLiteral("IDPaciente;IdMedicamento;Dia;toma;porcion"),
                                      {idPaciente, dp->idMedicamento, dia, toma, porcion});
            if (undefined) {
                // An undefined dose is shown as such, never as a count.
                if (r >= 0) {
                    rows.setValue(r, QStringLiteral("Cantidad"), -1);
                    rows.setValue(r, QStringLiteral("ICorrect"), 0);
                    continue;
                }
            } else if (r >= 0) {
                rows.setValue(r, QStringLiteral("Cantidad"),
                              rows.value(r, QStringLiteral("Cantidad")).toDouble() + count);
                continue;
            }
            // A row is added for a count of 0 too. The weekly layout draws a column for such a day
            // from it, while the two take layouts pass over zero counts.
            rows.append({{QStringLiteral("IdPaciente"), idPaciente},
                         {QStringLiteral("Nombre"), nombre},
                         {QStringLiteral("RefPaciente"), refPaciente},
                         {QStringLiteral("Dia"), dia},
                         {QStringLiteral("Toma"), toma},
                         {QStringLiteral("IdMedicamento"), dp->idMedicamento},
                         {QStringLiteral("Dosis"), i},
                         {QStringLiteral("Porcion"), porcion},
                         {QStringLiteral("Cantidad"), undefined ? -1 : count},
                         {QStringLiteral("Medicamento"), dp->ProductName},
                         {QStringLiteral("Descripcion"), dp->Descripcion},
                         {QStringLiteral("ICorrect"), undefined ? 0 : 1}});
        }
    }
}

// Plans each selected patient, writes needs and rows, then assigns the stock. The needs are
// emptied first, but the rows are added to whatever the caller's table holds. The data module's
// active patient is changed along the way and not set back.
void CargaHospitalAsignarInventario(TDM& dm, const MemTable& patients, MemTable& stock, MemTable& needs, MemTable& rows,
                                    const QDate& inicio, const QDate& fin, QStringList* noPlanificadas)
{
    needs.emptyDataSet();
    int nCarga = 1;
    for (int p = 0; p < patients.rowCount(); ++p) {
        if (!patients.value(p, QStringLiteral("Selected")).toBool())
            continue;
        const int id = patients.value(p, QStringLiteral("IdPaciente")).toInt();
        const QString nombre = patients.value(p, QStringLiteral("Nombre")).toString();
        const QString ref = patients.value(p, QStringLiteral("refPaciente")).toString();
        const QString categoria = patients.value(p, QStringLiteral("Categoria")).toString();
        // A patient that cannot be selected is passed over before anything is written for them.
        if (!dm.Paciente_SelByID(QString::number(id)))
            continue;
        dm.setIdPacienteActivo(id);
        const QVariant icon = dm.fgleerdato(QStringLiteral("SELECT IConInven FROM Paciente WHERE idPaciente = :p"),
                                            {{QStringLiteral("p"), id}});
        // Stock control is on unless the stored value reads as 0: NULL and blank text count as on.
        const bool control = icon.isNull() || icon.toString().trimmed().isEmpty() || icon.toInt() != 0;
        // Emptied for each patient, so that nobody is served from another patient's stock.
        stock.emptyDataSet();
        // The order by idInventario decides which stock is used up first: the lowest number, not
        // the earliest expiry.
        QSqlQuery q = runQuery(
            dm.mainDb(),
            QStringLiteral("SELECT idMedicamento, IdMedicamentoReal, CantidadRestante, Lote, Caducidad "
                           "FROM Inventario WHERE idPaciente = :p ORDER BY idInventario"),
            {{QStringLiteral("p"), id}});
        while (q.next())
            stock.append({{QStringLiteral("IdPaciente"), id},
                          {QStringLiteral("IdMedicamento"), q.value(0)},
                          {QStringLiteral("IdMedicamentoR"), q.value(1)},
                          {QStringLiteral("Cantidad"), q.value(2)},
                          {QStringLiteral("Lote"), q.value(3)},
                          {QStringLiteral("Caducidad"), dbToDate(q.value(4))}});
        // Every slice is planned first: a patient with a line left out is
        // composed into no blister at all (none short of a medicine), and
        // the line is named.
        struct Slice {
            // The plan is held by pointer, so a growing vector moves the pointer and not the plan.
            QDate desde, hasta;
            std::unique_ptr<TRecarga> plan;
        };
        std::vector<Slice> slices;
        QStringList leftOut;
        // Cuts the period into slices of at most seven days, as a plan has one column per weekday.
        // The 1st to the 10th gives 1 to 7 and 8 to 10. An invalid start or an end before it gives
        // no slice at all.
        for (QDate desde = inicio; desde.isValid() && desde <= fin;) {
            const QDate hasta = std::min(desde.addDays(6), fin);
            auto plan = std::make_unique<TRecarga>();
            const PlanOutcome outcome = RecargaGetFromInventario(dm, *plan, desde, hasta, 0);
            leftOut += lineasNoPlanificadas(outcome.problems, ref + u' ' + nombre);
            slices.push_back({desde, hasta, std::move(plan)});
            desde = hasta.addDays(1);
        }
        if (!leftOut.isEmpty()) {
            // A line that fails in several weeks would be listed once per slice; it is reported
            // once.
            leftOut.removeDuplicates();
            for (const QString& l : std::as_const(leftOut))
                LogWrite(QStringLiteral(": UNIDOSIS: patient left out of the blisters: ") + l);
            if (noPlanificadas)
                *noPlanificadas += leftOut;
            // Leaves before any need or row has been written, so the patient leaves no trace in
            // either table.
            continue;
        }
        for (const Slice& slice : slices) {
            const QDate& desde = slice.desde;
            const QDate& hasta = slice.hasta;
            const TRecarga& plan = *slice.plan;
            for (const TDosisPtr& d : plan.Doses()) {
                if (!d->SPD || d->toma5)
                    continue;
                const double porcion = d->Porcion.toDouble();
                // Portions become units here: 14 portions of 0.5 need 7 units. A negative pill
                // total counts as 0, so it cannot lower the need. NCarga runs on across patients
                // and fixes the final order of the needs.
                needs.append({{QStringLiteral("IdMedicamento"), d->idMedicamento},
                              {QStringLiteral("Fecini"), desde},
                              {QStringLiteral("Fecfin"), hasta},
                              {QStringLiteral("IdPaciente"), id},
                              {QStringLiteral("Nombre"), nombre},
                              {QStringLiteral("RefPaciente"), ref},
                              {QStringLiteral("Categoria"), categoria},
                              {QStringLiteral("Medicamento"), d->ProductName},
                              {QStringLiteral("Porcion"), porcion},
                              {QStringLiteral("CantNeed"), porcion * std::max(0, d->TotalPills)},
                              {QStringLiteral("CantInv"), 0.0},
                              {QStringLiteral("Porciones"), std::max(0, d->TotalPills)},
                              {QStringLiteral("NCarga"), nCarga++}});
            }
            CargaHospitalDosisPorCelda(id, nombre, ref, rows, plan, desde, hasta);
        }
        // Runs once all slices of the patient have their needs, so the weeks share one stock and
        // an earlier week draws on it before a later one.
        unitDoseAssignStock(needs, id, stock, control);
    }
    needs.setIndex({QStringLiteral("NCarga")});
    // Worked out last, when CantInv is final for all patients; what remains above 0 is what the
    // stock could not cover.
    for (int n = 0; n < needs.rowCount(); ++n)
        needs.setValue(n, QStringLiteral("Faltan"),
                       needs.value(n, QStringLiteral("CantNeed")).toDouble()
                           - needs.value(n, QStringLiteral("CantInv")).toDouble());
}

// One patient per blister, a column per day and a cell per take: a dose of take 20 on the third
// day goes to cell (3 - 1) * 4 + 2 = 10. A blister ends after seven days or with the patient, so
// ten days make one of seven columns and one of three.
void CargaHospitalPorPaciente(const MemTable& table, UnitDoseBlisters& out, const QDateTime& now)
{
    const std::vector<UdRow> rows = udReadRows(table, false);
    int numero = udNextBlister(out);
    UdWork w;
    std::size_t i = 0;
    while (i < rows.size()) {
        const int pac = rows[i].idPaciente;
        int col = 0;
        QDate last;
        while (i < rows.size() && rows[i].idPaciente == pac) {
            const QDate dia = rows[i].dia;
            // Tested when an eighth day turns up and not after the seventh, so a patient with
            // exactly seven days gets no empty second blister.
            if (col == 7) {
                w.fin = last;
                udAddBlister(numero++, w, UnitDoseLayout::PatientWeek, now, out);
                col = 0;
            }
            if (col == 0) {
                // A continuation starts on the day after the previous blister's last one, even if
                // its first row is later, so the printed periods join up.
                w.inicio = last.isValid() ? last.addDays(1) : dia;
                w.ref = rows[i].ref;
                w.descRef = rows[i].nombre;
                w.comment = QString::number(pac) + u';' + rows[i].nombre;
            }
            ++col;
            for (int t = 1; t <= 4; ++t)
                w.cells[(col - 1) * 4 + t] = unitDoseDayName(dia) + u';' + unitDoseTakeName(unitDoseTakeCode(t));
            // Column headings, each ended by ';'; the label splits them into D1 to D7 again.
            w.textos += unitDoseDayName(dia) + u';';
            // Takes in all rows of the day in one go. This is what moves i forward; the loops
            // around it rely on it to end.
            for (; i < rows.size() && rows[i].idPaciente == pac && rows[i].dia == dia; ++i)
                w.add(rows[i], (col - 1) * 4 + udTakeRow(rows[i].toma));
            last = dia;
        }
        // The patient had at least one row, so a blister is still open here and its last day is
        // known.
        w.fin = last;
        udAddBlister(numero++, w, UnitDoseLayout::PatientWeek, now, out);
    }
}

// One day per blister with up to seven patients as columns, four takes each. Eight patients on a
// day make two blisters, the second with one column.
void CargaHospitalPorFecha(const MemTable& table, UnitDoseBlisters& out, const QDateTime& now)
{
    std::vector<UdRow> rows = udReadRows(table, false);
    // Day first, then patient in the order patients first appear.
    const auto [patientOrder, days] = udPatientsAndDays(rows);
    int numero = udNextBlister(out);
    UdWork w;
    for (const QDate& dia : days) {
        int col = 0;
        for (int pac : patientOrder) {
            // Pointers into rows, which stays unchanged while they are in use.
            std::vector<const UdRow*> mine;
            for (const UdRow& r : rows)
                if (r.idPaciente == pac && r.dia == dia)
                    mine.push_back(&r);
            // A patient without rows on this day takes up no column; the next one moves up.
            if (mine.empty())
                continue;
            if (col == 0) {
                w.inicio = w.fin = dia;
                w.ref = unitDoseDayText(dia);
            }
            ++col;
            for (int t = 1; t <= 4; ++t)
                w.cells[(col - 1) * 4 + t] = mine.front()->nombre + u';' + unitDoseTakeName(unitDoseTakeCode(t));
            w.textos += mine.front()->nombre + u';';
            w.descRef += mine.front()->ref + u';';
            for (const UdRow* r : mine)
                w.add(*r, (col - 1) * 4 + udTakeRow(r->toma));
            // Closed as soon as the seventh column is filled. Setting col to 0 keeps the check
            // after the loop from adding an empty blister.
            if (col == 7) {
                udAddBlister(numero++, w, UnitDoseLayout::PatientsByDay, now, out);
                col = 0;
            }
        }
        if (col > 0)
            udAddBlister(numero++, w, UnitDoseLayout::PatientsByDay, now, out);
    }
}

// One blister per day and take with a cell per patient. All medications of the patient for that
// take go into the same cell, as separate lines.
void CargaHospitalPorToma(const MemTable& table, UnitDoseBlisters& out, const QDateTime& now)
{
    const std::vector<UdRow> rows = udReadRows(table, false);
    const auto [patientOrder, days] = udPatientsAndDays(rows);
    int numero = udNextBlister(out);
    UdWork w;
    for (const QDate& dia : days) {
        for (int toma : {10, 20, 30, 40}) {
            int cell = 0;
            const auto start = [&] {
                w.inicio = w.fin = dia;
                w.comment = unitDoseDayText(dia) + u';' + unitDoseTakeName(toma);
                w.ref = unitDoseDayText(dia);
                w.descRef = unitDoseTakeName(toma);
            };
            for (int pac : patientOrder) {
                std::vector<const UdRow*> mine;
                // Zero counts would give a patient an empty cell. The -1 of an undefined dose
                // passes this test and so stays visible.
                for (const UdRow& r : rows)
                    if (r.idPaciente == pac && r.dia == dia && r.toma == toma && r.cantidad != 0)
                        mine.push_back(&r);
                if (mine.empty())
                    continue;
                // Closes when a 29th patient needs a cell, so exactly 28 patients stay on one
                // blister. start() then sets the header again, which storing the blister has
                // cleared.
                if (cell == kUdCells) {
                    udAddBlister(numero++, w, UnitDoseLayout::PatientsByTake, now, out);
                    cell = 0;
                }
                if (cell == 0)
                    start();
                ++cell;
                w.cells[cell] = mine.front()->nombre + u';' + unitDoseTakeName(toma);
                for (const UdRow* r : mine)
                    w.add(*r, cell);
            }
            if (cell > 0)
                udAddBlister(numero++, w, UnitDoseLayout::PatientsByTake, now, out);
        }
    }
}

// One patient and one take per blister, with a cell for each day and medication. Needs the rows
// sorted by take before day, so that a change of patient or take ends the group.
void CargaHospitalPorTomaDia(const MemTable& table, UnitDoseBlisters& out, const QDateTime& now)
{
    const std::vector<UdRow> rows = udReadRows(table, true);
    // The earliest day among all rows, not just this patient's: the first blister of each patient
    // and take is dated from it, and continuations from their own first row.
    QDate first;
    for (const UdRow& r : rows)
        if (!first.isValid() || r.dia < first)
            first = r.dia;
    int numero = udNextBlister(out);
    UdWork w;
    std::size_t i = 0;
    while (i < rows.size()) {
        const int pac = rows[i].idPaciente;
        const int toma = rows[i].toma;
        // The portion is not part of the key: a whole and a half of the same medication on one day
        // share a cell as two lines.
        std::map<std::pair<qint64, int>, int> cellOf; // (day, medication) -> cell
        int used = 0;
        bool open = false;
        // Has to follow udAddBlister, which clears the header fields set here. Emptying cellOf
        // makes the cells count from 1 again on the new blister.
        const auto start = [&](const QDate& inicio) {
            open = true;
            w.inicio = inicio;
            w.comment = rows[i].nombre + u';' + unitDoseTakeName(toma);
            w.ref = rows[i].ref;
            w.descRef = rows[i].nombre + u' ' + unitDoseTakeName(toma);
            cellOf.clear();
            used = 0;
        };
        for (; i < rows.size() && rows[i].idPaciente == pac && rows[i].toma == toma; ++i) {
            const UdRow& r = rows[i];
            if (r.cantidad == 0)
                continue;
            if (!open)
                start(first);
            const auto key = std::make_pair(r.dia.toJulianDay(), r.idMedicamento);
            auto it = cellOf.find(key);
            if (it == cellOf.end()) {
                // Asked only for a new day and medication; a row whose cell exists is still added
                // to a full blister.
                if (used == kUdCells) {
                    udAddBlister(numero++, w, UnitDoseLayout::PatientTake, now, out);
                    start(r.dia);
                }
                ++used;
                it = cellOf.emplace(key, used).first;
                w.cells[used] = unitDoseDayText(r.dia) + QStringLiteral(" - ") + unitDoseTakeName(toma) + u';'
                    + unitDoseShortName(r.medicamento);
            }
            // Days ascend within a take, so the last row added leaves the latest day here.
            w.fin = r.dia;
            w.add(r, it->second);
        }
        // A group with nothing but zero counts never opened a blister, so none is stored.
        if (open)
            udAddBlister(numero++, w, UnitDoseLayout::PatientTake, now, out);
    }
}

// Spreads the units of a lot one per cell: 60 units make blisters of 28, 28 and 4. With 0 units or
// fewer nothing is composed.
void CargaHospitalCabecera(const LotRefill& lot, UnitDoseBlisters& out, const QDateTime& now)
{
    int numero = udNextBlister(out);
    int left = lot.unidades;
    UdWork w;
    while (left > 0) {
        const int here = std::min(left, kUdCells);
        left -= here;
        UdRow r;
        r.idMedicamento = lot.cn.toInt();
        r.porcion = 1;
        r.medicamento = lot.medicamento;
        r.descripcion = lot.descripcion;
        r.cantidad = 1;
        for (int c = 1; c <= here; ++c) {
            w.add(r, c);
            w.cells[c] = lot.cn + u';' + lot.medicamento + u';' + lot.lote + u' ' + lot.caducidad;
        }
        w.ref = lot.cn;
        w.descRef = lot.medicamento;
        // Two headings parted by ';', which the label shows as separate lines.
        w.textos = QStringLiteral("LOTE : ") + lot.lote + QStringLiteral(";CADUCIDAD : ") + lot.caducidad;
        udAddBlister(numero++, w, UnitDoseLayout::LotRefill, now, out);
        // The last blister carries the moment, the full ones the day.
        const int r0 = out.cab.rowCount() - 1;
        // left is already lowered by this blister, so above 0 means more follow. With 56 units the
        // second blister is full too, yet as the last one it carries the moment.
        const QDateTime when = left > 0 ? now.date().startOfDay() : now;
        // Replaces the dates udAddBlister wrote, as no period was set on this blister.
        out.cab.setValue(r0, QStringLiteral("Finicio"), when);
        out.cab.setValue(r0, QStringLiteral("FFin"), when);
    }
}

// Adds the blisters of the chosen layout to what out already holds; a caller that wants a fresh
// set has to clear it first.
void CargaHospitalComponer(UnitDoseLayout layout, const MemTable& rows, UnitDoseBlisters& out, const QDateTime& now)
{
    switch (layout) {
    case UnitDoseLayout::PatientWeek:
        CargaHospitalPorPaciente(rows, out, now);
        break;
    case UnitDoseLayout::PatientsByDay:
        CargaHospitalPorFecha(rows, out, now);
        break;
    case UnitDoseLayout::PatientsByTake:
        CargaHospitalPorToma(rows, out, now);
        break;
    case UnitDoseLayout::PatientTake:
        CargaHospitalPorTomaDia(rows, out, now);
        break;
    // A lot refill has no patient rows to work from; CargaHospitalCabecera composes it.
    case UnitDoseLayout::LotRefill:
        break;
    }
}

// Rebuilds label as a single row for one blister and returns its layout number. For an unknown
// blister it returns 0 and leaves label empty, so the result has to be checked before printing.
int CargaHospitalCeldasBlister(int idBlister, const QString& categoria, const UnitDoseBlisters& b, MemTable& label)
{
    label.emptyDataSet();
    const int h = b.cab.locate(QStringLiteral("IdBlister"), {idBlister});
    if (h < 0)
        return 0;
    const int layout = b.cab.value(h, QStringLiteral("TipoBlister")).toInt();
    QVariantMap row;
    row[QStringLiteral("NUMCARGA")] = QString::number(idBlister);
    for (int r = 0; r < b.lit.rowCount(); ++r) {
        if (b.lit.value(r, QStringLiteral("IDBlister")).toInt() != idBlister)
            continue;
        const int cell = b.lit.value(r, QStringLiteral("IDAlveolo")).toInt();
        // The label record has fields for cells 1 to 28 alone. The ';' inside a text becomes a
        // line break, so "LUNES;CENA" prints on two lines.
        if (cell >= 1 && cell <= kUdCells)
            row[QStringLiteral("A%1").arg(cell)] =
                b.lit.value(r, QStringLiteral("Text")).toString().replace(u';', u'\n');
    }
    const QStringList textos = b.cab.value(h, QStringLiteral("Textos")).toString().split(u';');
    QStringList d;
    for (int i = 0; i < 7; ++i) {
        // Always fills seven headings; those the blister lacks become empty texts.
        d << (i < textos.size() ? textos[i] : QString());
        row[QStringLiteral("D%1").arg(i + 1)] = d.last();
    }
    row[QStringLiteral("REF")] = b.cab.value(h, QStringLiteral("REF"));
    row[QStringLiteral("DESC_REF")] = b.cab.value(h, QStringLiteral("DESC_REF"));
    row[QStringLiteral("DESC_CATEGORIA")] = categoria;
    const QString fechas = QStringLiteral("FECHA INICIO : ")
        + udDateTimeText(b.cab.value(h, QStringLiteral("Finicio")).toDateTime()) + QStringLiteral(" FECHA FIN : ")
        + udDateTimeText(b.cab.value(h, QStringLiteral("FFin")).toDateTime());
    QStringList lmedi;
    // Decides what LMEDI shows and which header fields are blanked. Layouts outside these cases
    // keep REF, DESC_REF and the headings, with LMEDI and the dates left empty.
    switch (layout) {
    case 1:
        for (int r = 0; r < b.det.rowCount(); ++r)
            if (b.det.value(r, QStringLiteral("IDBlister")).toInt() == idBlister)
                lmedi << b.det.value(r, QStringLiteral("IDMedicamento")).toString() + QStringLiteral("   ")
                        + b.det.value(r, QStringLiteral("Medicamento")).toString() + QStringLiteral("   ")
                        + b.det.value(r, QStringLiteral("Descripcion")).toString();
        row[QStringLiteral("DESC_FECHAS")] = fechas;
        break;
    case 2:
        // The column headings are repeated as the text block.
        lmedi = d;
        row[QStringLiteral("DESC_REF")] = QString();
        break;
    case 4:
        // The lot and expiry headings move into the text block; D1 to D7 are cleared so they do
        // not print twice.
        lmedi = d;
        for (int i = 1; i <= 7; ++i)
            row[QStringLiteral("D%1").arg(i)] = QString();
        break;
    case 5:
        lmedi << b.cab.value(h, QStringLiteral("REF")).toString();
        // The comment holds the patient's name and the take, parted by ';', so the block has three
        // lines with the reference. REF and DESC_REF would repeat them and are blanked.
        lmedi << b.cab.value(h, QStringLiteral("Comment")).toString().split(u';');
        row[QStringLiteral("REF")] = QString();
        row[QStringLiteral("DESC_REF")] = QString();
        row[QStringLiteral("DESC_FECHAS")] = fechas;
        break;
    default:
        break;
    }
    row[QStringLiteral("LMEDI")] = lmedi.join(u'\n');
    label.append(row);
    return layout;
}

// Writes per blister, in header order: R1 with its header, R2 for each medication line, R3 with
// the cell texts, and R4 with the headings when there are any.
QStringList unitDoseExportLines(const UnitDoseBlisters& b, const QString& categoria, int idCategoria,
                                const QDateTime& now)
{
    QStringList out;
    // Wall-clock seconds since 1 January 2014, as the day and time read.
    qint64 counter = QDate(2014, 1, 1).daysTo(now.date()) * 86400 + now.time().msecsSinceStartOfDay() / 1000;
    for (int h = 0; h < b.cab.rowCount(); ++h) {
        const auto v = [&](const char* f) { return b.cab.value(h, QString::fromLatin1(f)); };
        const int id = v("IdBlister").toInt();
        const int layout = v("TipoBlister").toInt();
        QString ident;
        // Each layout fills two fields here, so the R1 fields after them keep their position
        // whatever the layout.
        switch (layout) {
        case 1:
        case 3:
        case 5:
            ident = v("Comment").toString() + u';';
            break;
        case 2: {
            const QString inicio = udDateTimeText(v("Finicio").toDateTime());
            ident = inicio + u';' + QStringLiteral("Carga Dia : ") + inicio + u';';
            break;
        }
        case 4:
            ident = v("REF").toString() + u';' + v("DESC_REF").toString() + u';';
            break;
        default:
            break;
        }
        if (layout >= 1 && layout <= 5) {
            // Raised before use, which gives the blisters of one export consecutive numbers. At
            // 00:00:10 on 2 January 2014 the count is 86410, and the first blister gets 86411.
            ++counter;
            out << QStringLiteral("R1;") + ident + udDateTimeText(v("FCreacion").toDateTime()) + u';'
                    + QString::number(counter) + u';' + QString::number(layout) + u';' + QString::number(idCategoria)
                    + u';' + categoria + u';' + udDateTimeText(v("Finicio").toDateTime()) + u';'
                    + udDateTimeText(v("FFin").toDateTime()) + u';';
        }
        for (int r = 0; r < b.det.rowCount(); ++r) {
            if (b.det.value(r, QStringLiteral("IDBlister")).toInt() != id)
                continue;
            const QString poso = b.det.value(r, QStringLiteral("PosoStr")).toString();
            int sum = 0;
            for (const QString& c : poso.split(u';'))
                sum += c.toInt();
            if (sum == 0)
                continue;
            // The counts are rejoined with '-' so that all 28 stay one field of the ';' separated
            // line.
            out << QStringLiteral("R2;") + b.det.value(r, QStringLiteral("IDMedicamento")).toString() + u';'
                    + b.det.value(r, QStringLiteral("Medicamento")).toString() + u';'
                    + b.det.value(r, QStringLiteral("Descripcion")).toString() + u';'
                    + QString(poso).replace(u';', u'-') + u';';
        }
        // Ordered by cell number whatever the order in the table. Cells without a text leave no
        // gap in R3, so a position there is not a cell number.
        std::map<int, QString> cells;
        for (int r = 0; r < b.lit.rowCount(); ++r)
            if (b.lit.value(r, QStringLiteral("IDBlister")).toInt() == id)
                cells[b.lit.value(r, QStringLiteral("IDAlveolo")).toInt()] =
                    b.lit.value(r, QStringLiteral("Text")).toString();
        QString r3 = QStringLiteral("R3;");
        for (const auto& [cell, text] : cells)
            r3 += QString(text).replace(u';', u'|') + u';';
        out << r3;
        const QString textos = v("Textos").toString();
        if (!textos.isEmpty())
            out << QStringLiteral("R4;") + textos;
    }
    return out;
}

// Encodes the lines as Windows-1252 with CR LF ends. On failure the reason goes to error, which
// may be null.
bool ExportarCargaFichero(const QString& path, const UnitDoseBlisters& blisters, const QString& categoria,
                          int idCategoria, const QDateTime& now, QString* error)
{
    QByteArray bytes;
    for (const QString& line : unitDoseExportLines(blisters, categoria, idCategoria, now))
        bytes += toCp1252(line) + "\r\n";
    // QSaveFile writes to a temporary file and replaces the target on commit, so an export that
    // fails halfway leaves an earlier file at this path as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

// Sorts by a field, and turns the order round when the table is already ascending on it: three
// clicks on one title give ascending, descending, ascending. current carries the state between
// calls, and its "__IdxD" ending is what listDescending() tests. An unknown field changes nothing
// and returns false.
bool SortCustomClientDataSet(MemTable& table, const QString& field, QString& current)
{
    const int f = table.fieldIndex(field);
    if (f < 0)
        return false;
    const QString name = table.field(f).name;
    const QString ascending = name + QStringLiteral("__IdxA");
    if (current.compare(ascending, Qt::CaseInsensitive) == 0) {
        current = name + QStringLiteral("__IdxD");
        table.setIndex({name}, {name});
    } else {
        current = ascending;
        table.setIndex({name});
    }
    return true;
}

// Copies to the history the loads it does not hold yet, known by idRecarga, and returns how many
// were copied. A second run straight after it copies none.
int CopiarRecargasHistorico(TDM& dm)
{
    QSqlDatabase hist = dm.historyDb();
    const QSqlRecord histFields = hist.record(QStringLiteral("RecargaHist"));
    // What the history holds already is read where the copies are written:
    // a copy made on another workstation meanwhile is not made again.
    Transaction t(hist);
    std::set<qint64> copied;
    {
        QSqlQuery q = runQuery(hist, QStringLiteral("SELECT idRecarga FROM RecargaHist"));
        while (q.next())
            copied.insert(q.value(0).toLongLong());
    }
    QSqlQuery q = runQuery(dm.mainDb(),
                           QStringLiteral("SELECT %1 FROM Recarga ORDER BY idRecarga")
                               .arg(tableColumns(dm.mainDb(), QStringLiteral("Recarga"))));
    int n = 0;
    while (q.next()) {
        const QSqlRecord r = q.record();
        const qint64 id = r.value(QStringLiteral("idRecarga")).toLongLong();
        if (copied.count(id))
            continue;
        QVariantMap values;
        // Takes over only columns that the history table has as well, so the two tables may differ
        // in their fields.
        for (int i = 0; i < r.count(); ++i)
            if (histFields.indexOf(r.fieldName(i)) >= 0)
                values.insert(r.fieldName(i), r.value(i));
        if (values.isEmpty())
            continue;
        insertRow(hist, DatabaseKind::History, QStringLiteral("RecargaHist"), values);
        // Keeps a second row with the same id in this walk from being copied again.
        copied.insert(id);
        ++n;
    }
    t.commit();
    return n;
}

} // namespace qorv
