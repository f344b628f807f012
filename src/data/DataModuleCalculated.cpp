// The data module (data/DataModule.h): rows with calculated fields: loads, treatment, stock and prescriptions of a patient.
#include "data/CloudOutbox.h"
#include "data/DataModule.h"
#include "data/DataModuleRows.h"
#include "data/SyncScheduler.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/db/ColumnList.h"
#include "base/db/Schema.h"
#include "data/CalcFields.h"
#include "data/LoadReadRows.h"
#include "data/PatientNameSearch.h"
#include "data/SqliteStatement.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QSqlTableModel>

#include <set>

namespace qorv {

// --- Calculated rows ----------------------------------------------------------------------------------

namespace {

// Where the columns the calculated fields come from are in a load row, and
// where the calculated fields go: after the table's own columns, or in
// place of a stored column of the same name (the calculated field wins).
struct LoadColumns {
    std::shared_ptr<const RowNames> names;
    int stored = 0;
    int idPaciente = -1, idUsuario = -1, idValidador = -1, fechaEntrega = -1, fechaRetornado = -1, lEntrega = -1;
    int preparador = -1, validador = -1, codEntrega = -1, sitEntrega = -1, descLEntrega = -1;
};

// `joined`: how many columns the statement reads after the table's own.
LoadColumns loadColumns(const SqliteStatement& q, int joined)
{
    LoadColumns c;
    c.stored = q.columnCount() - joined;
    QStringList names;
    names.reserve(c.stored + 5);
    for (int i = 0; i < c.stored; ++i)
        names.append(q.columnName(i));
    auto place = [&names, &c](const QString& name) {
        qsizetype at = names.indexOf(name);
        if (at < 0 || at >= c.stored) {
            at = names.size();
            names.append(name);
        }
        return int(at);
    };
    c.preparador = place(QStringLiteral("Preparador"));
    c.validador = place(QStringLiteral("Validador"));
    c.codEntrega = place(QStringLiteral("CodEntrega"));
    c.sitEntrega = place(QStringLiteral("SitEntrega"));
    c.descLEntrega = place(QStringLiteral("DescLEntrega"));
    c.names = std::make_shared<const RowNames>(std::move(names));
    // None of the calculated names matches these in any letter case: they
    // are found among the table's own columns, as in a map of the row.
    c.idPaciente = c.names->indexOfAnyCase(QStringLiteral("idPaciente"));
    c.idUsuario = c.names->indexOfAnyCase(QStringLiteral("idUsuario"));
    c.idValidador = c.names->indexOfAnyCase(QStringLiteral("IdValidador"));
    c.fechaEntrega = c.names->indexOfAnyCase(QStringLiteral("FechaEntrega"));
    c.fechaRetornado = c.names->indexOfAnyCase(QStringLiteral("FechaRetornado"));
    c.lEntrega = c.names->indexOfAnyCase(QStringLiteral("LEntrega"));
    return c;
}

// The columns of the load lists last read on this thread. Only the names
// and places of columns are kept, never a value: each read compares the
// statement's own column names with them, and works them out again when
// any differs (another workstation changed the table).
const LoadColumns& columnsOf(const SqliteStatement& q, int joined)
{
    struct Kept {
        std::vector<QByteArray> names;
        LoadColumns columns;
    };
    thread_local std::vector<Kept> kept;
    const int n = q.columnCount();
    for (const Kept& k : kept) {
        if (int(k.names.size()) != n || k.columns.stored != n - joined)
            continue;
        int i = 0;
        while (i < n && qstrcmp(k.names[size_t(i)].constData(), q.columnNameUtf8(i)) == 0)
            ++i;
        if (i == n)
            return k.columns;
    }
    Kept k;
    for (int i = 0; i < n; ++i)
        k.names.emplace_back(q.columnNameUtf8(i));
    k.columns = loadColumns(q, joined);
    if (kept.size() >= 4) // the main and the history lists, a table changed once or twice
        kept.erase(kept.begin());
    kept.push_back(std::move(k));
    return kept.back().columns;
}

const QVariant& valueAt(const std::vector<QVariant>& row, int column)
{
    static const QVariant none;
    return column >= 0 ? row[size_t(column)] : none;
}

// Binds every value of `params` to its ":name" as QSqlQuery binds them; as
// there, the SQL must name each value and no other.
void bindNamed(SqliteStatement& q, const QVariantMap& params)
{
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        const int pos = q.parameterPosition(u':' + it.key());
        if (pos < 0)
            throw DatabaseError(QStringLiteral("Parameter count mismatch: no :%1 in [%2]").arg(it.key(), q.sql()));
        q.bind(pos, it.value());
    }
    if (q.parameterCount() != params.size())
        throw DatabaseError(QStringLiteral("Parameter count mismatch [%1]").arg(q.sql()));
}

} // namespace

