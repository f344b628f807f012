/*
 * Keeps work procedures in PNT and the registers of carrying them out in Registros, whose CodReg
 * holds the procedure's IDPNT. Free functions turn dates and registers into the texts that are
 * typed, shown and signed, and refuse a text its column cannot hold before a write is tried.
 * Changes to procedures make their database checks and their write inside one Transaction, and
 * only the path that reaches commit keeps anything. Edits of both tables go through saveRowEdit
 * with the values first read and the values wanted; a refused register edit throws, while a
 * refused procedure edit comes back as a text.
 */
#include "care/QualityRegisters.h"

#include "base/Language.h"
#include "base/db/Database.h"
#include "base/db/DatabaseTexts.h"
#include "base/db/RowEdit.h"
#include "base/db/Schema.h"
#include "data/Signature.h"

#include <QFileInfo>
#include <QSqlQuery>

namespace qorv {

QString registerDateText(const QDateTime& when)
{
    return when.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
}

// Tries each format in turn on the whole text and keeps the first that fits, so a typed "5/3/2024
// 9:15" is read by "d/M/yyyy h:mm" as 5 March 2024, 09:15:00. Runs of spaces are reduced to one
// first. A date alone, "05/03/2024", gives midnight of that day.
QDateTime registerDateOf(const QString& text)
{
    const QString t = text.simplified();
    for (const char* format : {"dd/MM/yyyy hh:mm:ss", "dd/MM/yyyy h:mm:ss", "dd/MM/yyyy hh:mm", "dd/MM/yyyy h:mm",
                               "d/M/yyyy h:mm:ss", "d/M/yyyy h:mm", "dd/MM/yyyy"}) {
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(format));
        if (dt.isValid())
            return dt;
    }
    return {};
}

// The date and both lines go into the text that is signed, so changing the procedure, the date or
// the responsible of a signed register leaves its old signature unable to verify against the new
// text.
QString registerRecordText(int procedimiento, const QDateTime& fecha, const QString& responsable)
{
    SignedRecord r;
    r.tipo = FirmaTipoRegistro;
    r.fecha = fecha;
    r.lineas = {QStringLiteral("PNT %1").arg(procedimiento), responsable};
    return signedRecordText(r);
}

QualityRegisterStore::QualityRegisterStore(QSqlDatabase db)
    : m_db(std::move(db))
{
}

void QualityRegisterStore::ensureCleaningProcedure(const QString& nombre, const QString& documento)
{
    Transaction t(m_db);
    // A null value means no row. When the procedure is there, its name and document stay as
    // stored, whatever the arguments say.
    if (!readValue(m_db, QStringLiteral("SELECT 1 FROM PNT WHERE IDPNT = 0")).isNull())
        return;
    insertRow(
        m_db, DatabaseKind::Main, QStringLiteral("PNT"),
        {{QStringLiteral("IDPNT"), 0}, {QStringLiteral("DESCPnt"), nombre}, {QStringLiteral("DOCPath"), documento}});
    t.commit();
}

std::vector<WorkProcedure> QualityRegisterStore::procedures()
{
    std::vector<WorkProcedure> out;
    QSqlQuery q = runQuery(m_db, QStringLiteral("SELECT IDPNT, DESCPnt, DOCPath FROM PNT ORDER BY DESCPnt"));
    while (q.next())
        out.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()});
    return out;
}

std::optional<WorkProcedure> QualityRegisterStore::procedure(int id)
{
    QSqlQuery q = runQuery(m_db, QStringLiteral("SELECT IDPNT, DESCPnt, DOCPath FROM PNT WHERE IDPNT = :id"),
                           {{QStringLiteral("id"), id}});
    if (!q.next())
        return std::nullopt;
    return WorkProcedure{q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()};
}

// With `hasta` 31/03/2024 the bound is fecha < 2024-04-01, so a register of 31 March at 23:59:59
// is included; comparing with <= against the bare date would lose all of that day after midnight.
// Registers with the same time are ordered by number, the higher first.
std::vector<QualityRegister> QualityRegisterStore::registers(int procedimiento, const QDate& desde, const QDate& hasta)
{
    std::vector<QualityRegister> out;
    // Bare dates: the upper bound takes the whole of FECHA FIN.
    QSqlQuery q = runQuery(m_db,
                           QStringLiteral("SELECT Numreg, CodReg, fecha, Responsable, firma FROM Registros"
                                          " WHERE CodReg = :pnt AND fecha >= :desde AND fecha < :hasta"
                                          " ORDER BY fecha DESC, Numreg DESC"),
                           {{QStringLiteral("pnt"), procedimiento},
                            {QStringLiteral("desde"), desde.toString(QStringLiteral("yyyy-MM-dd"))},
                            {QStringLiteral("hasta"), hasta.addDays(1).toString(QStringLiteral("yyyy-MM-dd"))}});
    while (q.next())
        out.push_back({q.value(0).toInt(), q.value(1).toInt(), dbToDateTime(q.value(2)), q.value(3).toString(),
                       q.value(4).toString()});
    return out;
}

