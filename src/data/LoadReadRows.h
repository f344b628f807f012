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
// The same for a reader of many rows: the column names taken once from the
// executed query (they are the same on every row), then each row read
// against them; a query's record copies every value of the row it stands on.
QStringList columnasConsulta(const QSqlQuery& q, ColumnCase caso = ColumnCase::Tal);
QVariantMap filaConsulta(const QSqlQuery& q, const QStringList& columnas);
// Every remaining row of an executed query.
std::vector<QVariantMap> filasConsulta(QSqlQuery& q, ColumnCase caso = ColumnCase::Tal);

} // namespace qorv
