#include "updater/MedicationFile.h"

#include "updater/UpdaterData.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace qorv {

namespace {

// Positions are counted from 1, as the file's description gives them; a
// length of 0 means the layout has no such field.
struct Layout {
    int width;
    int idAt, idLen, nameAt, nameLen, descAt, descLen, priceAt, priceLen, unitsAt, unitsLen, spdAt, nidAt, nidLen;
};

// The name of the 187 layout ends where the description begins (position
// 61), as the files are cut.
constexpr Layout kLayouts[] = {
    {130, 2, 7, 9, 48, 57, 48, 105, 13, 0, 0, 0, 0, 0},
    {159, 2, 8, 10, 50, 60, 100, 0, 0, 0, 0, 0, 0, 0},
    {184, 2, 7, 9, 50, 59, 100, 159, 13, 0, 0, 0, 0, 0},
    {185, 2, 8, 10, 50, 60, 100, 160, 13, 0, 0, 0, 0, 0},
    {187, 2, 10, 12, 50, 61, 100, 161, 13, 0, 0, 0, 0, 0},
    {188, 2, 7, 9, 50, 59, 100, 159, 13, 172, 13, 185, 0, 0},
    {198, 2, 7, 9, 50, 59, 100, 159, 13, 0, 0, 0, 185, 14},
    {203, 2, 13, 15, 50, 65, 100, 0, 0, 178, 13, 0, 191, 13},
    {232, 2, 10, 12, 75, 87, 100, 187, 13, 200, 13, 0, 213, 20},
};

QStringView cut(QStringView line, int at, int len)
{
    return len > 0 ? line.mid(at - 1, len).trimmed() : QStringView();
}

[[noreturn]] void refuse(int lineNumber, const QString& field, QStringView value, const QString& what)
{
    throw UpdateError(QStringLiteral("medication file line %1: field %2 '%3' is not %4")
                          .arg(lineNumber)
                          .arg(field, value.toString(), what));
}

qint64 wholeNumber(QStringView value, int lineNumber, const QString& field)
{
    bool ok = false;
    const qint64 n = value.trimmed().toLongLong(&ok);
    if (!ok)
        refuse(lineNumber, field, value, QStringLiteral("a whole number"));
    return n;
}

// True when the text of a number holds at most 15 significant digits: such
// a number reads back the same from its 15-digit form.
bool fitsFifteenDigits(QStringView v)
{
    int digits = 0;
    bool leading = true;
    for (QChar c : v) {
        if (c == u'e' || c == u'E')
            break;
        if (!c.isDigit())
            continue;
        if (leading && c == u'0')
            continue;
        leading = false;
        ++digits;
    }
    return digits <= 15;
}

// A price as the files write nearly all of them, digits with at most one
// "." between digits and no more than 20 characters, read by the standard
// library: it gives the nearest double, as Qt's reading does, without the
// copy and the checks for other forms that Qt makes first. Any other text
// (a sign, an exponent, a comma, spaces) is left to Qt.
std::optional<double> plainDecimal(QStringView v)
{
    constexpr qsizetype kMax = 20;
    if (v.isEmpty() || v.size() > kMax)
        return std::nullopt;
    char digits[kMax];
    qsizetype point = -1;
    for (qsizetype i = 0; i < v.size(); ++i) {
        const char16_t c = v[i].unicode();
        if (c == u'.' && point < 0 && i > 0 && i + 1 < v.size())
            point = i;
        else if (c < u'0' || c > u'9')
            return std::nullopt;
        digits[i] = char(c);
    }
    double d = 0;
    const auto [end, ec] = std::from_chars(digits, digits + v.size(), d);
    if (ec != std::errc() || end != digits + v.size())
        return std::nullopt;
    return d;
}

// Sets the record's price and, when the file wrote it with more digits
// than are kept, its 15-digit text.
void readPrice(MedicationRecord& r, QStringView value, int lineNumber)
{
    const QStringView v = value.trimmed();
    if (v.isEmpty())
        return;
    bool ok = true;
    // The C locale's reading: "." is the separator and "1,5" is no number.
    const std::optional<double> plain = plainDecimal(v);
    const double d = plain ? *plain : v.toDouble(&ok);
    if (!ok)
        refuse(lineNumber, QStringLiteral("price"), value, QStringLiteral("a number"));
    // Kept to 15 significant digits; a price written with no more than
    // that (every real one) is that already.
    if ((d == 0 || std::isnormal(d)) && fitsFifteenDigits(v)) {
        r.price = d;
        return;
    }
    r.priceDigits = priceText(d);
    r.price = r.priceDigits.toDouble();
}

int normalisedUnits(QStringView value)
{
    bool ok = false;
    const int n = value.trimmed().toInt(&ok);
    return ok ? n : 0;
}

// The ";"-separated fields of a lettered line, each trimmed; a field the
// line does not have reads empty.
class Fields {
public:
    explicit Fields(QStringView line)
    {
        for (QStringView f : line.tokenize(u';')) {
            if (m_count == kMax)
                break;
            m_fields[m_count++] = f.trimmed();
        }
    }
    QStringView operator[](int i) const { return i < m_count ? m_fields[i] : QStringView(); }

private:
    static constexpr int kMax = 7; // no kind reads a field past the seventh
    QStringView m_fields[kMax];
    int m_count = 0;
};

} // namespace

