/*
 * Sorts the lines of a slot by their first character alone, so each line lands in exactly one
 * part, in its original order.
 */
#include "rules/ReturnSlotLines.h"

namespace qorv {

QStringList MedicationLinesOf(const QStringList& slotLines)
{
    QStringList out;
    for (const QString& l : slotLines)
        if (l.startsWith(u'|'))
            out << l;
    return out;
}

QString CommentOf(const QStringList& slotLines)
{
    QStringList out;
    for (const QString& l : slotLines)
        if (!l.startsWith(u'|'))
            out << l;
    return out.join(u'\n');
}

} // namespace qorv
