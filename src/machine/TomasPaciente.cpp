/*
 * Keeps a patient's daily takes, each a time, a kind number and a free caption, and converts them
 * to and from one line of text. strtoCDSTomas parses that text and CDSTomasToStr writes it back.
 * Additions and edits pass through insertSorted, which holds FTomas in time order and calls the
 * post handlers. Later queries depend on that order, such as the search for repeated times in
 * ValidarTomas. AddToma and EditToma accept repeated kinds and times, so ValidarTomas is the call
 * that reports them.
 */
#include "machine/TomasPaciente.h"

#include "base/Language.h"

#include <algorithm>
#include <array>

namespace qorv {
namespace {

const QString kEntrySep = QStringLiteral(";");
const QString kNewLineCr = QStringLiteral("\n\r");

// "HHNN" -> time; invalid for anything but four digits of a real time.
QTime timeFromDigits(QStringView digits)
{
    // The hour needs its leading zero here: "0830" is read, "830" is not. HoraTecleada is the
    // lenient reader for typed text.
    if (digits.size() != 4)
        return QTime();
    for (QChar c : digits)
        if (!c.isDigit())
            return QTime();
    const int h = digits.left(2).toInt();
    const int m = digits.mid(2).toInt();
    return QTime::isValid(h, m, 0) ? QTime(h, m) : QTime();
}

QString hhnn(const QTime& t)
{
    return t.toString(QStringLiteral("HHmm"));
}

QString hhColonNn(const QTime& t)
{
    return t.toString(QStringLiteral("HH:mm"));
}

} // namespace

TTomasPaciente::TTomasPaciente(int IDPaciente, const QString& vTomas)
    : FIdPaciente(IDPaciente)
{
    // The position in this list is the kind number kept in the stored text, 0 for the first entry
    // and 4 for the last, so reordering it would rename takes already saved.
    FListaTomas << Lng(QStringLiteral("STR_CDESAYUNO"), QStringLiteral("DESAYUNO"))
                << Lng(QStringLiteral("STR_CCOMIDA"), QStringLiteral("COMIDA"))
                << Lng(QStringLiteral("STR_CMERIENDA"), QStringLiteral("CENA"))
                << Lng(QStringLiteral("STR_CCENA"), QStringLiteral("NOCHE"))
                << Lng(QStringLiteral("STR_CLIBRE"), QStringLiteral("LIBRE"));
    // The result is not tested here: after a bad text the object exists with no takes and the
    // reason in FLastError.
    strtoCDSTomas(vTomas);
}

QString TTomasPaciente::Literal(int row) const
{
    if (row < 0 || row >= int(FTomas.size()))
        return QString();
    // value gives an empty string for a kind beyond the list instead of failing.
    return FListaTomas.value(FTomas[std::size_t(row)].tipo);
}

// Accepts "8:30", "830" and "0830" alike as 08:30, after removing underscores and outer spaces.
// Unreadable text gives an invalid time, which AddToma and EditToma refuse.
QTime TTomasPaciente::HoraTecleada(const QString& typed)
{
    QString text = typed;
    text.remove(u'_');
    text = text.trimmed();
    const auto digitsOnly = [](const QString& t) {
        for (const QChar c : t)
            if (c < u'0' || c > u'9')
                return false;
        return true;
    };
    QString hours, minutes;
    if (const qsizetype colon = text.indexOf(u':'); colon >= 0) {
        // Written with its colon: the minutes are both there, or it is no time
        // ("12:3" is not read as 01:23).
        hours = text.left(colon).trimmed();
        minutes = text.mid(colon + 1).trimmed();
        if (hours.isEmpty() || hours.size() > 2 || minutes.size() != 2)
            return QTime();
    } else {
        if (text.size() != 3 && text.size() != 4)
            return QTime();
        // The last two digits are the minutes, so "830" splits into 8 and 30.
        hours = text.left(text.size() - 2);
        minutes = text.right(2);
    }
    // toInt would accept a sign, so without this test "+8:30" would pass as a time.
    if (!digitsOnly(hours) || !digitsOnly(minutes))
        return QTime();
    return QTime(hours.toInt(), minutes.toInt()); // invalid past 23:59
}

// A semicolon would split the entry when the text is read back, and a colon would cut off
// everything after it. A bar is harmless, since the parser looks for the first two and takes the
// rest as caption.
bool TTomasPaciente::captionAllowed(const QString& caption)
{
    return !caption.contains(u';') && !caption.contains(u':');
}

void TTomasPaciente::insertSorted(Toma toma)
{
    // After the takes of the same time, so equal times keep the text's order.
    const auto at = std::upper_bound(FTomas.begin(), FTomas.end(), toma.HoraToma,
                                     [](const QTime& t, const Toma& row) { return t < row.HoraToma; });
    // The insertion point is already fixed when this handler runs, so the handler must not add or
    // remove takes.
    if (OnTomaBeforePost)
        OnTomaBeforePost(*this);
    FTomas.insert(at, std::move(toma));
    if (OnTomaAfterPost)
        OnTomaAfterPost(*this);
}

bool TTomasPaciente::strtoCDSTomas(const QString& str)
{
    FTomas.clear();
    FLastError.clear();
    // Anything from the first ":" on is not part of the takes.
    const QString text = str.section(u':', 0, 0);
    // Entries are collected here first, so one bad entry leaves the table empty instead of half
    // filled.
    std::vector<Toma> read;
    for (const QString& entry : text.split(kEntrySep, Qt::SkipEmptyParts)) {
        if (entry.trimmed().isEmpty())
            continue;
        const qsizetype bar1 = entry.indexOf(u'|');
        // Stays -1 unless both bars are present; an entry such as "0800|0" is therefore refused,
        // while "0800|0|" is valid with an empty caption.
        const qsizetype bar2 = bar1 < 0 ? -1 : entry.indexOf(u'|', bar1 + 1);
        Toma t;
        bool kindOk = false;
        if (bar2 > 0) {
            t.HoraToma = timeFromDigits(QStringView(entry).left(bar1).trimmed());
            t.tipo = QStringView(entry).mid(bar1 + 1, bar2 - bar1 - 1).trimmed().toInt(&kindOk);
            t.LUsuario = entry.mid(bar2 + 1);
        }
        if (bar2 < 0 || !t.HoraToma.isValid() || !kindOk || t.tipo < 0 || t.tipo >= kTipos) {
            // A kind outside the list is named as the patient screen names
            // a take of a kind it does not know.
            const bool kindOnly = bar2 > 0 && t.HoraToma.isValid();
            FLastError = (kindOnly
                              ? Lng(QStringLiteral("ERR_DYNA_NO_LIT_LISTA"),
                                    QStringLiteral("EL TIPO UTILIZADO NO ESTA EN LA LISTA"))
                              : Lng(QStringLiteral("ERR_TOMAS_NO_VALIDAS"), QStringLiteral("HORAS DE TOMA NO VALIDAS")))
                + QStringLiteral(": \"") + entry + u'"';
            return false;
        }
        read.push_back(std::move(t));
    }
    // Goes through insertSorted, so the text may list its takes in any order, and the post
    // handlers run once for each take.
    for (Toma& t : read)
        insertSorted(std::move(t));
    return true;
}

// Writes what strtoCDSTomas reads, in time order and with no separator at the end:
// "0800|0|;1200|1|".
QString TTomasPaciente::CDSTomasToStr() const
{
    QStringList entries;
    for (const Toma& t : FTomas)
        entries << hhnn(t.HoraToma) + u'|' + QString::number(t.tipo) + u'|' + t.LUsuario;
    return entries.join(kEntrySep);
}

// Adds a take only if its kind is not there yet. True means that the text was valid, even when
// nothing was added; a third part, the caption, is ignored.
bool TTomasPaciente::AddHoratipo(const QString& str)
{
    const QStringList parts = str.split(u'|');
    if (parts.size() < 2)
        return false;
    const QTime time = timeFromDigits(parts[0].trimmed());
    bool ok = false;
    const int kind = parts[1].trimmed().toInt(&ok);
    if (!time.isValid() || !ok || kind < 0 || kind >= kTipos)
        return false;
    const bool exists = std::any_of(FTomas.begin(), FTomas.end(), [kind](const Toma& t) { return t.tipo == kind; });
    if (!exists)
        insertSorted(Toma{time, kind, QString()});
    return true;
}

// Kinds already present keep their own time: with kind 0 at 09:00, the 08:00 entry is not added.
void TTomasPaciente::ADD4TomasDia()
{
    AddHoratipo(QStringLiteral("0800|0|"));
    AddHoratipo(QStringLiteral("1200|1|"));
    AddHoratipo(QStringLiteral("1900|2|"));
    AddHoratipo(QStringLiteral("2300|3|"));
}

// Seconds are cut off before inserting, so two takes within one minute compare as equal now and
// not just after being saved and read back.
bool TTomasPaciente::AddToma(const QTime& hora, int tipo, const QString& caption)
{
    if (!hora.isValid() || tipo < 0 || tipo >= kTipos || !captionAllowed(caption))
        return false;
    // The stored text keeps hours and minutes only.
    insertSorted(Toma{QTime(hora.hour(), hora.minute()), tipo, caption});
    return true;
}

// Everything is checked before the first change, so a refused edit leaves the take as it was. The
// row is removed and inserted anew to keep the time order, so its index may be different
// afterwards.
bool TTomasPaciente::EditToma(int row, const QTime& hora, int tipo, const QString& caption)
{
    if (row < 0 || row >= int(FTomas.size()) || !hora.isValid() || tipo < 0 || tipo >= kTipos
        || !captionAllowed(caption))
        return false;
    // Saved before the erase, because the old kind can no longer be looked up by row after it.
    FLitAnterior = Literal(row);
    if (OnTomaBeforeEdit)
        OnTomaBeforeEdit(*this);
    FTomas.erase(FTomas.begin() + row);
    insertSorted(Toma{QTime(hora.hour(), hora.minute()), tipo, caption});
    return true;
}

bool TTomasPaciente::DeleteToma(int row)
{
    if (row < 0 || row >= int(FTomas.size()))
        return false;
    // This handler still finds the take in the list; the one after the erase does not.
    if (OnTomaBeforeDelete)
        OnTomaBeforeDelete(*this);
    FTomas.erase(FTomas.begin() + row);
    if (OnTomaAfterDelete)
        OnTomaAfterDelete(*this);
    return true;
}

QString TTomasPaciente::horaDeTipo(int tipo) const
{
    // With several takes of the kind, the earliest is given, because the list is in time order.
    for (const Toma& t : FTomas)
        if (t.tipo == tipo)
            return hhColonNn(t.HoraToma);
    return QString();
}

QString TTomasPaciente::LHorasDia() const
{
    QString out;
    // The times follow one another without a separator: 08:00 and 12:00 give "08:0012:00".
    for (const Toma& t : FTomas)
        out += hhColonNn(t.HoraToma);
    return out;
}

QString TTomasPaciente::LiteralTipoBlister() const
{
    const int n = int(FTomas.size());
    if (n == 0)
        return QString();
    // Whole days of a 28-cell blister by takes per day. The division drops the remainder: 4 takes
    // give "7 x 4", 3 give "9 x 3" with one cell left over.
    return QStringLiteral("%1 x %2").arg(28 / n).arg(n);
}

int TTomasPaciente::DiasEnBlister(int vNumAlbeolos) const
{
    const int n = int(FTomas.size());
    // The test for 0 avoids a division by zero when there are no takes.
    return n == 0 ? 0 : vNumAlbeolos / n;
}

bool TTomasPaciente::ExisteTipoenLista(const QString& Cadena) const
{
    return FListaTomas.contains(Cadena, Qt::CaseInsensitive);
}

bool TTomasPaciente::ExisteToma(const QTime& Vhora) const
{
    // Compares seconds too, while the times added here hold whole minutes, so 08:00:30 does not
    // match a take at 08:00.
    return std::any_of(FTomas.begin(), FTomas.end(), [&Vhora](const Toma& t) { return t.HoraToma == Vhora; });
}

// Gathers the complaints in one text, a line for each; an empty result means none was found. It
// changes nothing and blocks nothing, so acting on it is up to the caller.
QString TTomasPaciente::ValidarTomas() const
{
    static const std::array<std::pair<const char*, const char*>, 4> kMessages{{
        {"CAPTION_DYNA_MAS_UN_DESAYUNO", "MAS DE UN DESAYUNO"},
        {"CAPTION_DYNA_MAS_UN_COMIDA", "MAS DE UNA COMIDA"},
        {"CAPTION_DYNA_MAS_UN_CENA", "MAS DE UNA CENA"},
        {"CAPTION_DYNA_MAS_UN_NOCHE", "MAS DE UNA NOCHE"},
    }};
    QString out;
    // The index into kMessages is the kind itself. Kinds 0 to 3 may occur once a day; kind 4 is
    // left out and may repeat.
    for (int kind = 0; kind < 4; ++kind) {
        const auto n = std::count_if(FTomas.begin(), FTomas.end(), [kind](const Toma& t) { return t.tipo == kind; });
        if (n > 1)
            out += Lng(QString::fromLatin1(kMessages[std::size_t(kind)].first),
                       QString::fromLatin1(kMessages[std::size_t(kind)].second))
                + kNewLineCr;
    }
    // Two takes at one time would be one cell holding two takes' doses.
    for (std::size_t i = 1; i < FTomas.size(); ++i) {
        // Comparing neighbours is enough because equal times stand together in the sorted list.
        // The loop stops at the first repeated time, so one is reported even if there are more.
        if (FTomas[i].HoraToma == FTomas[i - 1].HoraToma) {
            out += Lng(QStringLiteral("CAPTION_DYNA_HORA_REPETIDA"), QStringLiteral("HORA DE TOMA REPETIDA"))
                + QStringLiteral(" ") + hhColonNn(FTomas[i].HoraToma) + kNewLineCr;
            break;
        }
    }
    if (int(FTomas.size()) > kMaxTomas)
        out += Lng(QStringLiteral("CAPTION_DYNA_DEMASIADAS_TOMAS"), QStringLiteral("DEMASIADAS TOMAS")) + kNewLineCr;
    return out;
}

} // namespace qorv
