/*
 * Reads, lists and changes the rows of the Paciente table. The list query is put together from
 * fixed SQL pieces with the filter values bound as parameters, and its rows are copied into a
 * memory table along with activity and category texts made here. Smaller reads answer the
 * questions asked before a change: whether a value is taken, how many loads or treatment lines
 * exist, which way a patient can be switched. The two methods that switch or delete a patient open
 * a transaction first and ask those questions again inside it, so that the decision and the writes
 * rest on the same data.
 */
#include "patients/PatientStore.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/CalcFields.h"
#include "data/DataModule.h"
#include "data/Lopd.h"
#include "data/PatientRemoved.h"
#include "data/SqliteStatement.h"
#include "data/WeekInCourse.h"

#include <QHash>
#include <QSqlQuery>

#include <limits>

namespace qorv {
namespace {

// The columns a list may be sorted by, in the spelling the SQL and the comparisons in list()
// expect.
const char* const kSortColumns[] = {"refPaciente", "Nombre", "DNI", "ActivoText", "CategoriaText", "Telefono"};

// A LIKE pattern that finds `text` anywhere, its wildcards taken literally.
QString containsPattern(const QString& text)
{
    // The text "5%_a" becomes "%5\%\_a%". The backslash is escaped too, because it is itself the
    // escape character; the query must therefore carry ESCAPE '\' for the pattern to work.
    QString out;
    out.reserve(text.size() + 2);
    out += u'%';
    for (QChar c : text) {
        if (c == u'%' || c == u'_' || c == u'\\')
            out += u'\\';
        out += c;
    }
    out += u'%';
    return out;
}

} // namespace

// The names and their order match the fields list() gives its table; a field added to one belongs
// in the other.
QStringList PatientStore::listFields()
{
    return {QStringLiteral("idPaciente"),  QStringLiteral("refPaciente"), QStringLiteral("Nombre"),
            QStringLiteral("DNI"),         QStringLiteral("ActivoText"),  QStringLiteral("CategoriaText"),
            QStringLiteral("Telefono"),    QStringLiteral("Iactivo"),     QStringLiteral("FechaBaja"),
            QStringLiteral("CodCategoria")};
}

// Matches without regard to case and returns the spelling of the fixed list, so "nombre" gives
// "Nombre". The result is pasted into ORDER BY, where a name cannot be bound, so an unknown column
// must come back empty and never as it was given.
QString PatientStore::sortColumn(const QString& column)
{
    for (const char* c : kSortColumns)
        if (column.compare(QLatin1String(c), Qt::CaseInsensitive) == 0)
            return QLatin1String(c);
    return {};
}

// Builds the filter and order, reads the category texts, then runs the query and appends its rows
// one by one. An unknown or empty sort column leaves the list in order of patient number.
MemTable PatientStore::list(const PatientListFilter& filter, const PatientListSort& sort) const
{
    const QString noAsig = Lng(QStringLiteral("STR_CATEGORIA_INEXISTENTE"), QStringLiteral("Categoria No Asignada "));
    // The activity and category texts, a handful repeated down a list of
    // thousands, are made here once each and shared by their rows: the
    // activity by the comparisons SQL made of the flag, the category from
    // its row looked up by code. Only a sort by one of them has SQL work
    // them out for every row.
    const QString activityText[3] = {ActivoText(0, true), ActivoText(1, true), ActivoText(2, true)};
    // Has to agree with the choice of activityText in the row loop: 0 and 2 have their own texts
    // and any other value, Null included, counts as active. Otherwise the list would be sorted by
    // texts other than those shown.
    const QString activitySql = QStringLiteral(
        "CASE WHEN P.Iactivo = 0 THEN :no WHEN P.Iactivo = 2 THEN :elim ELSE :si END");
    // Three cases: no code gives an empty text, a known code its description (empty when Null),
    // and an unknown code the "not assigned" text followed by the code. The hash lookup below must
    // give the same texts.
    const QString categorySql = QStringLiteral(
        "CASE WHEN P.CodCategoria IS NULL THEN '' WHEN T.Codigo IS NOT NULL THEN COALESCE(T.Descripcion,'') "
        "ELSE :noAsig || ' ' || P.CodCategoria END");
    const QString categoryJoin = QStringLiteral(
        " LEFT JOIN TabMaestras T ON T.CodTab = 0 AND T.Codigo = P.CodCategoria");
    // Leaves out patients whose category code has a row under CodTab -1. A patient with no
    // category stays in, because a Null code equals no row and NOT EXISTS is then true.
    QString where = QStringLiteral(
        "NOT EXISTS (SELECT 1 FROM TabMaestras H WHERE H.CodTab = -1 AND H.Codigo = P.CodCategoria)");
    QVariantMap p;
    // Patients with Iactivo 2 meet neither condition, so they are listed only when no activity
    // filter is set.
    if (filter.activity == PatientListFilter::Inactive)
        where += QStringLiteral(" AND P.Iactivo = 0");
    else if (filter.activity == PatientListFilter::Active)
        where += QStringLiteral(" AND P.Iactivo = 1");
    if (filter.codCategoria) {
        where += QStringLiteral(" AND P.CodCategoria = :cat");
        p.insert(QStringLiteral("cat"), *filter.codCategoria);
    }
    if (!filter.nombre.isEmpty()) {
        where += QStringLiteral(" AND P.Nombre LIKE :nom ESCAPE '\\'");
        p.insert(QStringLiteral("nom"), containsPattern(filter.nombre));
    }
    QString order = QStringLiteral("P.idPaciente");
    QString join;
    const QString col = sortColumn(sort.column);
    if (!col.isEmpty()) {
        QString key = QStringLiteral("P.") + col;
        // The texts are added as parameters only when their expression enters the SQL: the binding
        // loop further down throws for a parameter the statement does not have.
        if (col == QLatin1String("ActivoText")) {
            key = activitySql;
            p.insert(QStringLiteral("no"), activityText[0]);
            p.insert(QStringLiteral("si"), activityText[1]);
            p.insert(QStringLiteral("elim"), activityText[2]);
        } else if (col == QLatin1String("CategoriaText")) {
            key = categorySql;
            // The join is needed only here, as the sort key reads T; in the other orders the
            // category text comes from the hash.
            join = categoryJoin;
            p.insert(QStringLiteral("noAsig"), noAsig);
        }
        // The patient number breaks ties, so patients with equal keys, such as all the active
        // ones, keep a fixed order from one reading to the next.
        order = QStringLiteral("%1 %2, P.idPaciente")
                    .arg(key, sort.descending ? QStringLiteral("DESC") : QStringLiteral("ASC"));
    }
    // The row loop reads these columns by position: 4 is Telefono, 5 Iactivo, 6 FechaBaja and 7
    // CodCategoria. Changing the SELECT means changing those numbers.
    const QString sql =
        QStringLiteral(
            "SELECT P.idPaciente, P.refPaciente, P.Nombre, P.DNI, P.Telefono, P.Iactivo, P.FechaBaja, P.CodCategoria "
            "FROM Paciente P%1 WHERE %2 ORDER BY %3")
            .arg(join, where, order);

    // The row loop appends values without naming their fields, so the order here must be the order
    // of its calls. It differs from the SELECT, which has no activity or category text.
    MemTable t(QStringLiteral("QPacientes"));
    t.addField(QStringLiteral("idPaciente"), FieldType::Integer);
    t.addField(QStringLiteral("refPaciente"), FieldType::WideText, 50);
    t.addField(QStringLiteral("Nombre"), FieldType::WideText, 50);
    t.addField(QStringLiteral("DNI"), FieldType::WideText, 15);
    t.addField(QStringLiteral("ActivoText"), FieldType::WideText, 20);
    t.addField(QStringLiteral("CategoriaText"), FieldType::WideText, 255);
    t.addField(QStringLiteral("Telefono"), FieldType::WideText, 15);
    t.addField(QStringLiteral("Iactivo"), FieldType::Integer);
    t.addField(QStringLiteral("FechaBaja"), FieldType::Date);
    t.addField(QStringLiteral("CodCategoria"), FieldType::Integer);
    t.createDataSet();

    QSqlDatabase db = m_dm.mainDb();
    // The categories and the patients as of one moment.
    SqliteReadTransaction moment(db);
    // The category rows by whole-number code (the code is unique in
    // TabMaestras: one row at most, as the join found it). A patient's code
    // that is not a whole number is looked up as the join would.
    QHash<qint64, QVariant> categoryOf;
    {
        SqliteStatement c = SqliteStatement::kept(
            db, QStringLiteral("SELECT Codigo, Descripcion FROM TabMaestras WHERE CodTab = 0"));
        while (c.next()) {
            const QVariant code = c.value(0);
            // A Null description is stored as an empty text, as COALESCE gives in the SQL. Codes
            // that are not whole numbers are left out and go through the query in categoryText.
            if (code.typeId() == QMetaType::LongLong)
                categoryOf.insert(code.toLongLong(), c.isNull(1) ? QVariant(QStringLiteral("")) : c.value(1));
        }
    }
    const auto categoryText = [&](const QVariant& code, int idPaciente) {
        if (code.typeId() == QMetaType::LongLong) {
            const qint64 n = code.toLongLong();
            auto it = categoryOf.constFind(n);
            // The text for an unknown code is made at its first patient and stored, so later
            // patients with that code share it. Code 7 gives noAsig, a space and "7".
            if (it == categoryOf.cend())
                it = categoryOf.insert(n, QVariant(noAsig + u' ' + QString::number(n)));
            return *it;
        }
        // Reached only by a code that is not a whole number: SQL compares it by its own rules,
        // using the same expression and join as the sort.
        SqliteStatement one = SqliteStatement::kept(
            db, QStringLiteral("SELECT %1 FROM Paciente P%2 WHERE P.idPaciente = :id").arg(categorySql, categoryJoin));
        one.bind(one.parameterPosition(QStringLiteral(":noAsig")), noAsig);
        one.bind(one.parameterPosition(QStringLiteral(":id")), idPaciente);
        const QVariant v = one.next() ? one.value(0) : QVariant();
        // The value is taken out before the reset, which leaves the kept statement ready for the
        // next such patient.
        one.reset();
        return v;
    };

    // The list is asked for at every visit of the screen and every change of
    // filter: the statement is kept prepared for each of its texts and its
    // columns read straight from SQLite, each value as Qt's driver reads it.
    SqliteStatement q = SqliteStatement::kept(db, sql);
    for (auto it = p.cbegin(); it != p.cend(); ++it) {
        const int pos = q.parameterPosition(u':' + it.key());
        // A name missing from the SQL means the filter code and the query text have drifted apart;
        // stopping here avoids a list filtered or sorted wrongly.
        if (pos < 0)
            throw DatabaseError(QStringLiteral("Parameter count mismatch: no :%1 in [%2]").arg(it.key(), sql));
        q.bind(pos, it.value());
    }
    // Each value goes straight into its field, as the list's fields hold
    // them: whole numbers as int, texts as the driver reads them (a Null as
    // a null text), a date or Null; any other value as the driver reads it,
    // for the table to convert as it always did.
    MemTable::RowAppend row(t);
    const auto number = [&row](const QVariant& v) {
        if (v.typeId() == QMetaType::LongLong) {
            const qint64 n = v.toLongLong();
            // A whole number outside the int range, such as 3000000000, would be cut by the cast,
            // so it takes the general path below.
            if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max()) {
                row.integer(int(n));
                return;
            }
        }
        row.value(v);
    };
    while (q.next()) {
        const QVariant iactivo = q.value(5);
        const QVariant code = q.value(7);
        // As "Iactivo = 0" and "Iactivo = 2" compare in SQL: only a whole
        // number can equal them (the column's affinity stores 0.0 as 0).
        const qint64 activity = iactivo.typeId() == QMetaType::LongLong ? iactivo.toLongLong() : 1;
        number(q.value(0));
        row.text(q.toText(1));
        row.text(q.toText(2));
        row.text(q.toText(3));
        row.text(activityText[activity == 0 ? 0 : activity == 2 ? 2 : 1]);
        // Null is settled before the lookup and gives an empty text, like the first case of the
        // SQL. The patient number passed along serves only the query for codes that are not whole
        // numbers.
        row.value(q.isNull(7) ? QVariant(QStringLiteral("")) : categoryText(code, q.toInt(0)));
        row.text(q.toText(4));
        number(iactivo);
        row.date(q.isNull(6) ? QDate() : q.toDate(6));
        number(code);
        row.finish();
    }
    return t;
}

