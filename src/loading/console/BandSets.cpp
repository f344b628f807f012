/*
 * Reads the console's time-band sets from the ini settings into rows and writes them back as text.
 * A settings entry lists the set names, and each name is also an ini section whose "horas" text
 * holds its bands, separated by "|", with parts separated by "-". Loading upgrades three-part
 * bands to four parts in memory; only a save stores the new form. The parts are not escaped, so a
 * literal must pass problemaLiteral before it is saved.
 */
#include "loading/console/BandSets.h"

#include "base/IniFile.h"
#include "base/Language.h"
#include "loading/console/ConsoleSettings.h"

#include <algorithm>

namespace qorv {

namespace {

// The "|"-separated entries of a list text, without the empty one after the
// last "|".
QStringList entries(const QString& text)
{
    QStringList out = text.split(QLatin1Char('|'));
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

} // namespace

QList<BandRow> BandSets::bandsOf(const QString& set) const
{
    QList<BandRow> out;
    for (const BandRow& r : rows)
        if (r.NomFranja == set)
            out << r;
    return out;
}

// Puts an empty literal before the third part, which LeerBandas then reads as the number:
// "8-12-1|" becomes "8-12--1|". A fourth part would be dropped, so four-part text must not come
// through here.
QString FormatearFranjas(const QString& text)
{
    QString out;
    for (const QString& band : entries(text)) {
        const QStringList parts = band.split(QLatin1Char('-'));
        out += parts.value(0) + QLatin1Char('-') + parts.value(1) + QStringLiteral("--") + parts.value(2)
            + QLatin1Char('|');
    }
    return out;
}

// A band whose number does not parse is still kept, with franja 0 and its original text in
// storedNumber, and is reported in `bad` when given.
QList<BandRow> LeerBandas(const QString& setName, const QString& text, QStringList* bad)
{
    QList<BandRow> rows;
    for (const QString& band : entries(text)) {
        const QStringList parts = band.split(QLatin1Char('-'));
        BandRow r;
        r.NomFranja = setName;
        r.Fini = parts.value(0);
        r.ffin = parts.value(1);
        r.Literal = parts.value(2);
        r.storedNumber = parts.value(3);
        bool ok = false;
        const int n = r.storedNumber.trimmed().toInt(&ok);
        r.franja = ok ? n : 0;
        if (!ok && bad)
            *bad << setName + QStringLiteral(": ") + band;
        rows << r;
    }
    return rows;
}

BandSets LeerFranjasConsola()
{
    BandSets sets;
    QString franjas = consolekeys::Franjas.read();
    if (franjas == QLatin1String("Default|"))
        franjas = QStringLiteral("Default:1|");
    for (const QString& item : entries(franjas)) {
        const QString name = item.section(QLatin1Char(':'), 0, 0);
        const IniKey horas{IniScope::Own, name, QStringLiteral("horas"), QString::fromLatin1(kOlderDefaultHoras)};
        QString text = horas.read();
        if (text == QLatin1String(kOlderDefaultHoras))
            text = QString::fromLatin1(kSlotDefaultHoras);
        // An older set: its first band has no fourth part.
        const QStringList bands = entries(text);
        // The first band decides for the whole set.
        if (!bands.isEmpty() && bands.first().split(QLatin1Char('-')).size() < 4)
            text = FormatearFranjas(text);
        sets.names << name;
        sets.rows += LeerBandas(name, text, &sets.badBands);
    }
    sets.defFranja = consolekeys::DefFranja.read();
    return sets;
}

QString TextoBandas(const QList<BandRow>& bands)
{
    QList<BandRow> sorted = bands;
    // Stable, so bands with equal numbers keep their order; unreadable ones count as 0.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const BandRow& a, const BandRow& b) { return a.franja < b.franja; });
    QString out;
    for (const BandRow& r : sorted) {
        // An unreadable number goes back as it was read, so saving does not turn it into 0.
        const QString number = r.numberReads() ? QString::number(r.franja) : r.storedNumber;
        out += r.Fini + QLatin1Char('-') + r.ffin + QLatin1Char('-') + r.Literal + QLatin1Char('-') + number
            + QLatin1Char('|');
    }
    return out;
}

bool EscribirFranjasConsola(const BandSets& sets)
{
    IniFile ini(ownIniPath());
    QString franjas;
    bool ok = true;
    for (const QString& name : sets.names) {
        franjas += name + QStringLiteral(":2|");
        // The write stands before "&& ok" so that one failure does not skip the remaining writes.
        ok = ini.writeString(name, QStringLiteral("horas"), TextoBandas(sets.bandsOf(name))) && ok;
    }
    ok = consolekeys::Franjas.write(franjas) && ok;
    ok = consolekeys::DefFranja.write(sets.defFranja) && ok;
    return ok;
}

// Returns an empty string when the literal is acceptable. With "a-b" as literal, "8-12-a-b-3"
// would read back as literal "a" and number "b".
QString problemaLiteral(const QString& literal)
{
    if (literal.contains(QLatin1Char('-')) || literal.contains(QLatin1Char('|')))
        return Lng(QStringLiteral("ERR_LITERAL_FRANJA"),
                   QStringLiteral("EL TEXTO DE LA FRANJA NO PUEDE LLEVAR \"-\" NI \"|\""));
    return {};
}

} // namespace qorv
