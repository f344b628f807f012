#pragma once
// What came back in one slot of a returned blister: the medications the
// cell held, those that came back with their quantities (never more than
// the cell held), the tablets count and a free comment.
#include "rules/ReturnSlotLines.h"
#include "validation/LoadLife.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <vector>

namespace qorv {

class MemTable;

// A returned quantity counts as whole tablets rounded up (0,5 is 1, 1,25 is 2).
int TabletsRoundedUp(double quantity);

class ReturnTake {
public:
    // `cell`: the cell's rows (IdMedicamento, Medicamento, Cantidad);
    // `lines`, `comment` and `count`: what the slot holds so far.
    ReturnTake(const MemTable& cell, const QStringList& lines, const QString& comment, double count);

    // The cell's medications: each row's name without its fraction prefix,
    // with the quantity of the last row of the same medication.
    const std::vector<ReturnedMedication>& cell() const { return m_cell; }
    const std::vector<ReturnedMedication>& returned() const { return m_returned; }
    int tablets() const { return m_tablets; }
    QString comment;

    enum class Added { Nothing, Added, TooMuch, AlreadyListed, NotANumber };
    // The number format quantities are typed in (the workstation's).
    QLocale format;
    // AÑADIR: the typed quantity of the cell medication at `cellRow`.
    // Empty text and "0" add nothing; a text that is not a number above 0
    // in `format` is refused (NotANumber), more than the cell holds too
    // (TooMuch).
    Added add(int cellRow, const QString& typed);
    // TODA: every cell medication at its full quantity, in order, stopping
    // at the first one already listed.
    void addAll();
    // BORRAR of the returned row `row` (the caller asked first).
    bool remove(int row);

    // What the slot stores: a line per returned medication, then the comment's lines.
    QStringList medicationLines() const;
    QStringList slotLines() const;

private:
    double available(int idMedicamento) const;

    std::vector<ReturnedMedication> m_cell;
    std::vector<ReturnedMedication> m_returned;
    int m_tablets = 0;
};

} // namespace qorv