// An unknown patient gives an empty map, which the deletion code tests for.
QVariantMap PatientStore::row(int idPaciente) const
{
    const auto r = m_dm.rows(QStringLiteral("SELECT ") + tableColumns(m_dm.mainDb(), QStringLiteral("Paciente"))
                                 + QStringLiteral(" FROM Paciente WHERE idPaciente = :id"),
                             {{QStringLiteral("id"), idPaciente}});
    return r.empty() ? QVariantMap() : r.front();
}

// Tells whether another patient has this value; the patient's own row is left out, so saving it
// unchanged does not clash with itself. An empty value is compared like any other.
bool PatientStore::taken(const QString& column, const QString& value, int idPaciente) const
{
    // A column name cannot be bound, so any name but DNI becomes refPaciente and the SQL receives
    // one of two fixed names.
    const QString c = column.compare(QLatin1String("DNI"), Qt::CaseInsensitive) == 0 ? QStringLiteral("DNI")
                                                                                     : QStringLiteral("refPaciente");
    return m_dm.fgleerdato(
                   QStringLiteral("SELECT COUNT(*) FROM Paciente WHERE \"%1\" = :v AND idPaciente <> :id").arg(c),
                   {{QStringLiteral("v"), value}, {QStringLiteral("id"), idPaciente}})
               .toInt()
        > 0;
}

