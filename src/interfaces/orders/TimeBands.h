#pragma once
// Time bands: an order gives a clock time or a slot name for every
// administration; the bands turn it into one of the blister's four takes.
//
// Band text: bands each followed by "|"; a band is start-end-literal-take,
// split at its first three "-" (so "05:00-10:59-1" has the literal "1" and
// no take). Time bands have start and end "hh:mm" and no literal; literal
// bands have a slot name and no times.
#include <QDate>
#include <QList>
#include <QString>

#include "interfaces/orders/OrderTables.h"

namespace qorv {

// The care-home text file's default bands (set "Franja").
inline constexpr char kResiplusBandText[] =
    "05:00-10:59--1|11:00-14:59--2|15:00-20:59--3|21:00-23:59--4|00:00-04:59--4|";

// The bands of a band text, each with the set name. Throws OrderError for a
// take that is not a whole number.
QList<TimeBand> bandasDesdeTexto(const QString& text, const QString& setName);

// The INI band sets (FRANJAS, each set's "horas") and the set to use
// (DEFFRANJA), read as the console's settings read them (BandSets.h).
// Throws OrderError for a band whose take is not a number.
struct IniBandSets {
    QList<TimeBand> bands;
    QString defFranja;
};
IniBandSets LeerFranjasIni();

// Take by the fixed day parts: 05:00-10:59 1, 11:00-14:59 2, 15:00-20:59 3,
// 21:00-23:59 and 00:00-04:59 4; 0 after 23:59. Throws OrderError when the
// text is not a time of day.
int FranjaFija(const QString& time);
// The take of the first time band of the set that holds the time (bounds
// included), or 0. Throws OrderError for a time, or a band time, that does
// not read.
int FranjaPorHora(const QString& time, const QList<TimeBand>& bands, const QString& setName);
// The take of the first band of the set whose literal equals the slot
// without regard to case, or 0.
int FranjaPorLiteral(const QString& slot, const QList<TimeBand>& bands, const QString& setName);

// An order's "yyyyMMdd" date; invalid when the text is no such day.
QDate fechaAaaammdd(const QString& text);

} // namespace qorv
