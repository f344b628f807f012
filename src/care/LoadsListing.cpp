#include "care/LoadsListing.h"

#include "base/db/Database.h"
#include "data/CalcFields.h"
#include "rules/BlisterCode.h"
#include "rules/CodeClassification.h"

#include <QHash>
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

// A date of the load's delivery or return counts as set as the database
// reads NULLIF(date,'') IS NOT NULL: anything but Null and the empty text.
bool loadDateSet(const QVariant& v)
{
    if (v.isNull())
        return false;
    return v.typeId() != QMetaType::QString || !static_cast<const QString*>(v.constData())->isEmpty();
}

// kCodEntregaSql worked out from a row already read: 3 returned, 2
// delivered, 1 prepared.
int loadSituationOfRow(const QVariant& fechaEntrega, const QVariant& fechaRetornado)
{
    if (loadDateSet(fechaRetornado))
        return SitRetornado;
    return loadDateSet(fechaEntrega) ? SitEntregado : SitPreparado;
}

// kDescLEntregaSql's choice from a row already read: 0 or 1 for a stored
// number equal to it (a text never equals a number in that column), 2 for
// the empty text.
int deliveryPlaceOfRow(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt: {
        const qlonglong n = v.toLongLong();
        return n == 0 ? 0 : (n == 1 ? 1 : 2);
    }
    case QMetaType::Double: {
        const double d = v.toDouble();
        return d == 0.0 ? 0 : (d == 1.0 ? 1 : 2);
    }
    default:
        return 2;
    }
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

