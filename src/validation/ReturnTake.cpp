/*
 * Tracks which medications of one blister cell came back and how many tablets they make. The
 * constructor fills m_cell from the cell's rows, and add and addAll then take names and quantity
 * limits from that list. Whatever they put in m_returned, or remove takes out, moves m_tablets by
 * the same rounded amount, so the list and the count have to change together. The count starts
 * from the stored number and is not recomputed from the lines.
 */
#include "validation/ReturnTake.h"

#include "base/TypedNumber.h"
#include "data/MemTable.h"

#include <QRegularExpression>

#include <cmath>

namespace qorv {

// The 1e-9 slack absorbs floating-point residue: 2.0000000001 stays 2, while 1.25 leaves 0.25 over
// its whole part and gives 2.
int TabletsRoundedUp(double quantity)
{
    const double whole = std::trunc(quantity);
    return int(whole) + (quantity - whole > 1e-9 ? 1 : 0);
}

ReturnTake::ReturnTake(const MemTable& cellRows, const QStringList& lines, const QString& text, double count)
    : comment(text)
    , m_tablets(int(std::lround(count)))
{
    // One entry per row, repeated medications included, so a position in m_cell is also the row
    // number that add expects.
    for (int r = 0; r < cellRows.rowCount(); ++r) {
        ReturnedMedication m;
        m.idMedicamento = cellRows.value(r, QStringLiteral("IdMedicamento")).toInt();
        // The label's short name is cut to its column; the long one names the
        // medication whole where the table has it.
        QString name = cellRows.hasField(QStringLiteral("MedicamentoL"))
            ? cellRows.value(r, QStringLiteral("MedicamentoL")).toString()
            : QString();
        if (name.isEmpty())
            name = cellRows.value(r, QStringLiteral("Medicamento")).toString();
        m.medicamento = WithoutFractionPrefix(name);
        m_cell.push_back(m);
    }
    // A medication listed twice shows the quantity of its last row.
    for (ReturnedMedication& m : m_cell)
        for (int r = 0; r < cellRows.rowCount(); ++r)
            if (cellRows.value(r, QStringLiteral("IdMedicamento")).toInt() == m.idMedicamento)
                m.cantidad = cellRows.value(r, QStringLiteral("Cantidad")).toDouble();
    // A line that does not parse as a returned medication is skipped without notice.
    for (const QString& l : lines)
        if (const auto m = ParseReturnedMedicationLine(l))
            m_returned.push_back(*m);
}

double ReturnTake::available(int idMedicamento) const
{
    double q = 0;
    for (const ReturnedMedication& m : m_cell)
        if (m.idMedicamento == idMedicamento)
            q = m.cantidad;
    return q;
}

ReturnTake::Added ReturnTake::add(int cellRow, const QString& typed)
{
    // An empty box and a plain "0" both mean nothing came back of it.
    if (typed.trimmed().isEmpty() || typed.trimmed() == QLatin1String("0"))
        return Added::Nothing;
    // In a comma format "0,0" gets past the test above but parses to 0, so it ends as NotANumber
    // and not as Nothing.
    const auto q = NumeroEnFormato(typed, format);
    if (!q || !(*q > 0))
        return Added::NotANumber;
    if (cellRow < 0 || cellRow >= int(m_cell.size()) || m_cell[size_t(cellRow)].idMedicamento == 0)
        return Added::Nothing;
    const ReturnedMedication& med = m_cell[size_t(cellRow)];
    if (*q > available(med.idMedicamento) + 1e-9)
        return Added::TooMuch;
    for (const ReturnedMedication& r : m_returned)
        if (r.idMedicamento == med.idMedicamento)
            return Added::AlreadyListed;
    m_returned.push_back({med.idMedicamento, med.medicamento, *q});
    // Rounding is done per entry: halves of two different medications count as 2 tablets, not 1.
    m_tablets += TabletsRoundedUp(*q);
    return Added::Added;
}

void ReturnTake::addAll()
{
    for (const ReturnedMedication& med : m_cell) {
        for (const ReturnedMedication& r : m_returned)
            if (r.idMedicamento == med.idMedicamento)
                return;
        const double q = available(med.idMedicamento);
        m_returned.push_back({med.idMedicamento, med.medicamento, q});
        m_tablets += TabletsRoundedUp(q);
    }
}

bool ReturnTake::remove(int row)
{
    if (row < 0 || row >= int(m_returned.size()))
        return false;
    // Has to come before the erase, which destroys the quantity; the same rounding takes back
    // exactly what add or addAll counted.
    m_tablets -= TabletsRoundedUp(m_returned[size_t(row)].cantidad);
    m_returned.erase(m_returned.begin() + row);
    return true;
}

QStringList ReturnTake::medicationLines() const
{
    QStringList out;
    for (const ReturnedMedication& m : m_returned)
        out << ReturnedMedicationLine(m);
    return out;
}

QStringList ReturnTake::slotLines() const
{
    QStringList out = medicationLines();
    // A comment of blanks alone adds no lines. The two-character line end comes first in the
    // pattern, so it splits once and leaves no empty line behind.
    if (!comment.trimmed().isEmpty())
        out << comment.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    return out;
}

} // namespace qorv