namespace {

// One mapping serves the insert and both sides of an edit's comparison, so a column added here
// must also be added to the list in save's `shown`. Numreg is left out because it is the key and
// not an edited value.
QVariantMap registerValues(const QualityRegister& r)
{
    return {{QStringLiteral("CodReg"), r.procedimiento},
            {QStringLiteral("fecha"), r.fecha},
            {QStringLiteral("Responsable"), r.responsable},
            {QStringLiteral("firma"), r.firma}};
}

// Used for registers and procedures alike: save throws it inside RowEditRefused, modifyProcedure
// returns it.
QString changedElsewhereText()
{
    return Lng(
        QStringLiteral("WRN_REGISTRO_CAMBIADO_EN_OTRO_PUESTO"),
        QStringLiteral("ESTE REGISTRO SE HA CAMBIADO EN OTRO PUESTO DESDE QUE SE ABRIO Y NO SE HA GUARDADO NADA. "
                       "SE MUESTRA COMO ESTA AHORA: REPITA EL CAMBIO SI HACE FALTA."));
}

QString deletedElsewhereText()
{
    return Lng(QStringLiteral("WRN_REGISTRO_BORRADO_EN_OTRO_PUESTO"),
               QStringLiteral("ESTE REGISTRO SE HA BORRADO EN OTRO PUESTO Y NO SE HA GUARDADO NADA."));
}

} // namespace

int QualityRegisterStore::save(const QualityRegister& r, const std::optional<QualityRegister>& read)
{
    if (r.numero == 0)
        return int(insertRow(m_db, DatabaseKind::Main, QStringLiteral("Registros"), registerValues(r)));
    RowEdit e;
    e.table = QStringLiteral("Registros");
    e.where = QStringLiteral("Numreg = :numero");
    e.keys = {{QStringLiteral("numero"), r.numero}};
    if (read)
        e.read = registerValues(*read);
    e.edited = registerValues(r);
    // Reduces the stored row to the same four columns that registerValues gives, so that like is
    // compared with like.
    e.shown = [](const QVariantMap& stored) {
        QVariantMap v;
        for (const char* c : {"CodReg", "fecha", "Responsable", "firma"})
            v.insert(QLatin1String(c), rowValue(stored, QLatin1String(c)));
        // A time as the editor reads it back.
        v.insert(QStringLiteral("fecha"), dbToDateTime(v.value(QStringLiteral("fecha"))));
        return v;
    };
    // The signature covers several columns together, so an edit of one must not be joined to
    // another workstation's edit of a different one.
    e.wholeRow = true;
    const RowEditOutcome o = saveRowEdit(m_db, e).outcome;
    if (o == RowEditOutcome::Deleted)
        throw RowEditRefused(o, deletedElsewhereText());
    if (o == RowEditOutcome::ChangedElsewhere)
        throw RowEditRefused(o, changedElsewhereText());
    return r.numero;
}

// Deletes whatever the register holds now, signed or not, with no comparison against what was
// read; a number that no longer exists is not reported.
void QualityRegisterStore::remove(int numero)
{
    runQuery(m_db, QStringLiteral("DELETE FROM Registros WHERE Numreg = :n"), {{QStringLiteral("n"), numero}});
}

namespace {

// A text its column cannot keep (a control character, or longer than the
// column), refused naming the field as the dialog captions it; empty when
// it can be stored. Checked before anything is written, so the dialog says
// what to mend and stays usable.
QString fieldRefusal(const char* table, const char* column, const QString& value, const QString& caption)
{
    if (TieneCaracterDeControl(value))
        return TextoCaracterDeControl(caption);
    const SchemaColumn* c = widthLimitedColumn(Schema::builtIn(DatabaseKind::Main), QLatin1String(table),
                                               QLatin1String(column));
    // A null column means there is no width limit to apply. The limit itself still fits: with a
    // size of 50, 50 characters pass and 51 are refused.
    if (c && value.size() > c->size)
        return TextoDemasiadoLargo(caption, int(c->size), int(value.size()));
    return {};
}

// Reports one problem at a time: the document is looked at only once the name can be stored.
QString procedureRefusal(const QString& nombre, const QString& documento)
{
    QString refusal = fieldRefusal(
        "PNT", "DESCPnt", nombre,
        Lng(QStringLiteral("CAPTION_PNT_PROCEDIMIENTO"), QStringLiteral("Procedimiento de trabajo")));
    if (refusal.isEmpty())
        refusal = fieldRefusal("PNT", "DOCPath", documento,
                               Lng(QStringLiteral("CAPTION_PNT_DOCUMENTO"), QStringLiteral("Documento")));
    return refusal;
}

} // namespace

// The caller has to ask this before save, which does not make the check itself.
QString registerRefusal(const QualityRegister& r)
{
    return fieldRefusal("Registros", "Responsable", r.responsable,
                        Lng(QStringLiteral("CAPTION_RESPONSABLE"), QStringLiteral("RESPONSABLE")));
}

