/*
 * Runs the catalogue's SQL over the one connection a store receives when it is built. Reads turn
 * rows into records, list rows or pairs of code and text; writes pass maps of column names and
 * values to insertRow and updateRows. Values are bound, while table names, column lists and fixed
 * conditions are joined into the SQL and so must come from the code, never from input. A Qt
 * connection belongs to the thread that opened it, so a store has to stay on the thread it was
 * built on.
 */
#include "catalogue/MedicationStore.h"

#include "base/db/ColumnList.h"
#include "base/db/Database.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace qorv {

namespace {

const QString kTable = QStringLiteral("Medicamento");

// The query must stand on a row, that is, after a successful next().
QVariantMap rowOf(const QSqlQuery& q)
{
    QVariantMap m;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        m.insert(rec.fieldName(i), q.value(i));
    return m;
}

// The name bound here must match the :id in the SQL of the callers.
QVariantMap id(int idMedicamento)
{
    return {{QStringLiteral("id"), idMedicamento}};
}

} // namespace

MedicationStore::MedicationStore()
    : m_db(threadDatabase(DatabaseKind::Main))
{
}

bool MedicationStore::available()
{
    return !databasePath(DatabaseKind::Main).isEmpty();
}

// fromRow looks the columns up by name, so their order in the SELECT does not matter.
std::optional<MedicationRecord> MedicationStore::find(int idMedicamento) const
{
    QSqlQuery q = runQuery(m_db,
                           QStringLiteral("SELECT ") + tableColumns(m_db, QStringLiteral("Medicamento"))
                               + QStringLiteral(" FROM Medicamento WHERE idMedicamento = :id"),
                           id(idMedicamento));
    if (!q.next())
        return std::nullopt;
    return MedicationRecord::fromRow(rowOf(q));
}

bool MedicationStore::exists(int idMedicamento) const
{
    QSqlQuery q = runQuery(m_db, QStringLiteral("SELECT 1 FROM Medicamento WHERE idMedicamento = :id"),
                           id(idMedicamento));
    return q.next();
}

// There are three answers: nullopt for an unknown code, true for a stored 1, false for Null or
// another number.
std::optional<bool> MedicationStore::principioActivo(int idMedicamento) const
{
    QSqlQuery q = runQuery(m_db, QStringLiteral("SELECT IPrinActiv FROM Medicamento WHERE idMedicamento = :id"),
                           id(idMedicamento));
    if (!q.next())
        return std::nullopt;
    return !q.value(0).isNull() && q.value(0).toInt() == 1;
}

// The values are read by position, so a column added to the SELECT must go at the end or the
// numbers below must move with it.
std::vector<MedicationListRow> MedicationStore::list() const
{
    std::vector<MedicationListRow> out;
    QSqlQuery q = runQuery(m_db,
                           QStringLiteral("SELECT idMedicamento, Medicamento, Descripcion, DescUsuario, PVP, "
                                          "Unidades, iManual, Definido, SPD FROM Medicamento"));
    while (q.next()) {
        MedicationListRow r;
        r.idMedicamento = q.value(0).toInt();
        r.medicamento = q.value(1).toString();
        r.descripcion = q.value(2).toString();
        const QString user = q.value(3).toString();
        // This display text is also built in SQL by codesAndTexts, so a change of the rule belongs
        // in both. With no user description, "ABC" and "20 MG" give "ABC 20 MG".
        r.display = user.isEmpty() ? r.medicamento + u' ' + r.descripcion : user;
        // Kept as QVariant so that Null stays apart from 0.
        r.PVP = q.value(4);
        r.Unidades = q.value(5);
        // Manual means exactly 1, whereas the two flags below accept any number but 0: a 2 is
        // defined but not manual.
        r.manual = !q.value(6).isNull() && q.value(6).toInt() == 1;
        r.definido = q.value(7).toInt() != 0;
        r.spd = q.value(8).toInt() != 0;
        out.push_back(std::move(r));
    }
    return out;
}

namespace {

// The condition is joined in as it stands, so it must be fixed SQL. COALESCE is needed because
// joining Null to a text with || gives Null in SQL, and one empty column would lose the whole
// display text.
std::vector<std::pair<int, QString>> codesAndTexts(QSqlDatabase db, const QString& where)
{
    std::vector<std::pair<int, QString>> out;
    QSqlQuery q = runQuery(db,
                           QStringLiteral("SELECT idMedicamento, CASE WHEN COALESCE(DescUsuario, '') <> '' "
                                          "THEN DescUsuario ELSE COALESCE(Medicamento, '') || ' ' || "
                                          "COALESCE(Descripcion, '') END AS Completo FROM Medicamento WHERE ")
                               + where + QStringLiteral(" ORDER BY Completo"));
    while (q.next())
        out.emplace_back(q.value(0).toInt(), q.value(1).toString());
    return out;
}

} // namespace

// Null has to be tested by itself: in SQL, Null <> 1 is not true, and such rows would drop out.
// With it, each medication falls in exactly one of this list and activeIngredients().
std::vector<std::pair<int, QString>> MedicationStore::commercial() const
{
    return codesAndTexts(m_db, QStringLiteral("IPrinActiv IS NULL OR IPrinActiv <> 1"));
}

std::vector<std::pair<int, QString>> MedicationStore::activeIngredients() const
{
    return codesAndTexts(m_db, QStringLiteral("IPrinActiv = 1"));
}

