/*
 * Turns query rows into maps keyed by column name; reading a whole result fixes the names once,
 * then pairs them with each row's values by position.
 */
#include "data/LoadReadRows.h"

#include <QSqlRecord>

namespace qorv {

QVariantMap filaConsulta(const QSqlQuery& q, ColumnCase caso)
{
    QVariantMap m;
    const QSqlRecord r = q.record();
    for (int i = 0; i < r.count(); ++i) {
        const QString n = r.fieldName(i);
        // A repeated key overwrites: if idRecarga and IDRECARGA both become idrecarga, the later
        // column's value stays.
        m.insert(caso == ColumnCase::Minusculas       ? n.toLower()
                     : caso == ColumnCase::Mayusculas ? n.toUpper()
                                                      : n,
                 q.value(i));
    }
    return m;
}

QStringList columnasConsulta(const QSqlQuery& q, ColumnCase caso)
{
    const QSqlRecord r = q.record();
    QStringList names;
    names.reserve(r.count());
    for (int i = 0; i < r.count(); ++i) {
        const QString n = r.fieldName(i);
        names.append(caso == ColumnCase::Minusculas ? n.toLower() : caso == ColumnCase::Mayusculas ? n.toUpper() : n);
    }
    return names;
}

QVariantMap filaConsulta(const QSqlQuery& q, const QStringList& columnas)
{
    QVariantMap m;
    // Names and values meet by index alone, so columnas must keep the query's column order.
    for (int i = 0; i < columnas.size(); ++i)
        m.insert(columnas.at(i), q.value(i));
    return m;
}

std::vector<QVariantMap> filasConsulta(QSqlQuery& q, ColumnCase caso)
{
    const QStringList columnas = columnasConsulta(q, caso);
    std::vector<QVariantMap> out;
    // Starts after the row the query stands on; no further rows gives an empty vector.
    while (q.next())
        out.push_back(filaConsulta(q, columnas));
    return out;
}

} // namespace qorv
