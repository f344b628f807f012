/*
 * Works on weekly lists of 28 fields separated by ";", four takes for each day from Monday to
 * Sunday. A list can be rotated to start on a given date, searched for its first and last day with
 * takes, or rewritten take by take. For a load, the medication lines use up the occupied cells one
 * after another, each walk starting where the previous one stopped. The rest reads single fields,
 * dates, expiry texts and the province preferences.
 */
#include "rules/WeekPattern.h"

#include "base/SharedChecks.h"
#include "settings/Settings.h"

#include <QColor>
#include <QRegularExpression>
#include <cmath>

namespace qorv {

QDate FechaSinCaducidad()
{
    return QDate(2500, 12, 31);
}
QDate FechaCaducidadIlegible()
{
    return QDate(2500, 1, 1);
}

// One closing ";" ends the last field and does not open another: "1;0;" and "1;0" both give two
// fields, while "1;;" gives "1" and an empty one.
QStringList CamposLista(const QString& lista)
{
    if (lista.isEmpty())
        return {};
    QStringList f = lista.split(u';');
    if (lista.endsWith(u';'))
        f.removeLast();
    return f;
}

// Fields past the 28th are ignored, but one non-integer among the first 28 rejects the whole list.
// Numbers are written back in plain form (" 01" becomes "1"), which daysWithTakes relies on when
// it compares with "0".
QString PatronDesdeDia(const QString& patron, const QDate& fecha, bool* ok)
{
    if (ok)
        *ok = false;
    const QStringList f = CamposLista(patron);
    if (f.size() < 28 || !fecha.isValid())
        return {};
    QList<int> v;
    for (int i = 0; i < 28; ++i) {
        bool good = false;
        v.append(f.at(i).trimmed().toInt(&good));
        if (!good)
            return {};
    }
    // A Wednesday gives 8, so the output starts with cell 8 and Monday's cell 0 comes out at
    // position 20.
    const int s = (fecha.dayOfWeek() - 1) * 4; // 0-based first cell
    QString out;
    for (int i = 0; i < 28; ++i)
        out += QString::number(v.at((s + i) % 28)) + u';';
    if (ok)
        *ok = true;
    return out;
}

namespace {

// Index (0-6) of the days with takes in the rotated list, or empty.
QList<int> daysWithTakes(const QString& patron, const QDate& fecha)
{
    bool ok = false;
    const QStringList f = CamposLista(PatronDesdeDia(patron, fecha, &ok));
    QList<int> days;
    if (!ok)
        return days;
    // Days are added in ascending order, so the callers can take the first and last entries as the
    // limits.
    for (int d = 0; d < 7; ++d)
        for (int t = 0; t < 4; ++t)
            if (f.at(d * 4 + t) != u"0") {
                days.append(d);
                break;
            }
    return days;
}

// The callback receives exactly four texts for each of seven days, empty where the list is short,
// so it may index 0 to 3 unchecked.
QString remap(const QString& lista, const std::function<QString(const QStringList&)>& day)
{
    const QStringList f = CamposLista(lista);
    QString out;
    for (int d = 0; d < 7; ++d) {
        QStringList t;
        for (int k = 0; k < 4; ++k)
            t.append(d * 4 + k < f.size() ? f.at(d * 4 + k) : QString());
        out += day(t);
    }
    return out;
}

} // namespace

// The index is an offset from fecha, not a weekday: from a Wednesday, with takes on Monday and
// Friday, the first day is Friday (2) and the last is Monday (5). A pattern without takes, or not
// valid, gives fecha back.
QDate PrimerDiaConTomas(const QString& patron, const QDate& fecha)
{
    const QList<int> d = daysWithTakes(patron, fecha);
    return d.isEmpty() ? fecha : fecha.addDays(d.first());
}

QDate UltimoDiaConTomas(const QString& patron, const QDate& fecha)
{
    const QList<int> d = daysWithTakes(patron, fecha);
    return d.isEmpty() ? fecha : fecha.addDays(d.last());
}

std::optional<QDate> SiguienteDiaSemana(std::optional<int> codigo, const QDate& fecha)
{
    if (!codigo || *codigo < 0 || *codigo > 6 || !fecha.isValid())
        return std::nullopt;
    // Qt numbers Monday 1 ... Sunday 7; the code is Sunday 0 ... Saturday 6.
    QDate d = fecha;
    // The remainder turns Sunday's 7 into 0. A date already on the wanted weekday is returned
    // itself, and the range check above guarantees a match within six steps.
    while (d.dayOfWeek() % 7 != *codigo)
        d = d.addDays(1);
    return d;
}

// A day "1;2;3;4" becomes "1;0;2;3;": the second and third amounts move one place on and the
// fourth is dropped.
QString DosisSemanaForma1(const QString& lista)
{
    return remap(lista, [](const QStringList& t) -> QString {
        return t[0] + QStringLiteral(";0;") + t[1] + u';' + t[2] + u';';
    });
}

// Keeps just the fourth amount, the one the other two rewrites leave out: "1;2;3;4" becomes
// "0;0;0;4;".
QString DosisSemanaSoloNoche(const QString& lista)
{
    return remap(lista, [](const QStringList& t) -> QString { return QStringLiteral("0;0;0;") + t[3] + u';'; });
}

QString DosisSemanaSinNoche(const QString& lista)
{
    return remap(lista, [](const QStringList& t) -> QString {
        return t[0] + u';' + t[1] + u';' + t[2] + QStringLiteral(";0;");
    });
}

// Use cells 1,0,1,1 walked from 0 with two portions give marker,0,marker and stop 3. The piece is
// as long as the distance from start to stop; if no used cell is left it is empty and stop stays
// at inicio.
MarkedCells MarcarCeldasLinea(const QString& marcador, const QStringList& usoCeldas, int inicio, int porciones)
{
    MarkedCells r;
    r.stop = inicio;
    const int n = std::min<int>(28, usoCeldas.size());
    int left = porciones;
    for (int i = std::max(0, inicio); i < n && left > 0; ++i) {
        if (usoCeldas.at(i) == u"1") {
            r.piece.append(marcador);
            --left;
            r.stop = i + 1;
        } else {
            r.piece.append(usoCeldas.at(i));
        }
    }
    // Cells copied after the last marked one belong to the next walk.
    r.piece = r.piece.mid(0, std::max(0, r.stop - std::max(0, inicio)));
    return r;
}

// Quantities count whole units, so 3 of a "(1/2)" medication are 6 portions. Rounding matters for
// inexact fractions: 0.33 of a "(1/3)" is 0.99, which truncation would turn into 0.
int PorcionesLinea(const LoadMedicationLine& linea)
{
    int factor = 1;
    const QString m = linea.medicamento;
    if (m.startsWith(u"(1/2)"))
        factor = 2;
    else if (m.startsWith(u"(1/4)"))
        factor = 4;
    else if (m.startsWith(u"(1/8)"))
        factor = 8;
    else if (m.startsWith(u"(1/3)"))
        factor = 3;
    return int(std::nearbyint(linea.cantidad * factor));
}

// Earlier lines are walked too, just to find where the given one starts. With use 1,0,1,1 and
// lines of one and two portions, indice 1 gives "0;0;1;1;" and then zeros.
QString CeldasLineaRecarga(const QList<LoadMedicationLine>& lineas, int indice, const QString& usoCeldas)
{
    const QStringList uso = CamposLista(usoCeldas);
    QStringList cells;
    int pos = 0;
    for (int i = 0; i < lineas.size() && i <= indice; ++i) {
        const MarkedCells m = MarcarCeldasLinea(i == indice ? QStringLiteral("1") : QStringLiteral("0"), uso, pos,
                                                PorcionesLinea(lineas.at(i)));
        // Each piece reaches exactly to its stop, so positions in cells keep matching those in the
        // use list.
        cells += m.piece;
        pos = m.stop;
    }
    // Copied cells of a walk are values of the use list; only the given
    // line's cells may read "1".
    for (int i = 0; i < cells.size(); ++i)
        if (cells[i] != u"1" && cells[i] != u"0")
            cells[i] = QStringLiteral("0");
    // Cells walked but not marked by the given line are "0".
    QString out;
    for (int i = 0; i < 28; ++i)
        out += (i < cells.size() ? cells.at(i) : QStringLiteral("0")) + u';';
    return out;
}

// Fields count from 1 here and from 0 in CampoPuntoYComa; a position outside the text gives an
// empty text.
QString CampoN(const QString& texto, int n)
{
    if (n <= 0)
        return {};
    const QStringList f = texto.split(u';');
    return n <= f.size() ? f.at(n - 1) : QString();
}

QString CampoPuntoYComa(const QString& texto, int n)
{
    return CampoN(texto, n + 1);
}

// Always writes 28 fields: missing or empty ones become "0" and further ones are dropped.
QString Registro28Campos(const QString& texto)
{
    const QStringList f = texto.split(u';');
    QString out;
    for (int i = 0; i < 28; ++i) {
        const QString v = i < f.size() ? f.at(i) : QString();
        out += (v.isEmpty() ? QStringLiteral("0") : v) + u';';
    }
    return out;
}

QString RellenarDerecha(const QString& texto, QChar relleno, int longitud)
{
    return texto.size() >= longitud ? texto : texto + QString(longitud - texto.size(), relleno);
}

// "5/3/2024" becomes "05/03/2024"; other formats and impossible dates such as "31/2/2024" come
// back untouched.
QString NormalizarFecha(const QString& texto)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{1,2})/(\\d{1,2})/(\\d{4})\\s*$"));
    const auto m = re.match(texto);
    if (!m.hasMatch())
        return texto;
    const QDate d(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : texto;
}