// Counts the other patients with this care home number, within one category when a code is given
// and across all of them when it is Null or invalid.
int PatientStore::careHomeNumberUses(const QString& idPaResi, int idPaciente, const QString& refPaciente,
                                     const QVariant& codCategoria) const
{
    QString sql = QStringLiteral("SELECT COUNT(*) FROM Paciente WHERE IDPaResi = :resi");
    QVariantMap p{{QStringLiteral("resi"), idPaResi}};
    // A patient with a number is left out by it; one without a number yet is told apart by its
    // reference instead.
    if (idPaciente > 0) {
        sql += QStringLiteral(" AND idPaciente <> :id");
        p.insert(QStringLiteral("id"), idPaciente);
    } else {
        // Without COALESCE a Null reference would make the comparison Null and drop that row from
        // the count. Null and empty count as the same reference here, so with an empty one the
        // patients without a reference are left out.
        sql += QStringLiteral(" AND COALESCE(refPaciente, '') <> COALESCE(:ref, '')");
        p.insert(QStringLiteral("ref"), refPaciente);
    }
    if (codCategoria.isValid() && !codCategoria.isNull()) {
        sql += QStringLiteral(" AND CodCategoria = :cat");
        p.insert(QStringLiteral("cat"), codCategoria.toInt());
    }
    return m_dm.fgleerdato(sql, p).toInt();
}

