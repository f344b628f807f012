#pragma once
// The stored text of one returned cell: a line per medication that came
// back ("|" code "|" text "|" quantity) and free comment lines.
#include <QString>
#include <QStringList>

namespace qorv {

// The two parts of a stored slot: its medication lines and its comment
// (the other lines joined by line breaks).
QStringList MedicationLinesOf(const QStringList& slotLines);
QString CommentOf(const QStringList& slotLines);

} // namespace qorv
