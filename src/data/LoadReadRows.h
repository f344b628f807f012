#pragma once
// The rows of a query as name -> value maps, the form the load routines
// compare and copy columns in. Stored column names differ in letter case
// between tables (IDRECARGA, idRecarga), so a caller picks one case.
#include <QSqlQuery>
#include <QVariantMap>

#include <vector>

namespace qorv {

enum class ColumnCase { Tal, Minusculas, Mayusculas };

QVariantMap filaConsulta(const QSqlQuery& q, ColumnCase caso = ColumnCase::Tal);
// Every remaining row of an executed query.
std::vector<QVariantMap> filasConsulta(QSqlQuery& q, ColumnCase caso = ColumnCase::Tal);

} // namespace qorv