// Gives the category's contact data only when its iTipoCategoria is 1; an unknown code or another
// type gives an empty map.
QVariantMap PatientStore::careHomeDefaults(int codCategoria) const
{
    const auto r = m_dm.rows(
        QStringLiteral("SELECT iTipoCategoria, Direccion, email, Telefono, medico FROM TabMaestras "
                       "WHERE CodTab = 0 AND Codigo = :c"),
        {{QStringLiteral("c"), codCategoria}});
    if (r.empty() || rowValue(r.front(), QStringLiteral("iTipoCategoria")).toInt() != 1)
        return {};
    const QVariantMap& row = r.front();
    // The keys Email and Medico are capitalised although the columns read are email and medico.
    return {{QStringLiteral("Direccion"), rowValue(row, QStringLiteral("Direccion"))},
            {QStringLiteral("Email"), rowValue(row, QStringLiteral("email"))},
            {QStringLiteral("Telefono"), rowValue(row, QStringLiteral("Telefono"))},
            {QStringLiteral("Medico"), rowValue(row, QStringLiteral("medico"))}};
}

// Any load at all makes deletePatient refuse the patient.
int PatientStore::loadCount(int idPaciente) const
{
    return m_dm
        .fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Recarga WHERE idPaciente = :p"),
                    {{QStringLiteral("p"), idPaciente}})
        .toInt();
}

