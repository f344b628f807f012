/*
 * Saves an editor's changes by comparing three states of one row: as the editor read it, as the
 * editor shows it now, and as the table holds it at this moment. saveRowEdit reads the row again
 * inside its transaction, keeps just the columns that differ, and returns before the commit when
 * there is nothing to write or a conflict is found. sameAsShown is the one measure of equality in
 * all these steps.
 */
#include "base/db/RowEdit.h"

#include "base/db/ColumnList.h"
#include "base/db/Database.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace qorv {

bool sameAsShown(const QVariant& a, const QVariant& b)
{
    return dbValue(a).toString() == dbValue(b).toString();
}

RowEditRefused::RowEditRefused(RowEditOutcome outcome, const QString& message)
    : std::runtime_error(message.toStdString())
    , m_outcome(outcome)
{
}

RowEditResult saveRowEdit(QSqlDatabase db, const RowEdit& edit)
{
    RowEditResult result;
    Transaction t(db);
    QSqlQuery q = runQuery(
        db, QStringLiteral("SELECT %1 FROM \"%2\" WHERE %3").arg(tableColumns(db, edit.table), edit.table, edit.where),
        edit.keys);
    if (!q.next()) {
        result.outcome = RowEditOutcome::Deleted;
        return result;
    }
    QVariantMap stored;
    const QSqlRecord record = q.record();
    for (int i = 0; i < record.count(); ++i)
        stored.insert(record.fieldName(i), q.value(i));
    q.finish();
    const QVariantMap now = edit.shown ? edit.shown(stored) : stored;
    // With `read` empty both names refer to the same map, so changedElsewhere is false for each
    // column and no conflict can be reported.
    const QVariantMap& read = edit.read.isEmpty() ? now : edit.read;
    const auto changedElsewhere = [&](const QString& column) {
        return !sameAsShown(rowValue(now, column), rowValue(read, column));
    };

    QVariantMap changes;
    for (auto it = edit.edited.cbegin(); it != edit.edited.cend(); ++it) {
        if (sameAsShown(it.value(), rowValue(read, it.key())))
            continue;
        // Changed here and elsewhere to the same: nothing is lost, nothing to write.
        if (sameAsShown(it.value(), rowValue(now, it.key())))
            continue;
        if (changedElsewhere(it.key())) {
            result.outcome = RowEditOutcome::ChangedElsewhere;
            result.conflict = it.key();
            return result;
        }
        // toStore comes after the comparisons, which all work on values in the form the editor
        // shows.
        changes.insert(it.key(), edit.toStore ? edit.toStore(it.key(), it.value()) : it.value());
    }
    if (changes.isEmpty())
        return result;
    // Tested after the empty check, so an edit that changes nothing stays Unchanged even where the
    // row moved on elsewhere.
    if (edit.wholeRow)
        for (auto it = read.cbegin(); it != read.cend(); ++it)
            if (changedElsewhere(it.key())) {
                result.outcome = RowEditOutcome::ChangedElsewhere;
                result.conflict = it.key();
                return result;
            }
    if (edit.beforeWrite)
        edit.beforeWrite();
    updateRows(db, edit.kind, edit.table, changes, edit.where, edit.keys);
    t.commit();
    result.outcome = RowEditOutcome::Written;
    result.written = changes.keys();
    return result;
}

} // namespace qorv
