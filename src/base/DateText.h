#pragma once
// How lists and prints show a moment.
#include <QDate>
#include <QDateTime>
#include <QString>

namespace qorv {

// dd/mm/yyyy, with HH:mm only when a time was stored: a value kept as a day
// alone reads as midnight, which nobody recorded. Empty when invalid.
QString TextoFechaHora(const QDateTime& momento);
// dd/mm/yyyy; empty when invalid.
QString TextoFecha(const QDate& dia);

} // namespace qorv