std::vector<NamedRow> TDM::Recargas(const QString& where, const QVariantMap& params, bool history)
{
    std::set<int> inCategory;
    const bool byCategory = !TCodCategoria.isEmpty();
    if (byCategory) {
        QSqlQuery c = runQuery(mainDb(),
                               QStringLiteral("SELECT idPaciente FROM Paciente WHERE CAST(CodCategoria AS TEXT) = :c"),
                               {{QStringLiteral("c"), TCodCategoria}});
        while (c.next())
            inCategory.insert(c.value(0).toInt());
    }

    // "R.*" read straight from SQLite: the columns are taken from the
    // statement once its first row is there, so a column another
    // workstation added shows up (SQLite prepares the statement again).
    // On the main file the two users' names are read in the same statement;
    // the history's users are in the main file, looked up one by one.
    QString sql = history
        ? QStringLiteral("SELECT R.* FROM RecargaHist R")
        : QStringLiteral("SELECT R.*, (SELECT U.Nombre FROM Usuario U WHERE U.idUsuario = R.idUsuario), "
                         "(SELECT U.Nombre FROM Usuario U WHERE U.idUsuario = R.IdValidador) FROM Recarga R");
    const int joined = history ? 0 : 2;
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    sql += QStringLiteral(" ORDER BY R.idRecarga");

    // A user named in the row by an id that is not a plain whole number is
    // looked up afterwards as it was always looked up (id.toInt()).
    struct Lookup {
        size_t row;
        int column;
        QVariant id;
    };
    std::vector<Lookup> lookups;
    LoadColumns cols;
    std::vector<std::vector<QVariant>> values;
    {
        // Kept prepared: a patient's loads are listed at every visit of a
        // screen. Borrowed, not copied: read to its end before the same
        // list is asked for again.
        SqliteStatement q = SqliteStatement::kept(history ? historyDb() : mainDb(), sql);
        bindNamed(q, params);
        // The situation's text looked up once a list: the language does
        // not change while it is read.
        QString situation[4];
        auto situationText = [&situation](int code) {
            if (code < 1 || code > 3)
                return SitEntregaText(code);
            if (situation[code].isNull())
                situation[code] = SitEntregaText(code);
            return situation[code];
        };
        while (q.next()) {
            if (!cols.names)
                cols = columnsOf(q, joined);
            if (byCategory && !inCategory.count(cols.idPaciente >= 0 ? q.value(cols.idPaciente).toInt() : 0))
                continue;
            std::vector<QVariant> row(size_t(cols.names->count()));
            for (int i = 0; i < cols.stored; ++i)
                row[size_t(i)] = q.value(i);
            const int code = CodEntrega(valueAt(row, cols.fechaEntrega), valueAt(row, cols.fechaRetornado));
            row[size_t(cols.descLEntrega)] = DescLEntrega(valueAt(row, cols.lEntrega));
            row[size_t(cols.codEntrega)] = code;
            row[size_t(cols.sitEntrega)] = situationText(code);
            // A preparer whose user row was deleted leaves the name empty;
            // the situation still shows.
            const std::pair<int, int> users[] = {{cols.idUsuario, cols.preparador}, {cols.idValidador, cols.validador}};
            for (int u = 0; u < 2; ++u) {
                const QVariant& id = valueAt(row, users[u].first);
                if (joined && id.typeId() == QMetaType::LongLong && qint64(int(id.toLongLong())) == id.toLongLong())
                    row[size_t(users[u].second)] = q.value(cols.stored + u).toString();
                else
                    lookups.push_back({values.size(), users[u].second, id});
            }
            values.push_back(std::move(row));
        }
    }

    // A user missing from Usuario is remembered too, with an empty name.
    if (!lookups.empty()) {
        QHash<int, QString> userNames;
        for (const Lookup& l : lookups) {
            QString name;
            if (!l.id.isNull() && !l.id.toString().isEmpty()) {
                const int key = l.id.toInt();
                auto it = userNames.constFind(key);
                if (it == userNames.cend())
                    it = userNames.insert(key, UsuarioName(key));
                name = it.value();
            }
            values[l.row][size_t(l.column)] = name;
        }
    }
    std::vector<NamedRow> out;
    out.reserve(values.size());
    for (std::vector<QVariant>& row : values)
        out.emplace_back(cols.names, std::move(row));
    return out;
}

