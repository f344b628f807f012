#include "care/LoadsListing.h"

#include "base/db/Database.h"
#include "data/CalcFields.h"
#include "rules/BlisterCode.h"
#include "rules/CodeClassification.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace qorv {

namespace {

// Field of a grid column and the expression it sorts by.
struct LoadsSortColumn {
    const char* field;
    QString expression;
};

const std::vector<LoadsSortColumn>& loadsSortColumns()
{
    static const std::vector<LoadsSortColumn> columns{
        {"IMChange", QStringLiteral("COALESCE(R.ImChange,0)")},
        {"FechaRealizado", QStringLiteral("R.FechaRealizado")},
        {"BFRefRecarga", QStringLiteral("R.BFRefRecarga")},
        {"RefPaciente", QStringLiteral("P.refPaciente")},
        {"Nombre", QStringLiteral("P.Nombre")},
        {"SitEntrega", kSitEntregaSql},
        {"FechaInicio", QStringLiteral("R.FechaInicio")},
        {"FechaFin", QStringLiteral("R.FechaFin")},
        {"Preparador", QStringLiteral("COALESCE(U.username,'')")},
        {"Validador", QStringLiteral("COALESCE(V.username,'')")},
    };
    return columns;
}

std::optional<int> loadsWholeNumber(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

std::optional<LoadKey> loadKeyOfParts(const QString& paciente, const QString& carga)
{
    const auto p = loadsWholeNumber(paciente);
    const auto c = loadsWholeNumber(carga);
    if (!p || !c)
        return std::nullopt;
    return LoadKey{*p, *c};
}

} // namespace

QDate defaultLoadsFrom(const QDate& today)
{
    return QDate(today.year() - 1, today.month(), 1);
}

std::optional<LoadKey> loadKeyOfScan(const QString& code)
{
    switch (TipoCodigoLeido(code)) {
    case codigoleido::Ean8:
        return loadKeyOfParts(code.mid(0, 4), code.mid(4, 3));
    case codigoleido::Gs1:
        return loadKeyOfParts(IdPacienteDeCodigo(code), SegundaParteDeCodigo(code));
    default:
        return std::nullopt;
    }
}

std::optional<LoadKey> loadKeyOfTypedCode(const QString& code)
{
    if (code.length() <= 40 || TipoCodigoLeido(code) != codigoleido::Gs1)
        return std::nullopt;
    return loadKeyOfParts(IdPacienteDeCodigo(code), SegundaParteDeCodigo(code));
}

const QStringList& loadsSortFields()
{
    static const QStringList fields = [] {
        QStringList out;
        for (const LoadsSortColumn& c : loadsSortColumns())
            out << QLatin1String(c.field);
        return out;
    }();
    return fields;
}

LoadsListing::LoadsListing(QSqlDatabase db)
    : m_db(std::move(db))
{
}

void LoadsListing::setFilter(const LoadsFilter& filter)
{
    m_filter = filter;
    refresh();
}

bool LoadsListing::setSort(const QString& field, bool descending)
{
    for (const QString& f : loadsSortFields()) {
        if (f.compare(field, Qt::CaseInsensitive) == 0) {
            m_sortField = f;
            m_descending = descending;
            refresh();
            return true;
        }
    }
    return false;
}

void LoadsListing::refresh()
{
    m_count.reset();
    m_pages.clear();
    m_pageOrder.clear();
}

QString LoadsListing::fromWhere(QVariantMap* params, bool forRows, bool patientsFirst) const
{
    QStringList patientWhere;
    const QString paciente = m_filter.paciente;
    if (!paciente.isEmpty()) {
        if (m_filter.porNombre) {
            patientWhere << QStringLiteral("P.Nombre LIKE :nombre");
            params->insert(QStringLiteral("nombre"), u'%' + QString(paciente).replace(u' ', u'%') + u'%');
        } else {
            // The reference names one patient (the last of the same
            // reference, as the key orders them); none found lists nothing.
            patientWhere << QStringLiteral(
                "P.idPaciente = (SELECT MAX(idPaciente) FROM Paciente WHERE refPaciente = :ref)");
            params->insert(QStringLiteral("ref"), paciente);
        }
    }
    if (m_filter.categoria) {
        patientWhere << QStringLiteral("P.CodCategoria = :categoria");
        params->insert(QStringLiteral("categoria"), *m_filter.categoria);
    }
    // The patient filters either pick the patients first, as a subquery over
    // Paciente's key (a load's patient is one row at most, so it answers as
    // the join does), and the database reads only their loads of the period;
    // or they filter the join as the loads of the period are read in order,
    // which finds the first page soonest when most loads pass.
    patientsFirst = patientsFirst && !patientWhere.isEmpty();
    QString sql = QStringLiteral(" FROM Recarga R");
    // A load whose patient is gone is not listed: the join keeps it out
    // where the patients are not picked first, and gives a sort its columns.
    if (!patientsFirst || (forRows && sortNeedsPatient()))
        sql += QStringLiteral(" INNER JOIN Paciente P ON P.idPaciente = R.idPaciente");
    // The preparer and the validator are outer joins: a load whose user was
    // deleted since stays listed, with no name. A user is one row at most,
    // so only the sort by that user reads them.
    if (forRows && m_sortField == QLatin1String("Preparador"))
        sql += QStringLiteral(" LEFT JOIN Usuario U ON U.idUsuario = R.idUsuario");
    if (forRows && m_sortField == QLatin1String("Validador"))
        sql += QStringLiteral(" LEFT JOIN Usuario V ON V.idUsuario = R.IdValidador");
    sql += QStringLiteral(" WHERE (R.Estado IS NULL OR R.Estado <> 9)");
    // Bare dates bound as text: a stored date with or without its time
    // compares right against them, and the upper bound takes FECHA HASTA's
    // whole day.
    if (m_filter.desde.isValid()) {
        sql += QStringLiteral(" AND R.FechaRealizado >= :desde");
        params->insert(QStringLiteral("desde"), m_filter.desde.toString(QStringLiteral("yyyy-MM-dd")));
    }
    if (m_filter.hasta.isValid()) {
        sql += QStringLiteral(" AND R.FechaRealizado < :hasta");
        params->insert(QStringLiteral("hasta"), m_filter.hasta.addDays(1).toString(QStringLiteral("yyyy-MM-dd")));
    }
    if (patientsFirst)
        sql += QStringLiteral(" AND R.idPaciente IN (SELECT P.idPaciente FROM Paciente P WHERE ")
            + patientWhere.join(QStringLiteral(" AND ")) + u')';
    else
        for (const QString& w : patientWhere)
            sql += QStringLiteral(" AND ") + w;
    if (!m_filter.recarga.isEmpty()) {
        sql += QStringLiteral(" AND R.BFRefRecarga = :recarga");
        params->insert(QStringLiteral("recarga"), m_filter.recarga);
    }
    switch (m_filter.situacion) {
    case 1:
        sql += QStringLiteral(" AND NULLIF(R.FechaRetornado,'') IS NULL AND NULLIF(R.FechaEntrega,'') IS NULL");
        break;
    case 2:
        sql += QStringLiteral(" AND NULLIF(R.FechaRetornado,'') IS NULL AND NULLIF(R.FechaEntrega,'') IS NOT NULL");
        break;
    case 3:
        sql += QStringLiteral(" AND NULLIF(R.FechaRetornado,'') IS NOT NULL");
        break;
    default:
        break;
    }
    return sql;
}

QString LoadsListing::orderBy() const
{
    QString expression = QStringLiteral("R.FechaRealizado");
    for (const LoadsSortColumn& c : loadsSortColumns())
        if (m_sortField == QLatin1String(c.field))
            expression = c.expression;
    const QString dir = m_descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    // The load id settles ties, so that pages never overlap or skip.
    return expression + dir + QStringLiteral(", R.idRecarga") + dir;
}

int LoadsListing::rowCount()
{
    if (!m_count) {
        QVariantMap params;
        const QString sql = QStringLiteral("SELECT COUNT(*)") + fromWhere(&params, false, true);
        QSqlQuery q = runQuery(m_db, sql, params);
        m_count = q.next() ? q.value(0).toInt() : 0;
    }
    return *m_count;
}

bool LoadsListing::sortNeedsPatient() const
{
    return m_sortField == QLatin1String("RefPaciente") || m_sortField == QLatin1String("Nombre");
}

std::vector<QVariantMap> LoadsListing::readPage(int page) const
{
    QVariantMap params = situacionParams();
    // Few loads pass the patient filters: they are found from their patients
    // and sorted; many: the period is read in order until the page is full.
    const bool patientsFirst = m_count && *m_count <= kPatientsFirstRows;
    // The page's loads are chosen first by their keys alone, so that a sort
    // over the whole period moves ids, not whole rows; the page's columns
    // are then read for those 200 loads only.
    const QString keys = QStringLiteral("SELECT R.idRecarga") + fromWhere(&params, true, patientsFirst)
        + QStringLiteral(" ORDER BY ") + orderBy() + QStringLiteral(" LIMIT :limit OFFSET :offset");
    const QString sql = QStringLiteral(
                            "SELECT R.idRecarga, R.idPaciente, R.refRecarga, R.BFRefRecarga, R.FechaRealizado,"
                            " R.FechaInicio, R.FechaFin, R.FechaEntrega, R.FechaRetornado, R.IdValidador, R.LEntrega,"
                            " R.ImChange AS IMChange, R.Estado, R.idUsuario, R.FechaValidado,"
                            " COALESCE(U.username,'') AS Preparador, COALESCE(V.username,'') AS Validador,"
                            " P.CodCategoria AS CodCategoria, P.refPaciente AS RefPaciente, P.Nombre AS Nombre,"
                            " %1 AS CodEntrega, %2 AS SitEntrega, %3 AS DescLentrega"
                            " FROM Recarga R INNER JOIN Paciente P ON P.idPaciente = R.idPaciente"
                            " LEFT JOIN Usuario U ON U.idUsuario = R.idUsuario"
                            " LEFT JOIN Usuario V ON V.idUsuario = R.IdValidador"
                            " WHERE R.idRecarga IN (%4) ORDER BY %5")
                            .arg(kCodEntregaSql, kSitEntregaSql, kDescLEntregaSql, keys, orderBy());
    params.insert(QStringLiteral("limit"), kPageSize);
    params.insert(QStringLiteral("offset"), page * kPageSize);
    QSqlQuery q = runQuery(m_db, sql, params);
    std::vector<QVariantMap> rows;
    rows.reserve(kPageSize);
    // The names once for the page; each row fills its values in by position.
    const QSqlRecord rec = q.record();
    QStringList names;
    for (int i = 0; i < rec.count(); ++i)
        names << rec.fieldName(i);
    while (q.next()) {
        QVariantMap row;
        for (int i = 0; i < names.size(); ++i)
            row.insert(names.at(i), q.value(i));
        rows.push_back(std::move(row));
    }
    return rows;
}

QVariantMap LoadsListing::row(int index)
{
    if (index < 0 || index >= rowCount())
        return {};
    const int page = index / kPageSize;
    auto it = m_pages.find(page);
    if (it == m_pages.end()) {
        // A grid scrolls over a few pages at a time: keep the last ones read.
        constexpr std::size_t kPagesKept = 4;
        if (m_pageOrder.size() >= kPagesKept) {
            m_pages.erase(m_pageOrder.front());
            m_pageOrder.erase(m_pageOrder.begin());
        }
        it = m_pages.emplace(page, readPage(page)).first;
        m_pageOrder.push_back(page);
    }
    const std::size_t at = std::size_t(index % kPageSize);
    return at < it->second.size() ? it->second[at] : QVariantMap();
}

int LoadsListing::rowWhere(const QString& condition, const QVariantMap& extra)
{
    QVariantMap params = situacionParams();
    const QString inner = QStringLiteral("SELECT R.idRecarga AS id, R.idPaciente AS ip, R.refRecarga AS rr,"
                                         " ROW_NUMBER() OVER (ORDER BY %1) - 1 AS pos")
                              .arg(orderBy())
        + fromWhere(&params, true, true);
    for (auto it = extra.begin(); it != extra.end(); ++it)
        params.insert(it.key(), it.value());
    // The SIT. ENTREGA texts are bound only when the order uses them.
    if (m_sortField != QLatin1String("SitEntrega"))
        for (const char* k : {"sit1", "sit2", "sit3"})
            params.remove(QLatin1String(k));
    for (const char* k : {"le0", "le1"})
        params.remove(QLatin1String(k));
    QSqlQuery q = runQuery(m_db, QStringLiteral("SELECT MIN(pos) FROM (") + inner + QStringLiteral(") WHERE ") + condition,
                           params);
    return q.next() && !q.value(0).isNull() ? q.value(0).toInt() : -1;
}

int LoadsListing::rowOfLoad(int idRecarga)
{
    return rowWhere(QStringLiteral("id = :target"), {{QStringLiteral("target"), idRecarga}});
}

int LoadsListing::rowOfKey(const LoadKey& key)
{
    return rowWhere(QStringLiteral("ip = :targetPaciente AND rr = :targetCarga"),
                    {{QStringLiteral("targetPaciente"), key.idPaciente}, {QStringLiteral("targetCarga"), key.refRecarga}});
}

void LoadsListing::forEachRow(const std::function<void(const QVariantMap&)>& visit)
{
    rowCount(); // the pages are read the way that suits how many there are
    for (int page = 0;; ++page) {
        const std::vector<QVariantMap> rows = readPage(page);
        for (const QVariantMap& r : rows)
            visit(r);
        if (int(rows.size()) < kPageSize)
            break;
    }
}

int LoadsListing::rowsHeld() const
{
    int n = 0;
    for (const auto& [page, rows] : m_pages)
        n += int(rows.size());
    return n;
}

LoadDeleteKind loadDeleteKind(const QVariant& fechaEntrega, const QVariant& fechaRetornado)
{
    switch (CodEntrega(fechaEntrega, fechaRetornado)) {
    case SitRetornado:
        return LoadDeleteKind::Refused;
    case SitEntregado:
        return LoadDeleteKind::Partial;
    default:
        return LoadDeleteKind::Whole;
    }
}

} // namespace qorv