QString LoadsListing::fromWhere(QVariantMap* params, bool forRows, bool patientsFirst, bool pageColumns) const
{
    // The patient a reference names: an existing patient's key, or Null.
    static const QString kPatientOfReference = QStringLiteral(
        "(SELECT MAX(idPaciente) FROM Paciente WHERE refPaciente = :ref)");
    QStringList patientWhere;
    bool patientByReference = false;
    const QString paciente = m_filter.paciente;
    if (!paciente.isEmpty()) {
        if (m_filter.porNombre) {
            patientWhere << QStringLiteral("P.Nombre LIKE :nombre");
            params->insert(QStringLiteral("nombre"), u'%' + QString(paciente).replace(u' ', u'%') + u'%');
        } else {
            // The reference names one patient (the last of the same
            // reference, as the key orders them); none found lists nothing.
            patientWhere << QStringLiteral("P.idPaciente = ") + kPatientOfReference;
            patientByReference = true;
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
    if (pageColumns || !patientsFirst || (forRows && sortNeedsPatient()))
        sql += QStringLiteral(" INNER JOIN Paciente P ON P.idPaciente = R.idPaciente");
    // The preparer and the validator are outer joins: a load whose user was
    // deleted since stays listed, with no name. A user is one row at most,
    // so only the sort by that user and a page's columns read them.
    if (pageColumns || (forRows && m_sortField == QLatin1String("Preparador")))
        sql += QStringLiteral(" LEFT JOIN Usuario U ON U.idUsuario = R.idUsuario");
    if (pageColumns || (forRows && m_sortField == QLatin1String("Validador")))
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
    if (patientsFirst && patientByReference && patientWhere.size() == 1)
        sql += QStringLiteral(" AND R.idPaciente = ") + kPatientOfReference; // the patient's own loads
    else if (patientsFirst)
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
        const QString sql = QStringLiteral("SELECT COUNT(*)") + fromWhere(&params, false, true, false);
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
    // The situation texts are bound only when the order uses them: the
    // columns worked out from a row are filled in below.
    QVariantMap params;
    if (m_sortField == QLatin1String("SitEntrega")) {
        params = situacionParams();
        params.remove(QStringLiteral("le0"));
        params.remove(QStringLiteral("le1"));
    }
    const QString order = orderBy();
    const QString columns = QStringLiteral(
        "SELECT R.idRecarga, R.idPaciente, R.refRecarga, R.BFRefRecarga, R.FechaRealizado,"
        " R.FechaInicio, R.FechaFin, R.FechaEntrega, R.FechaRetornado, R.IdValidador, R.LEntrega,"
        " R.ImChange AS IMChange, R.Estado, R.idUsuario, R.FechaValidado,"
        " COALESCE(U.username,'') AS Preparador, COALESCE(V.username,'') AS Validador,"
        " P.CodCategoria AS CodCategoria, P.refPaciente AS RefPaciente, P.Nombre AS Nombre");
    QString sql;
    if (m_count && *m_count <= kPatientsFirstRows) {
        // Few loads pass the patient filters: they are found from their
        // patients and read whole, in order, in one statement.
        sql = columns + fromWhere(&params, true, true, true) + QStringLiteral(" ORDER BY ") + order
            + QStringLiteral(" LIMIT :limit OFFSET :offset");
    } else {
        // Many: the page's loads are chosen first by their keys alone, so
        // that a sort over the whole period moves ids, not whole rows; the
        // page's columns are then read for those 200 loads only.
        const QString keys = QStringLiteral("SELECT R.idRecarga") + fromWhere(&params, true, false, false)
            + QStringLiteral(" ORDER BY ") + order + QStringLiteral(" LIMIT :limit OFFSET :offset");
        sql = columns
            + QStringLiteral(" FROM Recarga R INNER JOIN Paciente P ON P.idPaciente = R.idPaciente"
                             " LEFT JOIN Usuario U ON U.idUsuario = R.idUsuario"
                             " LEFT JOIN Usuario V ON V.idUsuario = R.IdValidador WHERE R.idRecarga IN (")
            + keys + QStringLiteral(") ORDER BY ") + order;
    }
    params.insert(QStringLiteral("limit"), kPageSize);
    params.insert(QStringLiteral("offset"), page * kPageSize);
    QSqlQuery q = runQuery(m_db, sql, params);
    std::vector<QVariantMap> rows;
    rows.reserve(kPageSize);
    // Every row has the same names: each is a copy of one blank row, its
    // values filled in by the names' order, with no name looked up.
    const QSqlRecord rec = q.record();
    QVariantMap blank;
    QHash<QString, int> columnOf;
    for (int i = 0; i < rec.count(); ++i) {
        columnOf.insert(rec.fieldName(i), i);
        blank.insert(rec.fieldName(i), QVariant());
    }
    enum Worked { kCodEntrega = -1, kSitEntrega = -2, kDescLentrega = -3 };
    blank.insert(QStringLiteral("CodEntrega"), QVariant());
    blank.insert(QStringLiteral("SitEntrega"), QVariant());
    blank.insert(QStringLiteral("DescLentrega"), QVariant());
    columnOf.insert(QStringLiteral("CodEntrega"), kCodEntrega);
    columnOf.insert(QStringLiteral("SitEntrega"), kSitEntrega);
    columnOf.insert(QStringLiteral("DescLentrega"), kDescLentrega);
    std::vector<int> sources;
    for (auto it = blank.cbegin(); it != blank.cend(); ++it)
        sources.push_back(columnOf.value(it.key()));
    const int entrega = rec.indexOf(QStringLiteral("FechaEntrega"));
    const int retornado = rec.indexOf(QStringLiteral("FechaRetornado"));
    const int lEntrega = rec.indexOf(QStringLiteral("LEntrega"));
    const QVariant sitText[] = {QVariant(), SitEntregaText(SitPreparado), SitEntregaText(SitEntregado),
                                SitEntregaText(SitRetornado)};
    const QVariant placeText[] = {DescLEntrega(0), DescLEntrega(1), QVariant(QStringLiteral(""))};
    while (q.next()) {
        const int cod = loadSituationOfRow(q.value(entrega), q.value(retornado));
        QVariantMap row = blank;
        auto it = row.begin(); // the copy is made here, once
        for (const int source : sources) {
            switch (source) {
            case kCodEntrega:
                it.value() = qlonglong(cod);
                break;
            case kSitEntrega:
                it.value() = sitText[cod];
                break;
            case kDescLentrega:
                it.value() = placeText[deliveryPlaceOfRow(q.value(lEntrega))];
                break;
            default:
                it.value() = q.value(source);
                break;
            }
            ++it;
        }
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
        + fromWhere(&params, true, true, false);
    for (auto it = extra.begin(); it != extra.end(); ++it)
        params.insert(it.key(), it.value());
    // The SIT. ENTREGA texts are bound only when the order uses them.
    if (m_sortField != QLatin1String("SitEntrega"))
        for (const char* k : {"sit1", "sit2", "sit3"})
            params.remove(QLatin1String(k));
    for (const char* k : {"le0", "le1"})
        params.remove(QLatin1String(k));
    QSqlQuery q = runQuery(
        m_db, QStringLiteral("SELECT MIN(pos) FROM (") + inner + QStringLiteral(") WHERE ") + condition, params);
    return q.next() && !q.value(0).isNull() ? q.value(0).toInt() : -1;
}

int LoadsListing::rowOfLoad(int idRecarga)
{
    return rowWhere(QStringLiteral("id = :target"), {{QStringLiteral("target"), idRecarga}});
}

int LoadsListing::rowOfKey(const LoadKey& key)
{
    return rowWhere(
        QStringLiteral("ip = :targetPaciente AND rr = :targetCarga"),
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