QList<int> medicationLayouts()
{
    QList<int> out;
    for (const Layout& l : kLayouts)
        out.append(l.width);
    return out;
}

QString priceText(double price)
{
    return QString::number(price, 'g', 15);
}

QString priceText(const MedicationRecord& r)
{
    return r.priceDigits.isNull() ? priceText(r.price) : r.priceDigits;
}

MedicationRecord readMedicationLine(QStringView line, int lineNumber)
{
    MedicationRecord r;
    const QStringView kind = line.left(1).trimmed();
    if (line.trimmed().isEmpty()) {
        r.kind = MedicationRecord::Kind::Empty;
        return r;
    }
    if (kind == u"C") {
        r.kind = MedicationRecord::Kind::Presentation;
        r.presentation = line.mid(2).toString();
        return r;
    }
    if (kind == u"N") {
        const Fields f(line);
        r.kind = MedicationRecord::Kind::NotBlistered;
        r.id = wholeNumber(f[1], lineNumber, QStringLiteral("id"));
        return r;
    }
    if (kind == u"G") {
        const Fields f(line);
        r.kind = MedicationRecord::Kind::Barcode;
        r.id = wholeNumber(f[1], lineNumber, QStringLiteral("id"));
        r.barcode = f[2].toString();
        return r;
    }
    if (kind == u"T") {
        const Fields f(line);
        r.kind = MedicationRecord::Kind::Group;
        r.group = f[1].toString();
        r.groupDescription = f[2].toString();
        r.parentGroup = f[3].toString();
        r.parentDescription = f[4].toString();
        return r;
    }
    if (kind == u"M") {
        const Fields f(line);
        r.kind = MedicationRecord::Kind::Medication;
        r.id = wholeNumber(f[1], lineNumber, QStringLiteral("id"));
        r.name = f[2].toString();
        r.description = f[3].toString();
        readPrice(r, f[4], lineNumber);
        r.units = normalisedUnits(f[5]);
        r.group = f[6].toString();
        r.hasGroup = true;
        return r;
    }
    for (const Layout& l : kLayouts) {
        if (line.size() != l.width)
            continue;
        r.kind = MedicationRecord::Kind::Medication;
        r.layout = l.width;
        r.id = wholeNumber(cut(line, l.idAt, l.idLen), lineNumber, QStringLiteral("id"));
        r.name = cut(line, l.nameAt, l.nameLen).toString();
        r.description = cut(line, l.descAt, l.descLen).toString();
        readPrice(r, cut(line, l.priceAt, l.priceLen), lineNumber);
        r.units = normalisedUnits(cut(line, l.unitsAt, l.unitsLen));
        r.spdFlag = cut(line, l.spdAt, l.spdAt > 0 ? 1 : 0).toString();
        r.nationalCode = cut(line, l.nidAt, l.nidLen).toString();
        return r;
    }
    r.kind = MedicationRecord::Kind::Unknown;
    return r;
}

} // namespace qorv
