#include "machine/Fraction.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace qorv {

namespace {

// The greatest common divisor by halving (no division: a fraction is made
// for every sum and product of the dose and stock sums).
quint64 divisorComun(quint64 a, quint64 b)
{
    if (a == 0)
        return b;
    if (b == 0)
        return a;
    const int dos = std::countr_zero(a | b);
    a >>= std::countr_zero(a);
    do {
        b >>= std::countr_zero(b);
        if (a > b)
            std::swap(a, b);
        b -= a;
    } while (b != 0);
    return a << dos;
}

} // namespace

Fraction::Fraction(qint64 numerator, qint64 denominator)
{
    if (denominator == 0) {
        // No value stands for a division by zero; keep the fraction zero
        // rather than an undefined one.
        num_ = 0;
        den_ = 1;
        return;
    }
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    const quint64 magnitud = numerator < 0 ? 0 - quint64(numerator) : quint64(numerator);
    if ((quint64(denominator) & quint64(denominator - 1)) == 0) {
        // Halves, quarters, eighths and wholes: the common divisor is the
        // power of two both share.
        const int dos = magnitud == 0 ? std::countr_zero(quint64(denominator))
                                      : std::min(std::countr_zero(magnitud), std::countr_zero(quint64(denominator)));
        num_ = magnitud == 0 ? 0 : numerator / (qint64(1) << dos);
        den_ = denominator >> dos;
        return;
    }
    const quint64 g = divisorComun(magnitud, quint64(denominator));
    if (g <= 1) {
        num_ = numerator;
        den_ = denominator;
        return;
    }
    num_ = numerator / qint64(g);
    den_ = denominator / qint64(g);
}

Fraction operator+(Fraction a, Fraction b)
{
    return Fraction(a.num_ * b.den_ + b.num_ * a.den_, a.den_ * b.den_);
}

Fraction operator-(Fraction a, Fraction b)
{
    return Fraction(a.num_ * b.den_ - b.num_ * a.den_, a.den_ * b.den_);
}

Fraction operator*(Fraction a, Fraction b)
{
    return Fraction(a.num_ * b.num_, a.den_ * b.den_);
}

bool operator<(Fraction a, Fraction b)
{
    return a.num_ * b.den_ < b.num_ * a.den_;
}

QString Fraction::decimalText(QChar sep) const
{
    if (isWhole())
        return QString::number(num_);
    // The portions keep the decimals the rest of the system has always
    // written: two digits cut, not rounded (1/8 is "0.12", 2/3 is "0.66").
    const qint64 whole = truncated();
    qint64 rest = num_ - whole * den_;
    const bool negative = num_ < 0;
    if (rest < 0)
        rest = -rest;
    const qint64 hundredths = rest * 100 / den_;
    QString digits = QString::number(hundredths).rightJustified(2, u'0');
    if (digits.endsWith(u'0'))
        digits.chop(1);
    QString text = (negative && whole == 0 ? QStringLiteral("-0") : QString::number(whole));
    return text + sep + digits;
}

QString Fraction::ratioText() const
{
    if (isWhole())
        return QString::number(num_);
    return QStringLiteral("%1/%2").arg(num_).arg(den_);
}

QString Fraction::prefix() const
{
    // The portions' texts as ratioText() writes them, in brackets; a
    // fraction is kept in lowest terms, so each has one numerator and
    // denominator. A planner asks for one a dose.
    if (num_ == 1) {
        switch (den_) {
        case 2:
            return QStringLiteral("(1/2)");
        case 3:
            return QStringLiteral("(1/3)");
        case 4:
            return QStringLiteral("(1/4)");
        case 8:
            return QStringLiteral("(1/8)");
        default:
            break;
        }
    } else if (num_ == 2 && den_ == 3) {
        return QStringLiteral("(2/3)");
    }
    return QString();
}

Fraction Fraction::fromPortionText(const QString& raw)
{
    QString text = raw.trimmed();
    if (text.startsWith(u'(') && text.endsWith(u')'))
        text = text.mid(1, text.size() - 2);
    const qsizetype slash = text.indexOf(u'/');
    if (slash > 0) {
        bool okN = false, okD = false;
        const qint64 n = text.left(slash).toLongLong(&okN);
        const qint64 d = text.mid(slash + 1).toLongLong(&okD);
        if (okN && okD && d > 0 && n >= 0)
            return Fraction(n, d);
        return Fraction();
    }
    text.replace(u',', u'.');
    if (text == u"1" || text == u"1.0" || text == u"1.00")
        return whole();
    if (text == u"0.5" || text == u"0.50")
        return half();
    if (text == u"0.25")
        return quarter();
    if (text == u"0.12" || text == u"0.125")
        return eighth();
    if (text == u"0.33")
        return third();
    if (text == u"0.66" || text == u"0.67")
        return twoThirds();
    return Fraction();
}

bool Fraction::fromAmountFractionText(QStringView text, Fraction& out)
{
    if (text.isEmpty() || text == u"0" || text == u"00") {
        out = Fraction();
        return true;
    }
    if (text == u"5" || text == u"50")
        out = half();
    else if (text == u"25")
        out = quarter();
    else if (text == u"75")
        out = Fraction(3, 4);
    else if (text == u"33")
        out = third();
    else if (text == u"66")
        out = twoThirds();
    else if (text == u"12")
        out = eighth();
    else
        return false;
    return true;
}

} // namespace qorv