// Counts the SPD rows; like a load, a single one stops the deletion.
int PatientStore::treatmentLineCount(int idPaciente) const
{
    return m_dm
        .fgleerdato(QStringLiteral("SELECT COUNT(*) FROM SPD WHERE idPaciente = :p"),
                    {{QStringLiteral("p"), idPaciente}})
        .toInt();
}

// The direction follows FechaBaja, not Iactivo: a valid date means the patient can be reactivated,
// no date that it can be deactivated. Iactivo matters only when it is 2, which, like a missing
// row, allows neither.
PatientStore::Toggle PatientStore::toggleKind(int idPaciente) const
{
    const auto r = m_dm.rows(QStringLiteral("SELECT Iactivo, FechaBaja FROM Paciente WHERE idPaciente = :id"),
                             {{QStringLiteral("id"), idPaciente}});
    if (r.empty() || rowValue(r.front(), QStringLiteral("Iactivo")).toInt() == 2)
        return Toggle::None;
    return dbToDate(rowValue(r.front(), QStringLiteral("FechaBaja"))).isValid() ? Toggle::Reactivate
                                                                                : Toggle::Deactivate;
}

// Returns true when the patient was made active, false when it was deactivated, and no value when
// nothing was changed. deleteStock has an effect only when deactivating.
std::optional<bool> PatientStore::toggleActive(int idPaciente, bool deleteStock) const
{
    QSqlDatabase db = m_dm.mainDb();
    // Read inside the write: a patient pseudonymised elsewhere meanwhile is
    // never made active again.
    Transaction t(db);
    const Toggle kind = toggleKind(idPaciente);
    if (kind == Toggle::None)
        return std::nullopt;
    const QVariantMap where{{QStringLiteral("id"), idPaciente}};
    if (kind == Toggle::Deactivate) {
        // The date and the flag are written together, since toggleKind reads the date while the
        // list reads the flag.
        updateRows(db, DatabaseKind::Main, QStringLiteral("Paciente"),
                   {{QStringLiteral("FechaBaja"), QDate::currentDate()}, {QStringLiteral("Iactivo"), 0}},
                   QStringLiteral("idPaciente = :id"), where);
        if (deleteStock)
            runQuery(db, QStringLiteral("DELETE FROM Inventario WHERE idPaciente = :id"), where);
    } else {
        // The empty QVariant clears the date; a date left behind would make the next call
        // reactivate the patient again.
        updateRows(db, DatabaseKind::Main, QStringLiteral("Paciente"),
                   {{QStringLiteral("FechaBaja"), QVariant()}, {QStringLiteral("Iactivo"), 1}},
                   QStringLiteral("idPaciente = :id"), where);
    }
    t.commit();
    return kind == Toggle::Reactivate;
}

