/*
 * Turns one row of a dose table into what is shown for it: a warning picture with its text, a pill
 * shape and a row colour. Picture and colour share the same row tests and the same ranking:
 * precaution before end or notice, and that before a portion. A row outside the table gets a
 * default result.
 */
#include "loading/DoseLook.h"

#include "data/MemTable.h"

#include <cmath>

namespace qorv {

namespace {

bool isWholePill(const MemTable& t, int row)
{
    // A null Porcion counts as a whole pill, and the tolerance absorbs rounding in the stored
    // double.
    const QVariant p = t.value(row, QStringLiteral("Porcion"));
    return p.isNull() || std::abs(p.toDouble() - 1.0) < 1e-9;
}

bool precaution(const MemTable& t, int row)
{
    return t.value(row, QStringLiteral("IavisoMP")).toBool() || t.value(row, QStringLiteral("IavisoBli")).toBool();
}

bool endOrNotice(const MemTable& t, int row)
{
    return t.value(row, QStringLiteral("FinCercano")).toBool() || t.value(row, QStringLiteral("iaviso")).toInt() == 1;
}

} // namespace

int pillShapeOfPortion(double portion)
{
    // The margin accepts rounded portions: 0.335 is out, but 0.333 lies 0.003 from 0.33 and gives
    // 3. What matches nothing, 1.0 included, gives 1.
    const auto near = [portion](double v) { return std::abs(portion - v) < 0.005; };
    if (near(0.5))
        return 2;
    if (near(0.25))
        return 4;
    if (near(0.33) || near(0.66) || near(1.0 / 3) || near(2.0 / 3))
        return 3;
    if (near(0.75))
        return 5;
    if (near(0.12) || near(0.125))
        return 8;
    return 1;
}

DoseLook doseLook(const MemTable& t, int row)
{
    DoseLook look;
    if (row < 0 || row >= t.rowCount())
        return look;
    look.idMedicamento = t.value(row, QStringLiteral("IdMedicamento")).toInt();
    look.outlined = t.value(row, QStringLiteral("IavisoBli")).toBool();
    look.warningText = t.value(row, QStringLiteral("laviso")).toString();
    if (!isWholePill(t, row)) {
        look.warning = DoseWarningPicture::Portion;
        look.pillShape = pillShapeOfPortion(t.value(row, QStringLiteral("Porcion")).toDouble());
    }
    if (t.value(row, QStringLiteral("FinCercano")).toBool())
        look.warningText += QStringLiteral("  ") + t.value(row, QStringLiteral("TfinTrata")).toString();
    // Later tests overwrite earlier ones, so a half pill with a precaution shows Precaution but
    // keeps pillShape 2.
    if (endOrNotice(t, row))
        look.warning = DoseWarningPicture::EndOrNotice;
    if (precaution(t, row))
        look.warning = DoseWarningPicture::Precaution;
    return look;
}

QColor doseRowColour(const MemTable& t, int row, bool machineLoad)
{
    if (row < 0 || row >= t.rowCount())
        return {};
    // Here the first match wins, so the tests run in the opposite order to doseLook.
    if (!t.value(row, QStringLiteral("icorrect")).toBool())
        return QColor(Qt::red);
    if (precaution(t, row))
        return QColor(0x80, 0, 0);
    if (endOrNotice(t, row))
        return QColor(0, 0x80, 0);
    if (!isWholePill(t, row))
        return QColor(0x3A, 0x6E, 0xA5); // the classic system background colour
    if (machineLoad && t.value(row, QStringLiteral("TipoCarga")).toInt() == 1)
        return QColor(0x8B, 0x68, 0xBB);
    return {};
}

} // namespace qorv
