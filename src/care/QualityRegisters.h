#pragma once
// The quality registers: the pharmacy's work procedures (the cleaning
// procedure is built in, number 0) and the record of each time one was
// carried out, when, by whom and, optionally, signed.
#include "base/db/RowEdit.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <optional>
#include <vector>

namespace qorv {

struct WorkProcedure {
    int id = 0;
    QString descripcion;
    QString documento;
};

struct QualityRegister {
    int numero = 0; // Numreg; 0 for a new one
    int procedimiento = 0;
    QDateTime fecha;
    QString responsable;
    QString firma;
};

// The text of FECHA Y HORA ("dd/mm/yyyy hh:mm:ss"), and its reading back;
// invalid for a text that is not a date and time.
QString registerDateText(const QDateTime& when);
QDateTime registerDateOf(const QString& text);

// The canonical text a register's signature is bound to: procedure, date
// and responsible.
QString registerRecordText(int procedimiento, const QDateTime& fecha, const QString& responsable);

// The refusal of a register whose RESPONSABLE cannot be stored (a control
// character, or longer than the field), naming the field; empty when it can.
QString registerRefusal(const QualityRegister& r);

class QualityRegisterStore {
public:
    explicit QualityRegisterStore(QSqlDatabase db);

    // Adds procedure 0 (`nombre`, `documento`) when it is missing.
    void ensureCleaningProcedure(const QString& nombre, const QString& documento);
    std::vector<WorkProcedure> procedures();
    std::optional<WorkProcedure> procedure(int id);
    // Registers of a procedure from `desde` to the end of `hasta`, newest first.
    std::vector<QualityRegister> registers(int procedimiento, const QDate& desde, const QDate& hasta);
    // Stores a register (new when numero is 0); the register's number.
    // An edit writes what differs from `read` (the register as the editor
    // read it); its signature binds it whole, so one changed or removed
    // elsewhere since throws RowEditRefused, nothing written. Throws
    // DatabaseError.
    int save(const QualityRegister& r, const std::optional<QualityRegister>& read = std::nullopt);
    void remove(int numero);

    // Work procedures. Each answers the error text, empty when done.
    // A name must be given, fit its field with no control character and
    // not be used by another procedure; a new one needs its document to
    // exist.
    QString addProcedure(const QString& nombre, const QString& documento);
    // A change writes only what differs from what the list showed
    // (`shownNombre`, `shownDocumento`), never over a procedure renamed,
    // moved or removed elsewhere meanwhile (then `elsewhere` is set).
    QString modifyProcedure(int id, const QString& nombre, const QString& documento, const QString& shownNombre,
                            const QString& shownDocumento, bool* elsewhere = nullptr);
    // A procedure with registers stays.
    QString removeProcedure(int id);

private:
    bool nameTaken(const QString& nombre, int exceptId);
    QSqlDatabase m_db;
};

} // namespace qorv