void MedicationStore::insert(const MedicationRecord& r)
{
    QVariantMap values = r.columns();
    values.insert(QStringLiteral("idMedicamento"), r.idMedicamento);
    insertRow(m_db, DatabaseKind::Main, kTable, values);
}

// The key serves only to find the row, so a medication's code cannot be changed this way.
void MedicationStore::update(const MedicationRecord& r)
{
    updateRows(m_db, DatabaseKind::Main, kTable, r.columns(), QStringLiteral("idMedicamento = :key"),
               {{QStringLiteral("key"), r.idMedicamento}});
}

void MedicationStore::updateColumns(int idMedicamento, const QVariantMap& values)
{
    updateRows(m_db, DatabaseKind::Main, kTable, values, QStringLiteral("idMedicamento = :key"),
               {{QStringLiteral("key"), idMedicamento}});
}

// Nothing here checks whether the medication is in use; that is for the caller to ask through
// usedIn() first.
void MedicationStore::remove(int idMedicamento)
{
    // The medication's GTIN codes go with it: left behind, they would bind
    // the packs of a later medication given the same code to this one.
    Transaction t(m_db);
    runQuery(m_db, QStringLiteral("DELETE FROM MediCodbar WHERE idMedicamento = :id"), id(idMedicamento));
    runQuery(m_db, QStringLiteral("DELETE FROM Medicamento WHERE idMedicamento = :id"), id(idMedicamento));
    t.commit();
}

// The search stops at the first hit: a medication in both Receta and SPD gives "Receta". Table
// names cannot be bound parameters, hence the fixed array. MediCodbar is not in it, because
// remove() deletes those rows itself.
QString MedicationStore::usedIn(int idMedicamento) const
{
    static const char* const kTables[] = {"Inventario", "Receta", "SPD", "RecargaLinea"};
    for (const char* t : kTables) {
        QSqlQuery q = runQuery(
            m_db, QStringLiteral("SELECT 1 FROM %1 WHERE idMedicamento = :id LIMIT 1").arg(QLatin1String(t)),
            id(idMedicamento));
        if (q.next())
            return QLatin1String(t);
    }
    return {};
}

QStringList MedicationStore::gtins(int idMedicamento) const
{
    QStringList out;
    QSqlQuery q = runQuery(m_db, QStringLiteral("SELECT gtin FROM MediCodbar WHERE idMedicamento = :id ORDER BY rowid"),
                           id(idMedicamento));
    while (q.next())
        out << q.value(0).toString();
    return out;
}

bool MedicationStore::gtinExists(int idMedicamento, const QString& gtin) const
{
    QSqlQuery q = runQuery(m_db, QStringLiteral("SELECT 1 FROM MediCodbar WHERE idMedicamento = :id AND gtin = :g"),
                           {{QStringLiteral("id"), idMedicamento}, {QStringLiteral("g"), gtin}});
    return q.next();
}

void MedicationStore::addGtin(int idMedicamento, const QString& gtin)
{
    insertRow(m_db, DatabaseKind::Main, QStringLiteral("MediCodbar"),
              {{QStringLiteral("idMedicamento"), idMedicamento}, {QStringLiteral("gtin"), gtin}});
}

// Going through the rowid changes a single row even if the medication holds the same code twice.
// When the old code is not found the subquery gives Null, which equals no rowid, so no row
// changes.
void MedicationStore::updateGtin(int idMedicamento, const QString& oldGtin, const QString& newGtin)
{
    updateRows(
        m_db, DatabaseKind::Main, QStringLiteral("MediCodbar"), {{QStringLiteral("gtin"), newGtin}},
        QStringLiteral("rowid = (SELECT rowid FROM MediCodbar WHERE idMedicamento = :id AND gtin = :old LIMIT 1)"),
        {{QStringLiteral("id"), idMedicamento}, {QStringLiteral("old"), oldGtin}});
}

// As in updateGtin, one row goes at a time: of two equal codes, one remains.
void MedicationStore::removeGtin(int idMedicamento, const QString& gtin)
{
    runQuery(m_db,
             QStringLiteral("DELETE FROM MediCodbar WHERE rowid = (SELECT rowid FROM MediCodbar "
                            "WHERE idMedicamento = :id AND gtin = :g LIMIT 1)"),
             {{QStringLiteral("id"), idMedicamento}, {QStringLiteral("g"), gtin}});
}

std::vector<GrupoHomogeneo> MedicationStore::grupos() const
{
    std::vector<GrupoHomogeneo> out;
    QSqlQuery q = runQuery(m_db, QStringLiteral("SELECT IDMedAgru, DescGAgru FROM MediAgru ORDER BY DescGAgru"));
    while (q.next())
        out.push_back({q.value(0).toString(), q.value(1).toString()});
    return out;
}

QString MedicationStore::barcodeTable(int country)
{
    switch (country) {
    case 0:
        return QStringLiteral("ES_Barcode");
    case 3:
        return QStringLiteral("UK_Barcode");
    case 9:
        return QStringLiteral("US_Barcode");
    default:
        return {};
    }
}

// A country without a barcode table gives false too, so false does not prove that there are
// barcodes to search.
bool MedicationStore::barcodeTableEmpty(int country) const
{
    const QString table = barcodeTable(country);
    if (table.isEmpty())
        return false;
    QSqlQuery q = runQuery(m_db, QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(table));
    return !q.next();
}

} // namespace qorv
