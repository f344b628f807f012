#include "machine/Posologia.h"

#include "base/Language.h"

#include <QStringList>

namespace qorv {
namespace {

// The first `c` in `text` from `from`, or -1. A plain loop: the library's
// view search goes through its general substring search for one character.
qsizetype indexOfChar(QStringView text, char16_t c, qsizetype from = 0)
{
    const char16_t* p = text.utf16();
    for (qsizetype i = from; i < text.size(); ++i)
        if (p[i] == c)
            return i;
    return -1;
}

// Every blank is a control character, the space or past U+0084.
inline bool maybeBlank(QChar c)
{
    return c.unicode() <= u' ' || c.unicode() >= 0x85;
}

// The view without blanks at its ends; the library is asked only when an end
// may be blank.
inline QStringView trimmedView(QStringView v)
{
    if (v.isEmpty() || (!maybeBlank(v.front()) && !maybeBlank(v.back())))
        return v;
    return v.trimmed();
}

// The fields of a text between separators, as views into it, without a list
// built: the rules read at most their first six fields and their count.
struct Fields {
    static constexpr qsizetype kKept = 6;
    std::array<QStringView, kKept> at{};
    qsizetype count = 0;

    Fields(QStringView text, char16_t sep)
    {
        for (qsizetype from = 0;;) {
            const qsizetype c = indexOfChar(text, sep, from);
            if (count < kKept)
                at[std::size_t(count)] = text.mid(from, c < 0 ? -1 : c - from);
            ++count;
            if (c < 0)
                break;
            from = c + 1;
        }
    }
    QStringView operator[](qsizetype i) const { return at[std::size_t(i)]; }
    // The field, or an empty view past the last one (as QList::value).
    QStringView value(qsizetype i) const { return i < count && i < kKept ? at[std::size_t(i)] : QStringView(); }
};

// The text of an amount as written, shared for a single digit: most amounts
// are one, and a planner parses a posology for every line.
QString amountText(QStringView field)
{
    static const std::array<QString, 10> kDigits = {
        QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
        QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9")};
    if (field.size() == 1 && field[0] >= u'0' && field[0] <= u'9')
        return kDigits[std::size_t(field[0].unicode() - u'0')];
    return field.toString();
}

// A whole number field of a rule; leading and trailing blanks allowed.
bool readInt(QStringView field, int& out)
{
    const QStringView f = trimmedView(field);
    // Plain digits are worked out here; anything else (a sign, other
    // digits, a number too long) is read by the library as before.
    if (!f.isEmpty() && f.size() <= 9) {
        int v = 0;
        bool plain = true;
        for (QChar c : f) {
            if (c < u'0' || c > u'9') {
                plain = false;
                break;
            }
            v = v * 10 + (c.unicode() - u'0');
        }
        if (plain) {
            out = v;
            return true;
        }
    }
    bool ok = false;
    out = f.toInt(&ok);
    return ok;
}

} // namespace

bool Posologia::readAmount(QStringView raw, Fraction& out)
{
    const QStringView text = trimmedView(raw);
    if (text.isEmpty())
        return false;
    qsizetype sep = indexOfChar(text, u',');
    if (sep < 0)
        sep = indexOfChar(text, u'.');
    const QStringView wholeText = sep < 0 ? text : text.left(sep);
    const QStringView fracText = sep < 0 ? QStringView() : text.mid(sep + 1);
    if (wholeText.isEmpty() && fracText.isEmpty())
        return false;
    qint64 whole = 0;
    bool ascii = true;
    for (QChar c : wholeText) {
        if (c < u'0' || c > u'9') {
            ascii = false;
            break;
        }
        // Leading zeros keep the value; past 999 it is refused anyway.
        whole = whole * 10 + (c.unicode() - u'0');
        if (whole > 999)
            return false;
    }
    if (!ascii) {
        // Other digits are read by the library, as they always were.
        for (QChar c : wholeText)
            if (!c.isDigit())
                return false;
        bool ok = false;
        whole = wholeText.toLongLong(&ok);
        if (!ok || whole > 999)
            return false;
    }
    Fraction frac;
    if (!Fraction::fromAmountFractionText(fracText, frac))
        return false;
    out = frac.isZero() ? Fraction(whole) : Fraction(whole) + frac;
    return true;
}

namespace {

// The calendar date of a day, worked out once: a planner asks the month
// rules for every day of every line.
struct Civil {
    int y = 0, m = 0, d = 0;
    explicit Civil(const QDate& date)
    {
        // The Gregorian date of the day number, in 400-year eras counted
        // from 1 March of year 0; Qt's own reading for dates before year 1,
        // which its calendar counts without a year 0.
        const qint64 z = date.toJulianDay() - 1721120;
        if (z < 0) {
            date.getDate(&y, &m, &d);
            return;
        }
        const qint64 era = z / 146097;
        const qint64 doe = z - era * 146097;
        const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const qint64 mp = (5 * doy + 2) / 153;
        d = int(doy - (153 * mp + 2) / 5 + 1);
        m = int(mp < 10 ? mp + 3 : mp - 9);
        y = int(yoe + era * 400 + (m <= 2 ? 1 : 0));
        if (y < 1)
            date.getDate(&y, &m, &d);
    }
    int daysInMonth() const
    {
        static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        return m == 2 && QDate::isLeapYear(y) ? 29 : days[m - 1];
    }
};

int monthsBetween(const Civil& from, const Civil& to)
{
    return (to.y - from.y) * 12 + (to.m - from.m);
}

} // namespace

Posologia Posologia::parse(const QString& text)
{
    Posologia p;
    p.text_ = text;
    auto fail = [&p](const QString& why) {
        p.regla_ = Regla::Invalida;
        p.error_ = PosologiaNoValidaTexto(p.text_, why);
        return p;
    };

    const QStringView trimmed = trimmedView(text);
    const qsizetype colon = indexOfChar(trimmed, u':');
    if (colon < 0)
        return fail(QStringLiteral("sin regla"));
    const QStringView amountsPart = trimmed.left(colon);
    const QStringView rulePart = trimmed.mid(colon + 1);

    if (trimmedView(rulePart) == u"T") {
        const auto amountFields = amountsPart.split(u'-');
        if (amountFields.size() != kWeeklyValues)
            return fail(QStringLiteral("la tabla semanal necesita 28 valores"));
        p.table_.reserve(kWeeklyValues);
        p.tableTexts_.reserve(kWeeklyValues);
        for (const QStringView f : amountFields) {
            Fraction v;
            if (!readAmount(f, v))
                return fail(QStringLiteral("cantidad no valida"));
            p.table_.push_back(v);
            p.tableTexts_.push_back(f.trimmed().toString());
        }
        p.regla_ = Regla::TablaSemanal;
        return p;
    }

    const Fields amountFields(amountsPart, u'-');
    if (amountFields.count != 4)
        return fail(QStringLiteral("se esperan cuatro cantidades"));
    for (std::size_t i = 0; i < 4; ++i) {
        if (!readAmount(amountFields.at[i], p.amounts_[i]))
            return fail(QStringLiteral("cantidad no valida"));
        p.amountTexts_[i] = amountText(trimmedView(amountFields.at[i]));
    }

    Fields fields(rulePart, u':');
    for (qsizetype i = 0; i < fields.count && i < Fields::kKept; ++i)
        fields.at[std::size_t(i)] = trimmedView(fields.at[std::size_t(i)]);
    const QStringView code = fields.value(0);

    // The older form ":n" is every n days.
    if (code.size() == 1 && code[0] >= u'1' && code[0] <= u'7' && fields.count == 1) {
        p.n_ = code[0].unicode() - u'0';
        p.regla_ = Regla::CadaNDias;
        return p;
    }

    auto count = [&fields](qsizetype n) { return fields.count == n; };

    if (code == u"D") {
        const QStringView sub = fields.value(1);
        if (sub == u"D") {
            if (!count(3) || !readInt(fields[2], p.n_) || p.n_ < 1)
                return fail(QStringLiteral("D:D:n con n de 1 en adelante"));
            p.regla_ = Regla::CadaNDias;
            return p;
        }
        if (sub == u"R") {
            if (!count(4) || !readInt(fields[2], p.a_) || !readInt(fields[3], p.b_) || p.a_ < 1 || p.b_ < 0)
                return fail(QStringLiteral("D:R:dias:descanso"));
            p.regla_ = Regla::Rachas;
            return p;
        }
        if (sub == u"P" && count(2)) {
            p.regla_ = Regla::DiasPares;
            return p;
        }
        if (sub == u"I" && count(2)) {
            p.regla_ = Regla::DiasImpares;
            return p;
        }
        return fail(QStringLiteral("regla D desconocida"));
    }

    if (code == u"S") {
        if (!count(3) || !readInt(fields[1], p.n_) || p.n_ < 1)
            return fail(QStringLiteral("S:n:mascara con n de 1 en adelante"));
        const QStringView mask = fields[2];
        if (mask.size() != 7)
            return fail(QStringLiteral("la mascara tiene 7 dias"));
        for (int i = 0; i < 7; ++i) {
            if (mask[i] == u'1')
                p.mask_ |= quint8(1u << i);
            else if (mask[i] != u'0')
                return fail(QStringLiteral("la mascara tiene 7 dias"));
        }
        p.regla_ = Regla::SemanasMascara;
        return p;
    }

    if (code == u"M") {
        const QStringView sub = fields.value(1);
        if (sub == u"D") {
            if (!count(4) || !readInt(fields[3], p.n_) || p.n_ < 1)
                return fail(QStringLiteral("M:D:dias:n con n de 1 en adelante"));
            const QStringView days = fields[2];
            for (qsizetype from = 0;;) {
                const qsizetype comma = indexOfChar(days, u',', from);
                int day = 0;
                if (!readInt(days.mid(from, comma < 0 ? -1 : comma - from), day) || day < 1 || day > 31)
                    return fail(QStringLiteral("dia del mes no valido"));
                p.monthDays_ |= (1u << day);
                if (comma < 0)
                    break;
                from = comma + 1;
            }
            p.regla_ = Regla::MesDias;
            return p;
        }
        if (sub == u"P") {
            if (!count(5) || !readInt(fields[2], p.a_) || !readInt(fields[3], p.b_) || !readInt(fields[4], p.n_)
                || p.n_ < 1 || p.a_ < 1 || p.b_ < 1 || p.b_ > 8)
                return fail(QStringLiteral("M:P:k:dia:n"));
            p.regla_ = Regla::MesPosicion;
            return p;
        }
        if (sub == u"I") {
            // Only the text before a first "," of from and to counts.
            auto beforeComma = [](QStringView f) { return f.left(indexOfChar(f, u',')); };
            if (!count(5) || !readInt(beforeComma(fields[2]), p.a_) || !readInt(beforeComma(fields[3]), p.b_)
                || !readInt(fields[4], p.n_) || p.n_ < 1 || p.a_ < 1 || p.b_ > 31 || p.a_ > p.b_)
                return fail(QStringLiteral("M:I:desde:hasta:n"));
            p.regla_ = Regla::MesIntervalo;
            return p;
        }
        return fail(QStringLiteral("regla M desconocida"));
    }

    return fail(QStringLiteral("regla desconocida"));
}

Fraction Posologia::daySum() const
{
    return amounts_[0] + amounts_[1] + amounts_[2] + amounts_[3];
}

bool Posologia::aplicaEnFecha(const QDate& day, const QDate& loadStart, const QDate& loadEnd, const QDate& treatStart,
                              const QDate& treatEnd, const QDate& today) const
{
    if (regla_ == Regla::Invalida || regla_ == Regla::TablaSemanal)
        return false;
    if (!day.isValid() || !treatStart.isValid())
        return false;
    // Day numbers added directly: the same as addDays for a valid date,
    // without a call into the library for every day asked.
    const QDate effTreatEnd = treatEnd.isValid()
        ? treatEnd
        : QDate::fromJulianDay((today.isValid() ? today : QDate::currentDate()).toJulianDay() + 3000);
    if (day < treatStart || day > effTreatEnd)
        return false;
    QDate effLoadEnd = loadEnd;
    if (!effLoadEnd.isValid() || effTreatEnd <= effLoadEnd)
        effLoadEnd = effTreatEnd;
    if (day > effLoadEnd)
        return false;
    if (loadStart.isValid() && day < loadStart)
        return false;
    return appliesByRule(day, treatStart);
}

bool Posologia::appliesByRule(const QDate& day, const QDate& treatStart) const
{
    // day is within treatStart .. effective load end here, both valid: their
    // day numbers are subtracted directly, the weekday read from the day's.
    const qint64 offset = day.toJulianDay() - treatStart.toJulianDay();
    const auto weekday = [&day] {
        const qint64 jd = day.toJulianDay();
        return int(jd >= 0 ? jd % 7 : (jd % 7 + 7) % 7) + 1; // Monday 1, as dayOfWeek()
    };
    switch (regla_) {
    case Regla::CadaNDias:
        return offset % n_ == 0;
    case Regla::Rachas:
        if (b_ == 0)
            return true;
        return offset % (qint64(a_) + b_) < a_;
    case Regla::DiasPares:
        return Civil(day).d % 2 == 0;
    case Regla::DiasImpares:
        return Civil(day).d % 2 == 1;
    case Regla::SemanasMascara: {
        if (!(mask_ & (1u << (weekday() - 1))))
            return false;
        return (offset / 7) % n_ == 0;
    }
    case Regla::MesDias: {
        const Civil c(day);
        if (monthsBetween(Civil(treatStart), c) % n_ != 0)
            return false;
        return monthDays_ & (1u << c.d);
    }
    case Regla::MesPosicion: {
        const Civil c(day);
        if (monthsBetween(Civil(treatStart), c) % n_ != 0)
            return false;
        const int k = a_;
        const int wd = b_;
        if (wd == 8) {
            if (k <= 4)
                return c.d == k;
            return c.d == c.daysInMonth();
        }
        if (weekday() != wd)
            return false;
        if (k <= 3)
            return (c.d - 1) / 7 + 1 == k;
        return c.d + 7 > c.daysInMonth();
    }
    case Regla::MesIntervalo: {
        const Civil c(day);
        if (monthsBetween(Civil(treatStart), c) % n_ != 0)
            return false;
        return a_ <= c.d && c.d <= b_;
    }
    case Regla::Invalida:
    case Regla::TablaSemanal:
        break;
    }
    return false;
}

QString PosologiaNoValidaTexto(const QString& text, const QString& why)
{
    QString out = Lng(QStringLiteral("ERR_POSOLOGIA_NO_VALIDA"), QStringLiteral("POSOLOGIA NO VALIDA"))
        + QStringLiteral(": \"") + text + u'"';
    if (!why.isEmpty())
        out += QStringLiteral(" (") + why + u')';
    return out;
}

PosologyApplies PosologiaAplicaEnFecha(const QString& posologia, const QDate& day, const QDate& loadStart,
                                       const QDate& loadEnd, const QDate& treatStart, const QDate& treatEnd,
                                       const QDate& today)
{
    const Posologia p = Posologia::parse(posologia);
    if (!p.isValid())
        return PosologyApplies::Invalida;
    return p.aplicaEnFecha(day, loadStart, loadEnd, treatStart, treatEnd, today) ? PosologyApplies::Si
                                                                                 : PosologyApplies::No;
}

} // namespace qorv
