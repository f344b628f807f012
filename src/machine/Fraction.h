#pragma once
// Exact fractions of a tablet. A dose counts in portions of a pill (a half,
// a quarter, an eighth, a third); summing 0.12 eight times gives 0.96, not a
// whole tablet, so portions and amounts are kept as exact fractions and only
// turned into their fixed decimal text ("0.12", "0.33") where a stored or
// printed value needs it.
#include <QString>
#include <QtGlobal>

namespace qorv {

class Fraction {
public:
    constexpr Fraction() = default;
    constexpr Fraction(qint64 whole)
        : num_(whole)
        , den_(1)
    {
    } // NOLINT: a whole number is a fraction
    Fraction(qint64 numerator, qint64 denominator);

    // The portions a dose may stand for.
    static constexpr Fraction whole() { return Fraction(1); }
    static Fraction half() { return Fraction(1, 2); }
    static Fraction quarter() { return Fraction(1, 4); }
    static Fraction eighth() { return Fraction(1, 8); }
    static Fraction third() { return Fraction(1, 3); }
    static Fraction twoThirds() { return Fraction(2, 3); }

    constexpr qint64 numerator() const { return num_; }
    constexpr qint64 denominator() const { return den_; }
    bool isZero() const { return num_ == 0; }
    bool isWhole() const { return den_ == 1; }
    double toDouble() const { return double(num_) / double(den_); }

    // Whole part rounded towards zero, and what is left.
    qint64 truncated() const { return num_ / den_; }
    Fraction fractionalPart() const { return *this - Fraction(truncated()); }

    // The fixed decimal text of a portion: "1", "0.5", "0.25", "0.12",
    // "0.33", "0.66", "0.75"; any other value with two decimals.
    // `decimalSeparator` lets callers write "0,5" where a file wants it.
    QString decimalText(QChar decimalSeparator = u'.') const;
    // The name prefix of a portion: "(1/2)", "(1/4)", "(1/8)", "(1/3)",
    // "(2/3)"; empty for a whole tablet or any other value.
    QString prefix() const;
    // "1/2", "1/4", ... without brackets; "1" for a whole tablet.
    QString ratioText() const;

    // Reads a portion from its fixed decimal text ("0.5", "0,33", "0.12",
    // "1"), from a ratio ("1/3") or from a name prefix ("(1/8)"). Gives a
    // zero fraction when the text is none of these.
    static Fraction fromPortionText(const QString& text);

    // Reads the fraction text that follows the decimal comma of a posology
    // amount ("5", "50", "25", "75", "33", "66", "12"; "", "0" and "00" are
    // zero). Returns false for any other text.
    static bool fromAmountFractionText(QStringView text, Fraction& out);

    friend Fraction operator+(Fraction a, Fraction b);
    friend Fraction operator-(Fraction a, Fraction b);
    friend Fraction operator*(Fraction a, Fraction b);
    Fraction& operator+=(Fraction b) { return *this = *this + b; }
    Fraction& operator-=(Fraction b) { return *this = *this - b; }
    friend bool operator==(Fraction a, Fraction b) { return a.num_ == b.num_ && a.den_ == b.den_; }
    friend bool operator!=(Fraction a, Fraction b) { return !(a == b); }
    friend bool operator<(Fraction a, Fraction b);
    friend bool operator>(Fraction a, Fraction b) { return b < a; }
    friend bool operator<=(Fraction a, Fraction b) { return !(b < a); }
    friend bool operator>=(Fraction a, Fraction b) { return !(a < b); }

private:
    qint64 num_ = 0;
    qint64 den_ = 1;
};

} // namespace qorv