// Returns false without deleting in four cases: no such patient, loads, treatment lines, or a week
// in course. Only the last fills refusal, which is otherwise left as the caller set it.
bool PatientStore::deletePatient(int idPaciente, const QString& accion, QString* refusal) const
{
    QSqlDatabase db = m_dm.mainDb();
    // Read inside the write: a load saved meanwhile elsewhere is never left
    // without its patient, a week taken meanwhile never loses it.
    Transaction t(db);
    // The whole row is read now because its reference and DNI are still needed for
    // rememberDeleted.
    const QVariantMap antes = row(idPaciente);
    if (antes.isEmpty() || loadCount(idPaciente) > 0 || treatmentLineCount(idPaciente) > 0)
        return false;
    if (const QString enCurso = deletionRefusal(idPaciente); !enCurso.isEmpty()) {
        if (refusal)
            *refusal = enCurso;
        return false;
    }
    rememberDeleted(antes);
    const QVariantMap p{{QStringLiteral("p"), idPaciente}};
    // The rows that refer to the patient go first and the patient last, so that no step leaves
    // them pointing at a missing one.
    runQuery(db, QStringLiteral("DELETE FROM SPDHIST WHERE Idpaciente = :p"), p);
    runQuery(db, QStringLiteral("DELETE FROM Inventario WHERE idPaciente = :p"), p);
    runQuery(db, QStringLiteral("DELETE FROM Paciente WHERE idPaciente = :p"), p);
    // Refused deletions have returned above, so only one that has been carried out reaches the
    // access log.
    RegistrarLopdPaciente(m_dm, idPaciente, accion, eBaja);
    t.commit();
    return true;
}

// An empty text means no week stands in the way, which is also the answer for an unknown patient.
// With several weeks in course, the log line and the message name the first.
QString PatientStore::deletionRefusal(int idPaciente) const
{
    const QVariantMap r = row(idPaciente);
    if (r.isEmpty())
        return {};
    const std::vector<WeekInCourse> enCurso = SemanasEnCursoDePaciente(
        m_dm.mainDb(), idPaciente, rowValue(r, QStringLiteral("refPaciente")).toString().trimmed());
    if (enCurso.empty())
        return {};
    const QString nombre = rowValue(r, QStringLiteral("Nombre")).toString().trimmed();
    // The log line carries the patient number and the workstation text, not the patient's name.
    LogWrite(QStringLiteral(": PACI: patient %1 not deleted: a week of it in course at %2")
                 .arg(idPaciente)
                 .arg(enCurso.front().puesto));
    // A patient with a blank name is called by its number in the message.
    return TextoPacienteConSemanaEnCurso(nombre.isEmpty() ? QString::number(idPaciente) : nombre, enCurso.front());
}

void PatientStore::rememberDeleted(const QVariantMap& r) const
{
    // A pseudonymised row's texts are the fillers, no one's.
    if (PacienteSeudonimizado(rowValue(r, QStringLiteral("Iactivo"))))
        return;
    // Both identifiers are noted, each as an entry of its own, from the row as it was read before
    // the deletion.
    for (const char* column : {"refPaciente", "DNI"})
        AnotarReferenciaEliminada(m_dm.mainDb(), rowValue(r, QLatin1String(column)).toString());
}

// Writes an access-log row marked as accepted, under the current user or an empty name when there
// is none. operacion is cast without a check, so callers must pass a Toperaciones value such as
// eConsulta or eBaja.
void RegistrarLopdPaciente(TDM& dm, int idPaciente, const QString& accion, int operacion)
{
    const QString user = dm.Usuario() ? dm.Usuario()->Usuario : QString();
    TLOPD(0).Registrar_lopd(user, accion, eAceptado, Toperaciones(operacion), QString::number(idPaciente));
}

} // namespace qorv