// `exceptId` lets a procedure keep its own name while it is edited; addProcedure passes -1, which
// is no number given out here, so every row counts.
bool QualityRegisterStore::nameTaken(const QString& nombre, int exceptId)
{
    return !readValue(m_db, QStringLiteral("SELECT 1 FROM PNT WHERE DESCPnt = :n AND IDPNT <> :id"),
                      {{QStringLiteral("n"), nombre}, {QStringLiteral("id"), exceptId}})
                .isNull();
}

QString QualityRegisterStore::addProcedure(const QString& nombre, const QString& documento)
{
    if (nombre.trimmed().isEmpty())
        return Lng(QStringLiteral("ERR_DESCRIPCION_OBLIGATORIO"),
                   QStringLiteral("Descripcion es un campo obligatorio."));
    if (QString refusal = procedureRefusal(nombre, documento); !refusal.isEmpty())
        return refusal;
    // A folder is refused as well as a missing path, and the path is tested as seen from this
    // workstation.
    if (!QFileInfo(documento).isFile())
        return Lng(QStringLiteral("CAPTION_PNT_DOC_NO_DEF"), QStringLiteral("DOCUMENTO NO ENCONTRADO"));
    // The name check and the next number are read where the row is written:
    // another workstation may add a procedure at the same moment.
    Transaction t(m_db);
    if (nameTaken(nombre, -1))
        return Lng(QStringLiteral("ERR_PNT_EXISTE"),
                   QStringLiteral("YA EXISTE OTRP PROCEDIMIENTO CON EL MISMO NOMBRE"));
    // With procedures 0, 1 and 4 stored the next is 5; gaps are not filled. An empty table gives
    // 1, which leaves 0 to the cleaning procedure. The highest number can be given again after its
    // procedure is removed, but removeProcedure only lets go of one without registers, so the new
    // one inherits none.
    const int id = readValue(m_db, QStringLiteral("SELECT COALESCE(MAX(IDPNT), 0) + 1 FROM PNT")).toInt();
    insertRow(
        m_db, DatabaseKind::Main, QStringLiteral("PNT"),
        {{QStringLiteral("IDPNT"), id}, {QStringLiteral("DESCPnt"), nombre}, {QStringLiteral("DOCPath"), documento}});
    t.commit();
    return {};
}

QString QualityRegisterStore::modifyProcedure(int id, const QString& nombre, const QString& documento,
                                              const QString& shownNombre, const QString& shownDocumento,
                                              bool* elsewhere)
{
    if (nombre.trimmed().isEmpty())
        return Lng(QStringLiteral("ERR_DESCRIPCION_OBLIGATORIO"),
                   QStringLiteral("Descripcion es un campo obligatorio."));
    if (QString refusal = procedureRefusal(nombre, documento); !refusal.isEmpty())
        return refusal;
    // Renaming onto another procedure's name would make the two
    // indistinguishable in every list.
    Transaction t(m_db);
    if (nameTaken(nombre, id))
        return Lng(QStringLiteral("ERR_PNT_EXISTE"),
                   QStringLiteral("YA EXISTE OTRP PROCEDIMIENTO CON EL MISMO NOMBRE"));
    RowEdit e;
    e.table = QStringLiteral("PNT");
    e.where = QStringLiteral("IDPNT = :pnt");
    e.keys = {{QStringLiteral("pnt"), id}};
    // The texts the list showed stand as the values read, not a fresh query: reading the row again
    // here would hide a change made elsewhere since the list was filled.
    e.read = {{QStringLiteral("DESCPnt"), shownNombre}, {QStringLiteral("DOCPath"), shownDocumento}};
    e.edited = {{QStringLiteral("DESCPnt"), nombre}, {QStringLiteral("DOCPath"), documento}};
    const RowEditResult saved = saveRowEdit(m_db, e);
    // Set to false as well as true, but only once the edit has been tried. The returns above leave
    // it untouched, so the caller should initialise it.
    if (elsewhere)
        *elsewhere = saved.refused();
    if (saved.outcome == RowEditOutcome::Deleted)
        return deletedElsewhereText();
    if (saved.outcome == RowEditOutcome::ChangedElsewhere)
        return changedElsewhereText();
    t.commit();
    return {};
}

QString QualityRegisterStore::removeProcedure(int id)
{
    Transaction t(m_db);
    // Counts registers of any date, not just those in the period on screen. Deleting the procedure
    // would leave them with a CodReg that leads to no name or document. Procedure 0 gets no
    // special treatment: without registers it can go, and ensureCleaningProcedure adds it again
    // when next called.
    if (readValue(m_db, QStringLiteral("SELECT COUNT(*) FROM Registros WHERE CodReg = :id"),
                  {{QStringLiteral("id"), id}})
            .toInt()
        > 0)
        return Lng(QStringLiteral("ERR_PNT_EXISTEN_REGISTROS"),
                   QStringLiteral("YA EXISTEN REGISTROS PARA EL PROCEDIMIENTO SELECCIONADO"));
    runQuery(m_db, QStringLiteral("DELETE FROM PNT WHERE IDPNT = :id"), {{QStringLiteral("id"), id}});
    t.commit();
    return {};
}

} // namespace qorv