std::vector<NamedRow> TDM::RecargasPaciente(int idPaciente)
{
    auto r = Recargas(QStringLiteral("R.idPaciente = :p"), {{QStringLiteral("p"), idPaciente}});
    std::reverse(r.begin(), r.end());
    return r;
}

std::vector<QVariantMap> TDM::TratamientoPaciente(int idPaciente)
{
    auto r = rows(QStringLiteral("SELECT ") + tableColumns(mainDb(), QStringLiteral("SPD"), QStringLiteral("S"))
                      + QStringLiteral(", M.idMedicamento AS M_id, M.Medicamento AS M_Medicamento, "
                                       "M.Descripcion AS M_Descripcion, M.DescUsuario AS M_DescUsuario, M.SPD AS M_SPD "
                                       "FROM SPD S LEFT JOIN Medicamento M ON M.idMedicamento = S.idMedicamento "
                                       "WHERE S.idPaciente = :p ORDER BY S.id"),
                  {{QStringLiteral("p"), idPaciente}});
    for (QVariantMap& row : r) {
        const bool found = !row.value(QStringLiteral("M_id")).isNull();
        if (found) {
            row.insert(QStringLiteral("Medicamento"),
                       MediDescri(row.value(QStringLiteral("M_Medicamento")).toString(),
                                  row.value(QStringLiteral("M_Descripcion")).toString(),
                                  row.value(QStringLiteral("M_DescUsuario")).toString()));
            row.insert(
                QStringLiteral("Qorv"),
                QorvLinea(rowValue(row, QStringLiteral("SPDP")), row.value(QStringLiteral("M_SPD")).toInt() != 0));
            row.insert(QStringLiteral("DosisVer"),
                       DosisVer(rowText(row, QStringLiteral("DosisEtiqueta")), rowText(row, QStringLiteral("Dosis"))));
        } else {
            row.insert(QStringLiteral("Medicamento"), QString());
            row.insert(QStringLiteral("Qorv"), false);
            row.insert(QStringLiteral("DosisVer"), QString());
        }
        for (const char* k : {"M_id", "M_Medicamento", "M_Descripcion", "M_DescUsuario", "M_SPD"})
            row.remove(QString::fromLatin1(k));
    }
    return r;
}

namespace {
MedicationNames namesFrom(const QVariantMap& row, const QString& prefix)
{
    MedicationNames n;
    n.found = !row.value(prefix + QStringLiteral("id")).isNull();
    n.id = row.value(prefix + QStringLiteral("id")).toInt();
    n.medicamento = row.value(prefix + QStringLiteral("Medicamento")).toString();
    n.descripcion = row.value(prefix + QStringLiteral("Descripcion")).toString();
    n.descUsuario = row.value(prefix + QStringLiteral("DescUsuario")).toString();
    return n;
}
} // namespace

std::vector<QVariantMap> TDM::InventarioPaciente(int idPaciente)
{
    auto r = rows(QStringLiteral("SELECT ") + tableColumns(mainDb(), QStringLiteral("Inventario"), QStringLiteral("I"))
                      + QStringLiteral(", M.idMedicamento AS M_id, M.Medicamento AS M_Medicamento, "
                                       "M.Descripcion AS M_Descripcion, M.DescUsuario AS M_DescUsuario, "
                                       "X.idMedicamento AS X_id, X.Medicamento AS X_Medicamento, "
                                       "X.Descripcion AS X_Descripcion, X.DescUsuario AS X_DescUsuario "
                                       "FROM Inventario I LEFT JOIN Medicamento M ON M.idMedicamento = I.idMedicamento "
                                       "LEFT JOIN Medicamento X ON X.idMedicamento = I.IdMedicamentoReal "
                                       "WHERE I.idPaciente = :p ORDER BY I.idInventario"),
                  {{QStringLiteral("p"), idPaciente}});
    for (QVariantMap& row : r) {
        const StockProduct p = StockProductColumns(namesFrom(row, QStringLiteral("M_")),
                                                   namesFrom(row, QStringLiteral("X_")));
        for (const char* k : {"M_id", "M_Medicamento", "M_Descripcion", "M_DescUsuario", "X_id", "X_Medicamento",
                              "X_Descripcion", "X_DescUsuario"})
            row.remove(QString::fromLatin1(k));
        row.insert(QStringLiteral("Medicamento"), p.medicamento);
        row.insert(QStringLiteral("MedicamentoReal"), p.medicamentoReal);
        row.insert(QStringLiteral("IDMedicamentoP"), p.idMedicamentoP == 0 ? QVariant() : QVariant(p.idMedicamentoP));
        row.insert(QStringLiteral("MedicamentoP"), p.medicamentoP);
    }
    return r;
}

