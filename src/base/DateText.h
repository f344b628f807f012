#pragma once
// How lists, prints and exports show a moment or a value.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

namespace qorv {

// dd/mm/yyyy, with HH:mm only when a time was stored: a value kept as a day
// alone reads as midnight, which nobody recorded. Empty when invalid.
QString TextoFechaHora(const QDateTime& momento);
// dd/mm/yyyy; empty when invalid.
QString TextoFecha(const QDate& dia);
// A stored value as a list, a print or an export shows it: a day or a
// moment as above, a number with a decimal comma as it was typed ("39,5",
// never "39.5"), anything else as its text; empty for null.
QString TextoValor(const QVariant& valor);

// A day as the dose lines hold it: "dd/MM/yyyy", else the first ten
// characters as an ISO date ("yyyy-MM-dd"); blanks around it ignored. What
// Qt's format parser gives for those two forms, without running it for the
// common shapes: the dose grids read these dates on every machine report.
QDate FechaDeTexto(const QString& text);
// The number written by `n` ASCII digits of `t` from `from`; -1 when one of
// them is not a digit. Dates read this way skip Qt's format parser.
int DigitosEn(QStringView t, qsizetype from, qsizetype n);

} // namespace qorv
