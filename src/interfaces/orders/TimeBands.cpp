#include "interfaces/orders/TimeBands.h"

#include "base/IniFile.h"
#include "app/Settings.h"
#include "loading/BandSets.h"

#include <QTime>

namespace qorv {

namespace {

QTime readTime(const QString& text)
{
    const QString t = text.trimmed();
    for (const char* format : {"H:mm", "HH:mm", "H:mm:ss", "HH:mm:ss"}) {
        const QTime time = QTime::fromString(t, QString::fromLatin1(format));
        if (time.isValid())
            return time;
    }
    throw OrderError(QStringLiteral("'%1' is not a time of day").arg(text));
}


} // namespace

QList<TimeBand> bandasDesdeTexto(const QString& text, const QString& setName)
{
    QList<TimeBand> bands;
    const QStringList entries = text.split(QLatin1Char('|'));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (i == entries.size() - 1 && entries.at(i).isEmpty())
            break; // after the last "|"
        const QStringList parts = entries.at(i).split(QLatin1Char('-'));
        TimeBand b;
        b.Nomfranja = setName;
        b.Fini = parts.value(0);
        b.FFin = parts.value(1);
        b.literal = parts.value(2);
        const QString take = parts.value(3);
        if (!take.isEmpty()) {
            bool ok = false;
            b.Franja = take.trimmed().toInt(&ok);
            if (!ok)
                throw OrderError(QStringLiteral("band '%1' of set %2: take '%3' is not a number")
                                     .arg(entries.at(i), setName, take));
            b.hasFranja = true;
        }
        bands.append(b);
    }
    return bands;
}

IniBandSets LeerFranjasIni()
{
    // The same reading as the console's settings dialog: "Default|", the
    // older default, three-part sets.
    const BandSets sets = LeerFranjasConsola();
    IniBandSets out;
    for (const BandRow& r : sets.rows) {
        TimeBand b;
        b.Nomfranja = r.NomFranja;
        b.Fini = r.Fini;
        b.FFin = r.ffin;
        b.literal = r.Literal;
        if (!r.storedNumber.isEmpty()) {
            if (!r.numberReads())
                throw OrderError(QStringLiteral("band of set %1: take '%2' is not a number")
                                     .arg(r.NomFranja, r.storedNumber));
            b.Franja = r.franja;
            b.hasFranja = true;
        }
        out.bands.append(b);
    }
    out.defFranja = sets.defFranja;
    return out;
}

int FranjaFija(const QString& time)
{
    const QTime t = readTime(time);
    const int minutes = t.hour() * 60 + t.minute();
    const bool pastLastMinute = t > QTime(23, 59);
    if (minutes >= 5 * 60 && minutes < 11 * 60)
        return 1;
    if (minutes >= 11 * 60 && minutes < 15 * 60)
        return 2;
    if (minutes >= 15 * 60 && minutes < 21 * 60)
        return 3;
    if (minutes >= 21 * 60 && !pastLastMinute)
        return 4;
    if (minutes < 5 * 60)
        return 4;
    return 0;
}

int FranjaPorHora(const QString& time, const QList<TimeBand>& bands, const QString& setName)
{
    const QTime t = readTime(time);
    for (const TimeBand& b : bands) {
        if (b.Nomfranja != setName || !b.literal.isEmpty())
            continue;
        if (readTime(b.Fini) <= t && t <= readTime(b.FFin))
            return b.Franja;
    }
    return 0;
}

int FranjaPorLiteral(const QString& slot, const QList<TimeBand>& bands, const QString& setName)
{
    for (const TimeBand& b : bands) {
        if (b.Nomfranja == setName && b.literal.compare(slot, Qt::CaseInsensitive) == 0)
            return b.Franja;
    }
    return 0;
}

} // namespace qorv
