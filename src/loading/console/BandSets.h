#pragma once
// The time-band sets of the order files, as the console's settings keep
// them: FRANJAS (section VERSION) names the sets ("name:2|" each), each set
// has a section of its own whose key "horas" holds its bands, and DEFFRANJA
// names the set in use. A band is start, end, literal and take joined by "-"
// and followed by "|"; older sets hold three-part bands (no literal), which
// read as four-part bands with an empty literal. One reader and one writer
// for the settings dialog and the order converters.
#include <QList>
#include <QString>
#include <QStringList>

namespace qorv {

// The default of a set whose "horas" is missing, and the four literal
// bands that stand for it.
inline constexpr char kOlderDefaultHoras[] = "05:00-10:59-1|11:00-14:59-2|15:00-20:59-3|21:00-23:59-4|00:00-04:59-4|";
inline constexpr char kSlotDefaultHoras[] = "--MORN-1|--NOON-2|--TEA-3|--BED-4|";

struct BandRow {
    QString NomFranja; // set name
    QString Fini; // start hh:mm, or empty
    QString ffin; // end, or empty
    QString Literal; // literal, or empty
    int franja = 0; // take 1..4; 0 when the stored number is not a whole number
    QString storedNumber; // the number as stored (kept when it does not read)
    bool numberReads() const { return franja > 0 || storedNumber.trimmed() == QLatin1String("0"); }
};

struct BandSets {
    QStringList names; // in FRANJAS order
    QList<BandRow> rows; // every band of every set, in stored order per set
    QString defFranja; // DEFFRANJA, written back as read
    // Stored bands whose number is not a whole number, named "set: band".
    QStringList badBands;

    QList<BandRow> bandsOf(const QString& set) const;
};

// The three-part to four-part rewriting of an older set text: each band's
// start, end and number written again with an empty literal between.
QString FormatearFranjas(const QString& text);

// The bands of one set text, in order. A band whose number does not read is
// kept with franja 0 and named in `bad`.
QList<BandRow> LeerBandas(const QString& setName, const QString& text, QStringList* bad = nullptr);

// FRANJAS ("Default|" reads as "Default:1|"), each set's "horas" (missing
// or the older default: the four literal bands; three-part sets
// rewritten) and DEFFRANJA, from the program's own INI file.
BandSets LeerFranjasConsola();

// The text of one set: its bands in band-number order, each
// start-end-literal-number|. A band whose number did not read is written
// back with its stored number.
QString TextoBandas(const QList<BandRow>& bands);

// Writes FRANJAS (every name with ":2|"), each set's "horas" and DEFFRANJA.
// False when the INI file cannot be written.
bool EscribirFranjasConsola(const BandSets& sets);

// Why a literal cannot be stored ("-" and "|" would break the set text);
// empty when it can.
QString problemaLiteral(const QString& literal);

} // namespace qorv