std::vector<QVariantMap> TDM::RecetasPaciente(int idPaciente)
{
    return rows(QStringLiteral("SELECT ") + tableColumns(mainDb(), QStringLiteral("Receta"), QStringLiteral("R"))
                    + QStringLiteral(", M.Medicamento AS Medicamento, M.Unidades AS Unidades FROM Receta R "
                                     "LEFT JOIN Medicamento M ON M.idMedicamento = R.idMedicamento "
                                     "WHERE R.idPaciente = :p ORDER BY R.idReceta DESC"),
                {{QStringLiteral("p"), idPaciente}});
}

void TDM::CargaInventarioStock(MemTable& cdsInventario, int codCategoria)
{
    QSqlQuery q = runQuery(
        mainDb(),
        QStringLiteral("SELECT P.refPaciente, I.idMedicamento, I.Lote, I.NSerie, I.Caducidad, "
                       "I.IdMedicamentoReal, I.CantidadRestante, I.idPaciente, P.Nombre, P.CodCategoria, "
                       "M.idMedicamento AS M_id, M.Medicamento AS M_Medicamento, M.Descripcion AS M_Descripcion, "
                       "M.DescUsuario AS M_DescUsuario, X.idMedicamento AS X_id, X.Medicamento AS X_Medicamento, "
                       "X.Descripcion AS X_Descripcion, X.DescUsuario AS X_DescUsuario "
                       "FROM Inventario I INNER JOIN Paciente P ON P.idPaciente = I.idPaciente "
                       "LEFT JOIN Medicamento M ON M.idMedicamento = I.idMedicamento "
                       "LEFT JOIN Medicamento X ON X.idMedicamento = I.IdMedicamentoReal "
                       "WHERE P.Iactivo = 1 AND P.CodCategoria = :c"),
        {{QStringLiteral("c"), codCategoria}});
    while (q.next()) {
        const QVariantMap row = filaConsulta(q);
        const MedicationNames med = namesFrom(row, QStringLiteral("M_"));
        const MedicationNames real = namesFrom(row, QStringLiteral("X_"));
        const QString idMed = rowText(row, QStringLiteral("idMedicamento"));
        const QString idReal = rowText(row, QStringLiteral("IdMedicamentoReal"));
        QString desc;
        const MedicationNames* last = nullptr;
        if (!idMed.isEmpty() && med.found) {
            desc = MediDescri(med.medicamento, med.descripcion, med.descUsuario);
            last = &med;
        }
        if (!idReal.isEmpty() && real.found) {
            desc = real.medicamento + ' ' + real.descripcion;
            last = &real;
        }
        if (idMed != idReal && !idReal.isEmpty()) {
            desc += '-';
            if (last)
                desc += !last->descUsuario.isEmpty() ? last->descUsuario
                                                     : QString::number(last->id) + ' ' + last->medicamento + ' ';
        }
        cdsInventario.append({{QStringLiteral("IDmedicamento"), rowValue(row, QStringLiteral("idMedicamento"))},
                              {QStringLiteral("Idpaciente"), rowValue(row, QStringLiteral("idPaciente"))},
                              {QStringLiteral("RefPaciente"), rowValue(row, QStringLiteral("refPaciente"))},
                              {QStringLiteral("medicamento"), QString(idMed + QLatin1Char(' ') + desc)},
                              {QStringLiteral("nombre"), rowValue(row, QStringLiteral("Nombre"))},
                              {QStringLiteral("cantidad"), rowValue(row, QStringLiteral("CantidadRestante"))},
                              {QStringLiteral("lote"), rowValue(row, QStringLiteral("Lote"))},
                              {QStringLiteral("NSerie"), rowValue(row, QStringLiteral("NSerie"))},
                              {QStringLiteral("caducidad"), dbToDateTime(rowValue(row, QStringLiteral("Caducidad")))}});
    }
}

} // namespace qorv
