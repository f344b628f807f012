/*
 * Turns the clock time or slot name of an order into a take number, and reads compact order dates.
 * The band lists come either from a band text or from the INI settings, and both sources fill the
 * same TimeBand rows. The lookups then scan such a list in order and answer with the first match
 * inside the named set, or 0; the fixed day parts need no list. Clock times, those of the order
 * and of the bands alike, pass through one reader that throws OrderError on text it can't read.
 */
#include "interfaces/orders/TimeBands.h"

#include "base/IniFile.h"
#include "base/IniKey.h"
#include "loading/console/BandSets.h"
#include "settings/Settings.h"

#include <QTime>

#include <optional>

namespace qorv {

namespace {

// "H:mm", "HH:mm", "H:mm:ss" or "HH:mm:ss" in plain digits, read directly;
// invalid for anything else, which the formats below then judge.
QTime horaDirecta(QStringView t)
{
    auto digit = [&t](qsizetype i) { return t[i] >= u'0' && t[i] <= u'9' ? int(t[i].unicode() - u'0') : -1; };
    const qsizetype colon = t.indexOf(u':');
    if (colon != 1 && colon != 2)
        return QTime();
    const qsizetype n = t.size();
    // With the length fixed at colon + 3 or colon + 6, the two-character steps below can't run
    // past the end of the text. "7:05" has its colon at 1 and length 4, so it passes; "7:5" does
    // not.
    if (n != colon + 3 && n != colon + 6)
        return QTime();
    int fields[3] = {0, 0, 0};
    qsizetype at = 0;
    for (int f = 0; f < 3 && at < n; ++f) {
        const qsizetype end = f == 0 ? colon : at + 2;
        for (; at < end; ++at) {
            const int d = digit(at);
            if (d < 0)
                return QTime();
            fields[f] = fields[f] * 10 + d;
        }
        if (at < n) {
            if (t[at] != u':')
                return QTime();
            ++at;
        }
    }
    if (at != n || t.endsWith(u':'))
        return QTime();
    return QTime::isValid(fields[0], fields[1], fields[2]) ? QTime(fields[0], fields[1], fields[2]) : QTime();
}

// Surrounding blanks are ignored for the reading, but the error quotes the text as it was given.
QTime readTime(const QString& text)
{
    const QString t = text.trimmed();
    if (const QTime quick = horaDirecta(t); quick.isValid())
        return quick;
    for (const char* format : {"H:mm", "HH:mm", "H:mm:ss", "HH:mm:ss"}) {
        const QTime time = QTime::fromString(t, QString::fromLatin1(format));
        if (time.isValid())
            return time;
    }
    throw OrderError(QStringLiteral("'%1' no es una hora del día").arg(text));
}

} // namespace

QList<TimeBand> bandasDesdeTexto(const QString& text, const QString& setName)
{
    QList<TimeBand> bands;
    const QStringList entries = text.split(QLatin1Char('|'));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // An empty text splits into one empty entry, so it ends here with no bands. An empty entry
        // elsewhere still becomes a band with empty fields.
        if (i == entries.size() - 1 && entries.at(i).isEmpty())
            break; // after the last "|"
        const QStringList parts = entries.at(i).split(QLatin1Char('-'));
        TimeBand b;
        b.Nomfranja = setName;
        b.Fini = parts.value(0);
        b.FFin = parts.value(1);
        b.literal = parts.value(2);
        // "05:00-10:59--1" splits into "05:00", "10:59", "" and "1": the empty third part marks a
        // time band, the fourth is the take.
        const QString take = parts.value(3);
        if (!take.isEmpty()) {
            bool ok = false;
            b.Franja = take.trimmed().toInt(&ok);
            if (!ok)
                throw OrderError(QStringLiteral("franja '%1' del juego %2: la toma '%3' no es un número")
                                     .arg(entries.at(i), setName, take));
            b.hasFranja = true;
        }
        bands.append(b);
    }
    return bands;
}

IniBandSets LeerFranjasIni()
{
    // Read again only when the settings file changed: the console converts
    // a care home's files one after another. Its version is taken before
    // the bands are read, so bands newer than it are read again next time,
    // never older ones kept.
    const QString path = ownIniPath();
    const quint64 version = IniFile(path).contentVersion();
    struct Kept {
        QString path;
        quint64 version = 0;
        std::optional<IniBandSets> bands;
    };
    // Each thread keeps its own copy, so no lock is needed.
    thread_local Kept kept;
    if (kept.bands && kept.path == path && kept.version == version)
        return *kept.bands;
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
                throw OrderError(QStringLiteral("franja del juego %1: la toma '%2' no es un número")
                                     .arg(r.NomFranja, r.storedNumber));
            b.Franja = r.franja;
            b.hasFranja = true;
        }
        out.bands.append(b);
    }
    out.defFranja = sets.defFranja;
    // Kept only once every band has converted: after a throw the earlier copy stays under its old
    // path and version, and the next call reads the settings again.
    kept = {path, version, out};
    return out;
}

int FranjaFija(const QString& time)
{
    const QTime t = readTime(time);
    const int minutes = t.hour() * 60 + t.minute();
    // `minutes` drops the seconds, so 10:59:45 still counts as take 1, but 23:59:30 must be told
    // apart here to end at 0.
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
        // Literal bands are passed over before their times are read, since empty times would make
        // readTime throw.
        if (b.Nomfranja != setName || !b.literal.isEmpty())
            continue;
        // Seconds count here: 10:59:30 lies between a band ending 10:59 and one starting 11:00,
        // and gets neither. A band can't span midnight, as its start would be later than its end;
        // it takes two bands.
        if (readTime(b.Fini) <= t && t <= readTime(b.FFin))
            return b.Franja;
    }
    return 0;
}

int FranjaPorLiteral(const QString& slot, const QList<TimeBand>& bands, const QString& setName)
{
    for (const TimeBand& b : bands) {
        // The set name must match exactly, case included; only the literal is compared loosely.
        if (b.Nomfranja == setName && b.literal.compare(slot, Qt::CaseInsensitive) == 0)
            return b.Franja;
    }
    return 0;
}

QDate fechaAaaammdd(const QString& text)
{
    // Eight plain digits are read directly (the orders hold thousands);
    // anything else is left to the format reader.
    int parts[3] = {0, 0, 0};
    const int widths[3] = {4, 2, 2};
    bool digits = text.size() == 8;
    // `left` counts the digits still due in the current part: "20240229" fills 2024, then 2, then
    // 29. The first non-digit ends the loop, and the parts are then not used.
    for (qsizetype i = 0, f = 0, left = widths[0]; digits && i < 8; ++i) {
        const QChar c = text.at(i);
        digits = c >= u'0' && c <= u'9';
        parts[f] = parts[f] * 10 + (c.unicode() - u'0');
        if (--left == 0 && ++f < 3)
            left = widths[f];
    }
    if (digits)
        return QDate::isValid(parts[0], parts[1], parts[2]) ? QDate(parts[0], parts[1], parts[2]) : QDate();
    return QDate::fromString(text, QStringLiteral("yyyyMMdd"));
}

} // namespace qorv
