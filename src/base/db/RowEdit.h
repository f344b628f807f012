#pragma once
// The save of an editor over one stored row that other workstations may
// edit too: only the columns this editor changed are written, over the row
// as it read it, inside one write transaction. A column that another
// workstation changed meanwhile is never put back from the editor's copy:
// where this editor changed it too, nothing is written and the editor is
// told (unless both made it the same); else it stays. A row deleted
// meanwhile is told, never created again. A value the editor would show the same way counts as unchanged,
// both for what this editor changed and for what changed elsewhere.
#include "base/db/Schema.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <stdexcept>

namespace qorv {

enum class RowEditOutcome {
    Written, // the changed columns are stored
    Unchanged, // nothing changed: nothing written
    ChangedElsewhere, // nothing written: a column changed here changed elsewhere too
    Deleted, // nothing written: the row is gone
};

struct RowEdit {
    DatabaseKind kind = DatabaseKind::Main;
    QString table;
    // Names the one row, with named parameters (`keys` must not clash
    // with column names).
    QString where;
    QVariantMap keys;
    // Each column the editor shows, as it showed it when the row was read
    // and as it shows it now. With `read` empty (an editor that did not
    // keep what it read) the row as it stands counts as read.
    QVariantMap read;
    QVariantMap edited;
    // The value stored for a changed column; unset: the edited value.
    std::function<QVariant(const QString& column, const QVariant& edited)> toStore;
    // The row as it stands (every column of the table) as the editor would
    // show it; unset: the stored values themselves.
    std::function<QVariantMap(const QVariantMap& stored)> shown;
    // The columns bind one another (a signature over them all): any column
    // changed elsewhere refuses a save that changes anything.
    bool wholeRow = false;
    // Tests: runs inside the transaction, after the row is read again and
    // before anything is written.
    std::function<void()> beforeWrite;
};

struct RowEditResult {
    RowEditOutcome outcome = RowEditOutcome::Unchanged;
    QStringList written; // the columns stored
    QString conflict; // the column changed both here and elsewhere
    bool refused() const { return outcome == RowEditOutcome::ChangedElsewhere || outcome == RowEditOutcome::Deleted; }
};

// Two values as an editor shows them: a null and an empty text alike, a
// date as its stored text, anything else by its text.
bool sameAsShown(const QVariant& a, const QVariant& b);

// Saves `edit` in one transaction (a savepoint inside one already open on
// `db`). Throws DatabaseError when the database fails.
RowEditResult saveRowEdit(QSqlDatabase db, const RowEdit& edit);

// Raised by a store whose routine answers with a value: the save was not
// made because the row changed or was removed elsewhere; what() is the
// message for the user.
class RowEditRefused : public std::runtime_error {
public:
    RowEditRefused(RowEditOutcome outcome, const QString& message);
    RowEditOutcome outcome() const { return m_outcome; }
    bool deleted() const { return m_outcome == RowEditOutcome::Deleted; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    RowEditOutcome m_outcome;
};

} // namespace qorv
