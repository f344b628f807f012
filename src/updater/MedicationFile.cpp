#include "updater/MedicationFile.h"

#include "updater/UpdaterData.h"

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

QString cut(const QString& line, int at, int len)
{
    return len > 0 ? line.mid(at - 1, len).trimmed() : QString();
}

[[noreturn]] void refuse(int lineNumber, const QString& field, const QString& value, const QString& what)
{
    throw UpdateError(QStringLiteral("medication file line %1: field %2 '%3' is not %4")
                          .arg(lineNumber)
                          .arg(field, value, what));
}

QString wholeNumber(const QString& value, int lineNumber, const QString& field)
{
    bool ok = false;
    const qint64 n = value.trimmed().toLongLong(&ok);
    if (!ok)
        refuse(lineNumber, field, value, QStringLiteral("a whole number"));
    return QString::number(n);
}

QString normalisedPrice(const QString& value, int lineNumber)
{
    const QString v = value.trimmed();
    if (v.isEmpty())
        return QStringLiteral("0");
    bool ok = false;
    // The C locale's reading: "." is the separator and "1,5" is no number.
    const double d = v.toDouble(&ok);
    if (!ok)
        refuse(lineNumber, QStringLiteral("price"), value, QStringLiteral("a number"));
    return QString::number(d, 'g', 15);
}

QString normalisedUnits(const QString& value)
{
    bool ok = false;
    const int n = value.trimmed().toInt(&ok);
    return ok ? QString::number(n) : QStringLiteral("0");
}

} // namespace

QList<int> medicationLayouts()
{
    QList<int> out;
    for (const Layout& l : kLayouts)
        out.append(l.width);
    return out;
}

MedicationRecord readMedicationLine(const QString& line, int lineNumber)
{
    MedicationRecord r;
    const QString kind = line.left(1).trimmed();
    if (line.trimmed().isEmpty()) {
        r.kind = MedicationRecord::Kind::Empty;
        return r;
    }
    auto fields = [&]() {
        QStringList f = line.split(';');
        for (QString& s : f)
            s = s.trimmed();
        return f;
    };
    if (kind == QLatin1String("C")) {
        r.kind = MedicationRecord::Kind::Presentation;
        r.presentation = line.mid(2);
        return r;
    }
    if (kind == QLatin1String("N")) {
        const QStringList f = fields();
        r.kind = MedicationRecord::Kind::NotBlistered;
        r.id = wholeNumber(f.value(1), lineNumber, QStringLiteral("id"));
        return r;
    }
    if (kind == QLatin1String("G")) {
        const QStringList f = fields();
        r.kind = MedicationRecord::Kind::Barcode;
        r.id = wholeNumber(f.value(1), lineNumber, QStringLiteral("id"));
        r.barcode = f.value(2);
        return r;
    }
    if (kind == QLatin1String("T")) {
        const QStringList f = fields();
        r.kind = MedicationRecord::Kind::Group;
        r.group = f.value(1);
        r.groupDescription = f.value(2);
        r.parentGroup = f.value(3);
        r.parentDescription = f.value(4);
        return r;
    }
    if (kind == QLatin1String("M")) {
        const QStringList f = fields();
        r.kind = MedicationRecord::Kind::Medication;
        r.id = wholeNumber(f.value(1), lineNumber, QStringLiteral("id"));
        r.name = f.value(2);
        r.description = f.value(3);
        r.price = normalisedPrice(f.value(4), lineNumber);
        r.units = normalisedUnits(f.value(5));
        r.group = f.value(6);
        r.hasGroup = true;
        return r;
    }
    for (const Layout& l : kLayouts) {
        if (line.size() != l.width)
            continue;
        r.kind = MedicationRecord::Kind::Medication;
        r.layout = l.width;
        r.id = wholeNumber(cut(line, l.idAt, l.idLen), lineNumber, QStringLiteral("id"));
        r.name = cut(line, l.nameAt, l.nameLen);
        r.description = cut(line, l.descAt, l.descLen);
        r.price = normalisedPrice(cut(line, l.priceAt, l.priceLen), lineNumber);
        r.units = normalisedUnits(cut(line, l.unitsAt, l.unitsLen));
        r.spdFlag = cut(line, l.spdAt, l.spdAt > 0 ? 1 : 0);
        r.nationalCode = cut(line, l.nidAt, l.nidLen);
        return r;
    }
    r.kind = MedicationRecord::Kind::Unknown;
    return r;
}

} // namespace qorv
