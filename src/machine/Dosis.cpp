#include "machine/Dosis.h"

#include "base/Language.h"
#include "machine/Posologia.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <array>
#include <chrono>

namespace qorv {
namespace {

struct ModeName {
    enum_DispenserMode mode;
    const char16_t* name;
};

constexpr ModeName kModeNames[] = {
    {dm_init, u"Init"},
    {dm_started, u"Started"},
    {dm_Charging, u"Charging"},
    {dm_Charged, u"Charged"},
    {dm_cancel, u"Cancel"},
    {dm_error, u"Error"},
    {dm_none, u"none"},
    {dm_pause, u"Pause"},
    {dm_error_spd, u"No SPD posology"},
    {dm_LoadInit, u"Load Initialization"},
};

const QString kZeroGroup = QStringLiteral("0;0;0;0;");

QString zeros28()
{
    return kZeroGroup.repeated(7);
}

// The four values of a day group ("a;b;c;d;"); missing ones read as "0".
std::array<QString, 4> groupValues(const QString& day)
{
    std::array<QString, 4> v{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
    const QStringList parts = day.split(u';');
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        if (!parts[i].isEmpty())
            v[i] = parts[i];
    return v;
}

QString joinGroup(const std::array<QString, 4>& v)
{
    QString out;
    for (const QString& s : v)
        out += s + u';';
    return out;
}

DoseCalculation invalid(const QString& why)
{
    DoseCalculation r;
    r.valido = false;
    r.error = why;
    return r;
}

// The dose string of a request that cannot give anything.
DoseCalculation nothingToLoad()
{
    DoseCalculation r;
    r.str = zeros28();
    return r;
}

// Cuts an amount into its whole part and the portions of its fraction
// (half, quarter, third, eighth counts).
struct AmountSplit {
    qint64 whole = 0;
    int half = 0, quarter = 0, third = 0, eighth = 0;
};

AmountSplit splitFraction(const Fraction& amount)
{
    AmountSplit out;
    out.whole = amount.truncated();
    if (amount.isWhole())
        return out;
    // A fraction is kept in lowest terms: its numerator and denominator name
    // the portion.
    const Fraction f = amount.fractionalPart();
    const qint64 n = f.numerator();
    switch (f.denominator()) {
    case 2:
        out.half = n == 1 ? 1 : 0;
        break;
    case 4:
        out.quarter = n == 1 || n == 3 ? 1 : 0;
        out.half = n == 3 ? 1 : 0;
        break;
    case 3:
        out.third = n == 1 ? 1 : n == 2 ? 2 : 0;
        break;
    case 8:
        out.eighth = n == 1 ? 1 : 0;
        break;
    default:
        break;
    }
    return out;
}

bool splitAmount(const QString& raw, AmountSplit& out)
{
    Fraction amount;
    if (!qorv::Posologia::readAmount(raw, amount))
        return false; // includes a fraction no portion can hold: never drop it silently
    out = splitFraction(amount);
    return true;
}

PortionPatterns splitValues(const QStringList& values, int expected)
{
    PortionPatterns r;
    if (values.size() != expected) {
        r.valido = false;
        r.error = PosologiaNoValidaTexto(values.join(u'-'));
        return r;
    }
    QStringList whole, half, eighth, third, quarter;
    for (const QString& v : values) {
        AmountSplit s;
        if (!splitAmount(v, s)) {
            r.valido = false;
            r.error = PosologiaNoValidaTexto(v);
            return r;
        }
        whole << QString::number(s.whole);
        half << QString::number(s.half);
        eighth << QString::number(s.eighth);
        third << QString::number(s.third);
        quarter << QString::number(s.quarter);
    }
    r.whole = whole.join(u'-');
    r.half = half.join(u'-');
    r.eighth = eighth.join(u'-');
    r.third = third.join(u'-');
    r.quarter = quarter.join(u'-');
    return r;
}

bool patternIsZero(const QString& pattern)
{
    for (const QString& v : pattern.split(u'-'))
        if (v.toInt() != 0)
            return false;
    return true;
}

// For each day of a load window, 0..6 from fCarga and 7 the day after the
// window, the cells its takes fill (bit c = cell c). A load that starts at
// take k of its first day: the takes before k come from the day after the
// window (one week later in a full week), and in a shorter window that
// day's takes from k on stay for the next load.
using CellMasks = std::array<quint32, 8>;
constexpr int kDiaSiguiente = 7;

bool firstTakeMoves(int k)
{
    return k >= 1 && k <= 3;
}

CellMasks cellMasks(const QDate& fCarga, const QDate& fCargaF, int k)
{
    CellMasks m{};
    auto column = [](const QDate& d) { return (d.dayOfWeek() - 1) * kTomasDia; };
    constexpr quint32 kDia = 0xFu; // the four takes of a column
    // Seven days in a row fill the seven columns, from the first day's.
    const int first = column(fCarga);
    for (int i = 0; i < 7; ++i)
        m[std::size_t(i)] = kDia << ((first + i * kTomasDia) % kCeldasBlister);
    if (!firstTakeMoves(k))
        return m;
    const quint32 before = (1u << k) - 1; // the takes before k of a column
    const QDate next = fCargaF.addDays(1);
    const quint32 cleared = fCarga.daysTo(next) <= 6 ? (before << first) | (kDia << column(next)) : before << first;
    for (int i = 0; i < 7; ++i)
        m[std::size_t(i)] &= ~cleared;
    m[kDiaSiguiente] = before << (fCarga.daysTo(next) <= 6 ? column(next) : first);
    return m;
}

QString cargaNoValida()
{
    return Lng(QStringLiteral("ERR_CARGA_NO_VALIDA"), QStringLiteral("PERIODO DE CARGA NO VALIDO"));
}

// The date Calcular hands the day rules as today. Today counts only for a
// treatment without an end, whose days stop at today + 3000: reading the
// local date means a time-zone look-up (a file check each time), and a
// planner asks for thousands of weeks. The local date is never earlier than
// the day before the UTC one, so while every day the window evaluates (its
// seven days from `from`, and the day after `to`) lies within 3000 days of
// that, any date from there to today gives the same answers: the clock's
// local date is read only past that.
QDate horizonToday(const QDate& from, const QDate& to, const QDate& treatEnd)
{
    if (treatEnd.isValid())
        return QDate(); // not read by the day rules
    const QDate lastAsked = std::max(from.addDays(6), to.addDays(1));
    // The UTC date from the system clock's days since 1970 (Julian day
    // 2440588): no date-time object made for each line.
    const qint64 utcDays =
        std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()).time_since_epoch().count();
    const QDate earliestToday = QDate::fromJulianDay(2440588 + utcDays - 1);
    return lastAsked <= earliestToday.addDays(3000) ? earliestToday : QDate::currentDate();
}

// Each count followed by ";".
QString DoseText(const TArrayPastillas& cells)
{
    QString out;
    for (qint32 v : cells)
        out += QString::number(v) + u';';
    return out;
}

} // namespace

QString DispenserModeName(enum_DispenserMode mode)
{
    for (const ModeName& m : kModeNames)
        if (m.mode == mode)
            return QString::fromUtf16(m.name);
    return QStringLiteral("none");
}

enum_DispenserMode DispenserModeFromName(const QString& name)
{
    for (const ModeName& m : kModeNames)
        if (name.compare(QString::fromUtf16(m.name), Qt::CaseInsensitive) == 0)
            return m.mode;
    return dm_none;
}

// --- TDosis ------------------------------------------------------------------

TDosis::TDosis()
    : FDosisOriginal(kCeldasBlister, 0)
    , FDosis(kCeldasBlister, 0)
{
}

TDosis::TDosis(int aCapacity)
    : FDosisOriginal(std::size_t(qMax(0, aCapacity)), 0)
    , FDosis(std::size_t(qMax(0, aCapacity)), 0)
    , Capacity(qMax(0, aCapacity))
{
}

void TDosis::Add(int aPosition, int aQuantity)
{
    if (aPosition < 0 || aPosition >= Capacity || std::size_t(aPosition) >= FDosis.size())
        return;
    FDosis[std::size_t(aPosition)] = aQuantity;
    RestedPills += aQuantity;
}

bool TDosis::CellsFromText(const QString& ds, int capacity, std::vector<qint32>& cells)
{
    cells.clear();
    QStringView text = QStringView(ds).trimmed();
    if (text.endsWith(u';'))
        text.chop(1);
    if (!text.isEmpty()) {
        for (const QStringView field : text.split(u';')) {
            bool ok = false;
            const int v = field.trimmed().toInt(&ok);
            if (!ok || v < 0)
                return false;
            if (int(cells.size()) < capacity)
                cells.push_back(v);
        }
    }
    return true;
}

bool TDosis::TextReadsAs(const QString& ds, int capacity, const std::vector<qint32>& cells)
{
    const std::size_t n = std::size_t(std::max(0, capacity));
    // The text as LoadDosisFromCells writes these cells (a count of one
    // digit and ";" for each) reads as them: checked as it stands.
    if (cells.size() == n && ds.size() == qsizetype(2 * n)) {
        bool igual = true;
        for (std::size_t i = 0; igual && i < n; ++i)
            igual = cells[i] >= 0 && cells[i] <= 9 && ds[qsizetype(2 * i)] == QChar(char16_t(u'0' + cells[i]))
                && ds[qsizetype(2 * i + 1)] == u';';
        if (igual)
            return true;
    }
    std::vector<qint32> leidas;
    if (!CellsFromText(ds, int(n), leidas))
        return false;
    leidas.resize(n, 0);
    return leidas == cells;
}

bool TDosis::LoadDosisFromString(const QString& ds, bool bfromsetdosis)
{
    // Read every number first: a malformed string loads nothing at all.
    std::vector<qint32> numbers;
    if (!CellsFromText(ds, Capacity, numbers))
        return false;
    if (!bfromsetdosis)
        return LoadDosisFromCells(numbers);
    RestedPills = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        Add(int(i), numbers[i]);
    return true;
}

bool TDosis::LoadDosisFromCells(std::span<const qint32> cells)
{
    // The text is put together in place and made a string once: a planner
    // loads thousands of doses. A cell holds a few pills: one digit needs no
    // number text of its own.
    std::array<char16_t, 2 * kCeldasBlister> digits;
    const std::size_t size = FDosis.size();
    if (cells.size() == size && size <= kCeldasBlister && std::size_t(std::max(0, Capacity)) >= size) {
        // A whole blister's counts: checked, added up and written in one
        // pass, then copied; a negative count is refused with nothing changed.
        const qint32* in = cells.data();
        qint32 sum = 0, any = 0;
        bool wide = false;
        for (std::size_t i = 0; i < size; ++i) {
            const qint32 v = in[i];
            sum += v;
            any |= v;
            wide |= v > 9;
            digits[2 * i] = char16_t(u'0' + v);
            digits[2 * i + 1] = u';';
        }
        if (any < 0)
            return false;
        std::copy(in, in + size, FDosis.begin());
        FDosisOriginal.assign(in, in + size);
        RestedPills = sum;
        TotalPills = sum;
        if (!wide)
            strDosis = QString(reinterpret_cast<const QChar*>(digits.data()), qsizetype(2 * size));
        else
            strDosis = DoseText(FDosisOriginal);
        CalculateMode();
        return true;
    }
    if (std::any_of(cells.begin(), cells.end(), [](qint32 v) { return v < 0; }))
        return false;
    RestedPills = 0;
    // Add() for each count, without a call per cell.
    const std::size_t n = std::min({cells.size(), std::size_t(std::max(0, Capacity)), size});
    for (std::size_t i = 0; i < n; ++i) {
        FDosis[i] = cells[i];
        RestedPills += cells[i];
    }
    FDosisOriginal = FDosis;
    TotalPills = 0;
    std::size_t used = 0;
    bool plain = FDosisOriginal.size() <= kCeldasBlister;
    for (qint32 v : FDosisOriginal) {
        TotalPills += v;
        if (!plain || v < 0 || v > 9) {
            plain = false;
            continue;
        }
        digits[used++] = char16_t(u'0' + v);
        digits[used++] = u';';
    }
    strDosis = plain ? QString(reinterpret_cast<const QChar*>(digits.data()), qsizetype(used))
                     : DoseText(FDosisOriginal);
    CalculateMode();
    return true;
}

void TDosis::SetDosis(const TArrayPastillas& arrayDosis)
{
    if (arrayDosis.empty())
        return;
    RestedPills = 0;
    for (std::size_t i = 0; i < arrayDosis.size(); ++i)
        Add(int(i), arrayDosis[i]);
}

QString TDosis::GetStrDosisArray() const
{
    QString out;
    bool first = true;
    for (const qint32 v : GetDosisArray()) {
        if (!first)
            out += u';';
        first = false;
        out += QString::number(v);
    }
    return out;
}

std::vector<qint32> TDosis::GetDosisArray() const
{
    const bool equal = EqualDosis();
    std::vector<qint32> out(FDosis.size());
    for (std::size_t i = 0; i < FDosis.size(); ++i) {
        const qint32 planned = i < FDosisOriginal.size() ? FDosisOriginal[i] : 0;
        out[i] = equal ? FDosis[i] : planned - FDosis[i];
    }
    return out;
}

bool TDosis::EqualDosis() const
{
    return FDosis == FDosisOriginal;
}

bool TDosis::isEmpty(const TArrayPastillas& arrayPastillas)
{
    for (qint32 v : arrayPastillas)
        if (v != 0)
            return false;
    return true;
}

void TDosis::clear()
{
    std::fill(FDosis.begin(), FDosis.end(), 0);
}

void TDosis::Cancel()
{
    FDosis = FDosisOriginal;
    RestedPills = TotalPills;
    ChargedPills = 0;
    CalculateMode();
}

void TDosis::Pause()
{
    CalculateMode();
}

Fraction TDosis::TotalTablets() const
{
    return Fraction(TotalPills) * Porcion;
}

bool TDosis::StockShort() const
{
    // Compared exactly: eight eighths are one tablet, not 0.96.
    const Fraction need = TotalTablets();
    return double(need.numerator()) > AvailablePills * double(need.denominator());
}

void TDosis::CalculateMode()
{
    Mode = dm_started;
    if (ChargedPills == TotalPills)
        Mode = dm_Charged;
    if (TotalPills == -1 && ChargedPills == -1)
        Mode = dm_error_spd;
    if (StockShort())
        Mode = dm_error;
}

DoseCalculation TDosis::Calcular(const QDate& fCarga, const QDate& fCargaF, const QDate& fInicio, const QDate& fFin,
                                 const QString& Dosis, int aToma) const
{
    return Calcular(fCarga, fCargaF, fInicio, fFin, qorv::Posologia::parse(Dosis), aToma);
}

DoseWindow::DoseWindow(const qorv::Posologia& p, const QDate& fCarga, const QDate& fCargaF, const QDate& fInicio,
                       const QDate& fFin, int aToma, int primeraToma)
    : toma_(aToma)
{
    if (p.isWeeklyTable()) {
        error_ = PosologiaNoValidaTexto(p.text());
        return;
    }
    if (!p.isValid()) {
        error_ = p.error();
        return;
    }
    if (aToma < 0 || aToma > 4 || !fCarga.isValid() || !fCargaF.isValid()) {
        error_ = cargaNoValida();
        return;
    }
    valido_ = true;
    if (!fInicio.isValid() || fInicio > fCargaF || (fFin.isValid() && fFin < fCarga)) {
        nada_ = true;
        return;
    }
    today_ = horizonToday(fCarga, fCargaF, fFin);
    // Days by their number: the same dates as addDays, without a library call each.
    const qint64 first = fCarga.toJulianDay();
    auto day = [first](qint64 i) { return QDate::fromJulianDay(first + i); };
    auto aplica = [&](const QDate& d, const QDate& from, const QDate& to) {
        const bool on = p.aplicaEnFecha(d, from, to, fInicio, fFin, today_);
        dias_ += on ? 1 : 0;
        return on;
    };
    if (aToma != 0) {
        int i = 0;
        for (QDate d = fCarga; d <= fCargaF; d = d.addDays(1), ++i)
            if (aplica(d, fCarga, fCargaF) && i < kCeldasBlister)
                llenas_ |= 1u << i;
        return;
    }
    std::array<bool, 8> on{};
    for (int i = 0; i < 7; ++i)
        on[std::size_t(i)] = aplica(day(i), fCarga, fCargaF);
    if (firstTakeMoves(primeraToma)) {
        const QDate next = fCargaF.addDays(1);
        on[kDiaSiguiente] = aplica(next, next, next);
    }
    const CellMasks masks = cellMasks(fCarga, fCargaF, primeraToma);
    for (std::size_t i = 0; i < masks.size(); ++i)
        if (on[i])
            llenas_ |= masks[i];
}

DoseCells DoseWindow::cells(const std::array<int, 4>& tomas) const
{
    DoseCells r;
    if (!valido())
        return r;
    for (int c = 0; c < kCeldasBlister; ++c)
        if (llenas_ & (1u << c))
            r.celdas[std::size_t(c)] = tomas[std::size_t(toma_ == 0 ? c % kTomasDia : toma_ - 1)];
    r.cantidad = dias_ * (toma_ == 0 ? tomas[0] + tomas[1] + tomas[2] + tomas[3] : tomas[std::size_t(toma_ - 1)]);
    return r;
}

DoseCalculation TDosis::Calcular(const QDate& fCarga, const QDate& fCargaF, const QDate& fInicio, const QDate& fFin,
                                 const qorv::Posologia& p, int aToma) const
{
    if (p.isWeeklyTable())
        return GenDosisSemanTSemana(fCarga, fCargaF, fInicio, fFin, p.text(), aToma);
    const DoseWindow w(p, fCarga, fCargaF, fInicio, fFin, aToma, PrimeraToma);
    if (!w.valido())
        return invalid(w.error());
    if (w.nada_)
        return nothingToLoad();

    // The amounts as written ("0,5"): a pattern of whole counts reads back
    // as cells, any other text is the posology's own dose string.
    DoseCalculation r;
    const Fraction amount = aToma == 0 ? p.daySum() : p.amounts()[std::size_t(aToma - 1)];
    r.cantidad = w.dias_ * int(amount.truncated());
    for (int i = 0; i < w.dias_; ++i)
        r.resto += amount.fractionalPart();

    if (aToma != 0) {
        // A single-take load may be asked for more days than a blister has
        // cells: its text has one value for every day.
        const QString value = p.amountTexts()[std::size_t(aToma - 1)] + u';';
        for (QDate d = fCarga; d <= fCargaF; d = d.addDays(1))
            r.str += p.aplicaEnFecha(d, fCarga, fCargaF, fInicio, fFin, w.today_) ? value : QStringLiteral("0;");
        return r;
    }
    r.str.reserve(kCeldasBlister * 2);
    for (int c = 0; c < kCeldasBlister; ++c) {
        if (w.llenas_ & (1u << c))
            r.str += p.amountTexts()[std::size_t(c % kTomasDia)];
        else
            r.str += u'0';
        r.str += u';';
    }
    return r;
}

DoseCalculation TDosis::GenDosisSemanTSemana(const QDate& fCarga, const QDate& fCargaF, const QDate& fInicio,
                                             const QDate& fFin, const QString& Dosis, int aToma) const
{
    const QString text = Dosis.contains(u':') ? Dosis : Dosis + QStringLiteral(":T");
    const qorv::Posologia p = qorv::Posologia::parse(text);
    if (!p.isValid())
        return invalid(p.error());
    if (!p.isWeeklyTable())
        return invalid(PosologiaNoValidaTexto(Dosis));
    // The generator fills cells with whole counts: a table with portions is
    // split per portion (SplitDosisDia) before it gets here.
    for (const Fraction& v : p.tableValues())
        if (!v.isWhole())
            return invalid(PosologiaNoValidaTexto(Dosis));
    if (aToma < 0 || aToma > 4 || !fCarga.isValid() || !fCargaF.isValid())
        return invalid(cargaNoValida());

    DoseCalculation r;
    if (!fInicio.isValid())
        return nothingToLoad();
    const QDate end = fFin.isValid() ? fFin : QDate::currentDate().addDays(3000);
    const auto& values = p.tableValues();
    auto value = [&](const QDate& d, int take) {
        return int(values[std::size_t((d.dayOfWeek() - 1) * 4 + take)].truncated());
    };
    auto inside = [&](const QDate& d) { return fCarga <= d && d <= fCargaF && fInicio <= d && d <= end; };

    if (aToma != 0) {
        for (QDate d = fCarga; d <= fCargaF; d = d.addDays(1)) {
            const int v = inside(d) ? value(d, aToma - 1) : 0;
            r.str += QString::number(v) + u';';
            r.cantidad += v;
        }
        return r;
    }

    // Each cell takes its own day's value from the table; the day after the
    // window counts while the treatment runs, whatever the window's end.
    std::array<QDate, 8> days;
    std::array<bool, 8> on{};
    for (int i = 0; i < 7; ++i) {
        days[std::size_t(i)] = fCarga.addDays(i);
        on[std::size_t(i)] = inside(days[std::size_t(i)]);
    }
    const QDate next = fCargaF.addDays(1);
    days[kDiaSiguiente] = next;
    on[kDiaSiguiente] = fCarga <= next && next <= end && next >= fInicio;
    const CellMasks masks = cellMasks(fCarga, fCargaF, PrimeraToma);
    std::array<int, kCeldasBlister> cells{};
    for (std::size_t i = 0; i < masks.size(); ++i)
        for (int c = 0; c < kCeldasBlister; ++c)
            if (on[i] && (masks[i] & (1u << c)))
                cells[std::size_t(c)] = value(days[i], c % kTomasDia);
    for (int v : cells) {
        r.str += QString::number(v) + u';';
        r.cantidad += v;
    }
    return r;
}

namespace {

// One weekly pattern of CalcularIni: four amounts and an interval in days.
struct WeekPattern {
    bool empty = true;
    bool valid = true;
    std::array<Fraction, 4> amounts{};
    std::array<QString, 4> texts{};
    int interval = 0;
};

WeekPattern readWeekPattern(const QString& text)
{
    WeekPattern w;
    QString blank = text;
    blank.remove(u'-').remove(u':');
    if (blank.trimmed().isEmpty())
        return w; // " - - - : " and the like
    w.empty = false;
    const QString amounts = text.section(u':', 0, 0);
    const QStringList parts = amounts.split(u'-');
    bool ok = false;
    w.interval = text.section(u':', 1).trimmed().toInt(&ok);
    if (parts.size() != 4 || !ok || w.interval < 0) {
        w.valid = false;
        return w;
    }
    for (int i = 0; i < 4; ++i) {
        if (!qorv::Posologia::readAmount(parts[i], w.amounts[std::size_t(i)])) {
            w.valid = false;
            return w;
        }
        w.texts[std::size_t(i)] = parts[i].trimmed();
    }
    return w;
}

} // namespace

DoseCalculation TDosis::CalcularIni(const QDate& fCarga, const QDate& fInicio, const QDate& fFin,
                                    const QString& DosisS1, const QString& DosisS2, const QString& DosisS3,
                                    const QString& DosisS4) const
{
    std::array<WeekPattern, 4> weeks{readWeekPattern(DosisS1), readWeekPattern(DosisS2), readWeekPattern(DosisS3),
                                     readWeekPattern(DosisS4)};
    for (const WeekPattern& w : weeks)
        if (!w.valid)
            return invalid(PosologiaNoValidaTexto(DosisS1 + u' ' + DosisS2 + u' ' + DosisS3 + u' ' + DosisS4));
    if (!fCarga.isValid())
        return invalid(cargaNoValida());
    if (!fInicio.isValid() || fInicio > fCarga.addDays(6) || (fFin.isValid() && fCarga > fFin))
        return nothingToLoad();

    // Trailing empty patterns repeat the last one given.
    int lastGiven = -1;
    for (int i = 0; i < 4; ++i)
        if (!weeks[std::size_t(i)].empty)
            lastGiven = i;
    if (lastGiven < 0)
        return nothingToLoad();
    for (int i = lastGiven + 1; i < 4; ++i)
        weeks[std::size_t(i)] = weeks[std::size_t(lastGiven)];

    const qint64 first = fInicio >= fCarga ? fCarga.daysTo(fInicio) : 0;
    const qint64 last = fFin.isValid() ? fCarga.daysTo(fFin) : 6;
    DoseCalculation r;
    std::array<QString, 7> daySlots;
    qint64 nextLoadable = 0; // days inside the interval of the last loaded day give nothing
    for (int j = 0; j < 7; ++j) {
        const QDate day = fCarga.addDays(j);
        QString& slot = daySlots[std::size_t(day.dayOfWeek() - 1)];
        slot = kZeroGroup;
        if (j < first || j > last || j < nextLoadable)
            continue;
        const qint64 sinceStart = fInicio.daysTo(day);
        const WeekPattern& w = sinceStart < 0 ? weeks[std::size_t(lastGiven)]
                                              : weeks[std::size_t(qMin<qint64>(sinceStart / 7, 3))];
        if (w.empty)
            continue;
        if (w.interval == 0)
            return nothingToLoad();
        nextLoadable = j + w.interval;
        Fraction sum;
        slot.clear();
        for (int t = 0; t < 4; ++t) {
            slot += w.texts[std::size_t(t)] + u';';
            sum += w.amounts[std::size_t(t)];
        }
        r.cantidad += int(sum.truncated());
        r.resto += sum.fractionalPart();
    }
    for (const QString& s : daySlots)
        r.str += s;
    return r;
}

// --- Routines on dose texts ------------------------------------------------

QString GrupoDia(const QString& table, int weekday)
{
    if (weekday < 1 || weekday > 7)
        return QString();
    const QStringList values = table.section(u':', 0, 0).split(u'-');
    QStringList group;
    for (int t = 0; t < 4; ++t)
        group << values.value((weekday - 1) * 4 + t);
    return group.join(u'-');
}

int SumaCantidadesDosis(const QString& text)
{
    int sum = 0;
    for (const QString& v : text.split(u'-', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = v.trimmed().toInt(&ok);
        if (!ok)
            return -1;
        sum += n;
    }
    return sum;
}

QString AjustarPrimeraToma(int first, const QString& day)
{
    if (first == 0)
        return day;
    auto v = groupValues(day);
    for (int t = 0; t < 4 && t < first; ++t)
        v[std::size_t(t)] = QStringLiteral("0");
    return joinGroup(v);
}

QString AjustarUltimaToma(int first, const QString& day)
{
    if (first == 0)
        return day;
    auto v = groupValues(day);
    for (int t = qMax(0, first); t < 4; ++t)
        v[std::size_t(t)] = QStringLiteral("0");
    return joinGroup(v);
}

QString CombinarTomasDia(int first, const QString& day, const QString& nextDay)
{
    if (first == 0)
        return day;
    auto v = groupValues(day);
    const auto n = groupValues(nextDay);
    for (int t = 0; t < 4 && t < first; ++t)
        v[std::size_t(t)] = n[std::size_t(t)];
    return joinGroup(v);
}

std::vector<PortionPatterns::Entry> PortionPatterns::nonEmpty() const
{
    std::vector<Entry> out;
    if (!valido)
        return out;
    const Entry all[] = {
        {Fraction::whole(), whole}, {Fraction::half(), half},       {Fraction::eighth(), eighth},
        {Fraction::third(), third}, {Fraction::quarter(), quarter},
    };
    for (const Entry& e : all)
        if (!patternIsZero(e.pattern))
            out.push_back(e);
    return out;
}

PortionPatterns SplitSemana(const QString& amounts)
{
    return splitValues(amounts.section(u':', 0, 0).split(u'-'), 4);
}

PortionPatterns SplitDosisDia(const QString& table)
{
    return splitValues(table.section(u':', 0, 0).split(u'-'), 28);
}

PortionTakes SplitTomas(const qorv::Posologia& p)
{
    PortionTakes r;
    for (std::size_t t = 0; t < 4; ++t) {
        const AmountSplit s = splitFraction(p.amounts()[t]);
        r.whole[t] = int(s.whole);
        r.half[t] = s.half;
        r.eighth[t] = s.eighth;
        r.third[t] = s.third;
        r.quarter[t] = s.quarter;
    }
    return r;
}

} // namespace qorv
