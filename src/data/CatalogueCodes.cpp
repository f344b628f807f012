/*
 * Each question of the dispensing rules becomes one SELECT on the connection fixed at
 * construction; nothing here writes. The text look-ups share firstText, where nullopt means no row
 * and an empty text means a row whose column is NULL or blank. Some methods pass that difference
 * on and others flatten both cases to an empty text. The two group look-ups can also keep their
 * answers in maps that live as long as the object.
 */
#include "data/CatalogueCodes.h"

#include "base/db/Database.h"

#include <QSqlQuery>

namespace qorv {

// Without a valid `db` the connection is that of the constructing thread. Qt ties a connection to
// its thread, so the object must stay there too.
CatalogueCodes::CatalogueCodes(QSqlDatabase db, Groups groups)
    : m_db(db.isValid() ? db : threadDatabase(DatabaseKind::Main))
    , m_remember(groups == Groups::Remembered)
{
}

namespace {

QVariantMap id(int idMedicamento)
{
    return {{QStringLiteral("id"), idMedicamento}};
}

// Blanks around the number are accepted, so " 12 " gives 12; "", "12A" or a number too large for
// int gives nullopt.
std::optional<int> asInt(const QString& s)
{
    bool ok = false;
    const int n = s.trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

std::optional<QString> firstText(QSqlDatabase db, const QString& sql, const QVariantMap& params)
{
    // A NULL in the first column reads as an empty text, so callers must not take an empty answer
    // for a missing row.
    QSqlQuery q = runQuery(db, sql, params);
    if (!q.next())
        return std::nullopt;
    return q.value(0).toString().trimmed();
}

} // namespace

std::optional<QString> CatalogueCodes::medicamentoDeGtin(const QString& gtin) const
{
    return firstText(m_db, QStringLiteral("SELECT idMedicamento FROM MediCodbar WHERE gtin = :g LIMIT 1"),
                     {{QStringLiteral("g"), gtin}});
}

std::optional<QString> CatalogueCodes::medicamentoDeCodigoNacional(const QString& codigo) const
{
    return firstText(m_db, QStringLiteral("SELECT idMedicamento FROM Medicamento WHERE NIdMedicamento = :c LIMIT 1"),
                     {{QStringLiteral("c"), codigo}});
}

std::optional<QString> CatalogueCodes::codigoNacionalDe(const QString& idMedicamento) const
{
    const auto n = asInt(idMedicamento);
    // Text that is no number cannot be an idMedicamento, so it is answered as unknown without a
    // query.
    if (!n)
        return std::nullopt;
    return firstText(
        m_db, QStringLiteral("SELECT COALESCE(NIdMedicamento, '') FROM Medicamento WHERE idMedicamento = :id"), id(*n));
}

std::optional<QString> CatalogueCodes::grupoDe(const QString& idMedicamento) const
{
    const auto n = asInt(idMedicamento);
    if (!n)
        return std::nullopt;
    const auto read = [&] {
        return firstText(
            m_db, QStringLiteral("SELECT COALESCE(IdMedAgru, '') FROM Medicamento WHERE idMedicamento = :id"), id(*n));
    };
    if (!m_remember)
        return read();
    // The key is made from the parsed number, so "12" and " 12 " share one entry.
    const QString key = QString::number(*n);
    auto it = m_groups.find(key);
    // A nullopt is kept as well, so an unknown medicine is also asked for once.
    if (it == m_groups.end())
        it = m_groups.emplace(key, read()).first;
    return it->second;
}

QString CatalogueCodes::grupoDeGrupos(const QString& idMedAgru) const
{
    // A group that is not in the table and a group without a parent both give the empty text.
    const auto read = [&] {
        return firstText(m_db, QStringLiteral("SELECT COALESCE(IDAgruAgru, '') FROM MediAgru WHERE IDMedAgru = :g"),
                         {{QStringLiteral("g"), idMedAgru}})
            .value_or(QString());
    };
    if (!m_remember)
        return read();
    // The key is the text exactly as given: the same code with a blank around it would be a
    // separate entry.
    auto it = m_groupsOfGroups.find(idMedAgru);
    if (it == m_groupsOfGroups.end())
        it = m_groupsOfGroups.emplace(idMedAgru, read()).first;
    return it->second;
}

QString CatalogueCodes::vmpDe(const QString& idMedicamento) const
{
    return firstText(m_db, QStringLiteral("SELECT COALESCE(vmp, '') FROM ES_Barcode WHERE cn = :c LIMIT 1"),
                     {{QStringLiteral("c"), idMedicamento}})
        .value_or(QString());
}

std::optional<CodeCatalogue::UkBarcode> CatalogueCodes::ukPorGtin(const QString& gtin) const
{
    QSqlQuery q = runQuery(m_db, QStringLiteral("SELECT apid, vpid FROM UK_Barcode WHERE gtin = :g LIMIT 1"),
                           {{QStringLiteral("g"), gtin}});
    if (!q.next())
        return std::nullopt;
    // These texts are handed over as stored, without the trimming firstText does.
    return UkBarcode{q.value(0).toString(), q.value(1).toString()};
}

std::optional<QString> CatalogueCodes::ukVpidDeApid(const QString& apid) const
{
    return firstText(m_db, QStringLiteral("SELECT vpid FROM UK_Barcode WHERE apid = :a LIMIT 1"),
                     {{QStringLiteral("a"), apid}});
}

bool CatalogueCodes::existeNdc(const QString& ndc) const
{
    QSqlQuery q = runQuery(m_db, QStringLiteral("SELECT 1 FROM US_Barcode WHERE ndc = :n LIMIT 1"),
                           {{QStringLiteral("n"), ndc}});
    return q.next();
}

std::optional<CodeCatalogue::UsProduct> CatalogueCodes::usProducto(const QString& ndcid) const
{
    QSqlQuery q = runQuery(m_db, QStringLiteral("SELECT pa, panum, paunid FROM US_Barcode WHERE ndcid = :n LIMIT 1"),
                           {{QStringLiteral("n"), ndcid}});
    if (!q.next())
        return std::nullopt;
    return UsProduct{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
}

bool CatalogueCodes::usMismoProducto(const QString& ndcid, const UsProduct& p) const
{
    // Any row of the ndcid may match, not just the one usProducto picks, but all three columns
    // must agree in that row. A NULL column equals nothing in SQL, so such a row does not match.
    QSqlQuery q = runQuery(m_db,
                           QStringLiteral("SELECT 1 FROM US_Barcode WHERE ndcid = :n AND pa = :pa AND panum = :num "
                                          "AND paunid = :u LIMIT 1"),
                           {{QStringLiteral("n"), ndcid},
                            {QStringLiteral("pa"), p.pa},
                            {QStringLiteral("num"), p.panum},
                            {QStringLiteral("u"), p.paunid}});
    return q.next();
}

} // namespace qorv
