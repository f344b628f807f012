#include "data/LoadReadRows.h"

#include <QSqlRecord>

namespace qorv {

QVariantMap filaConsulta(const QSqlQuery& q, ColumnCase caso)
{
    QVariantMap m;
    const QSqlRecord r = q.record();
    for (int i = 0; i < r.count(); ++i) {
        const QString n = r.fieldName(i);
        m.insert(caso == ColumnCase::Minusculas ? n.toLower() : caso == ColumnCase::Mayusculas ? n.toUpper() : n,
                 q.value(i));
    }
    return m;
}

std::vector<QVariantMap> filasConsulta(QSqlQuery& q, ColumnCase caso)
{
    std::vector<QVariantMap> out;
    while (q.next())
        out.push_back(filaConsulta(q, caso));
    return out;
}

} // namespace qorv
