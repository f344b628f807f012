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

// A day as the dose lines hold it: "dd/MM/yyyy", else the first ten
// characters as an ISO date ("yyyy-MM-dd"); blanks around it ignored. What
// Qt's format parser gives for those two forms, without running it for the
// common shapes: the dose grids read these dates on every machine report.
QDate FechaDeTexto(const QString& text);
// The number written by `n` ASCII digits of `t` from `from`; -1 when one of
// them is not a digit. Dates read this way skip Qt's format parser.
int DigitosEn(QStringView t, qsizetype from, qsizetype n);

} // namespace qorv