namespace {

// Day 00 or no day means the last day of the month, while a day the month lacks gives an invalid
// date, which lets the caller try another reading.
QDate monthDate(int year, int month, const QString& dayText)
{
    if (month < 1 || month > 12)
        return {};
    const QDate first(year, month, 1);
    if (!first.isValid())
        return {};
    bool ok = false;
    const int day = dayText.toInt(&ok);
    if (!ok || day == 0)
        return QDate(year, month, first.daysInMonth());
    return QDate(year, month, day);
}

bool digitsOnly(const QString& s)
{
    return !s.isEmpty() && SoloDigitos(s);
}

} // namespace

// Two layouts are tried in turn. "271100" reads as yymmdd and gives 30 November 2027; "202711"
// fails that way, as 27 is no month, and reads as yyyymm with the same result.
QDate FechaCaducidadDeTexto(const QString& texto, const QDate& hoy)
{
    const QString t = texto.trimmed();
    if (t.isEmpty() || t == u"0")
        return FechaSinCaducidad();
    if (!digitsOnly(t) || t.size() < 6)
        return FechaCaducidadIlegible();
    // yymmdd
    const QDate first = monthDate(2000 + t.mid(0, 2).toInt(), t.mid(2, 2).toInt(), t.mid(4, 2));
    if (first.isValid()) {
        // Longer texts can fit both layouts: "20121130" could be 11 December 2020. That reading is
        // kept only if its month is not before the current one; otherwise the text is read as 30
        // November 2012.
        const bool sameOrLaterMonth = first.year() * 12 + first.month() >= hoy.year() * 12 + hoy.month();
        if (t.size() == 6 || sameOrLaterMonth)
            return first;
    }
    // yyyymm[dd]; a year outside this century is no expiry anybody prints.
    const int year = t.mid(0, 4).toInt();
    if (year < 2000 || year > 2099)
        return FechaCaducidadIlegible();
    const QDate second = monthDate(year, t.mid(4, 2).toInt(), t.size() > 6 ? t.mid(6, 2) : QString());
    return second.isValid() ? second : FechaCaducidadIlegible();
}

QString BytesAHex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex()).toUpper();
}

bool EsProvincia28(const QString& ofCP, const QString& pais)
{
    return ofCP == u"28" && pais == u"0";
}

bool EsProvincia28Marcada(const QString& ofCP, const QString& pais, const QString& cofm)
{
    return EsProvincia28(ofCP, pais) && cofm == u"1";
}

bool EsProvincia28()
{
    return EsProvincia28(preferenceValue(QStringLiteral("ofCP")), preferenceValue(QStringLiteral("Pais")));
}

bool EsProvincia28Marcada()
{
    return EsProvincia28Marcada(preferenceValue(QStringLiteral("ofCP")), preferenceValue(QStringLiteral("Pais")),
                                preferenceValue(QStringLiteral("COFM")));
}

// Two digits per channel keep the length at six: red 255, green 0, blue 10 gives "FF000A". Alpha
// is left out.
QString ColorAHex(const QColor& color)
{
    return QStringLiteral("%1%2%3")
        .arg(color.red(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace qorv
