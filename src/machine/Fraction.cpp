#include "machine/Fraction.h"

#include <numeric>

namespace qorv {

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
    const qint64 g = std::gcd(numerator < 0 ? -numerator : numerator, denominator);
    num_ = g ? numerator / g : 0;
    den_ = g ? denominator / g : 1;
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
    if (*this == half() || *this == quarter() || *this == eighth() || *this == third() || *this == twoThirds())
        return u'(' + ratioText() + u')';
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
