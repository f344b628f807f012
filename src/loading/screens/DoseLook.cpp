/*
 * Turns one row of the dose table into what a load screen draws: a warning picture with its text
 * and pill shape, a text colour, and a hint. doseLook and doseRowColour both test the row through
 * isWholePill, precaution and endOrNotice, so picture and colour rank the same causes alike, while
 * doseRowHint reads the cells itself. Nothing is kept between calls, and a row outside the table
 * gives a default or empty result.
 */
#include "loading/screens/DoseLook.h"

#include "base/Language.h"
#include "data/MemTable.h"

#include <cmath>

namespace qorv {

namespace {

bool isWholePill(const MemTable& t, int row)
{
    const QVariant p = t.value(row, QStringLiteral("Porcion"));
    // An empty cell counts as a whole pill; without the null test it would read as 0 and be marked
    // as a portion.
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
    const auto near = [portion](double v) { return std::abs(portion - v) < 0.005; };
    if (near(0.5))
        return 2;
    if (near(0.25))
        return 4;
    // 0.66 and 2/3 lie 0.0067 apart, more than the 0.005 tolerance, so both are listed: 0.6667
    // matches only the second.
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
    // The tests from here on run from the mildest to the most serious and each overwrites the
    // picture, so their order is the ranking. The pill shape stays: a half pill that needs
    // precaution gives Precaution with shape 2.
    if (!isWholePill(t, row)) {
        look.warning = DoseWarningPicture::Portion;
        look.pillShape = pillShapeOfPortion(t.value(row, QStringLiteral("Porcion")).toDouble());
    }
    if (t.value(row, QStringLiteral("FinCercano")).toBool())
        look.warningText += QStringLiteral("  ") + t.value(row, QStringLiteral("TfinTrata")).toString();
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
    // Here the first match returns, so the order runs the other way from doseLook, most serious
    // first.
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

QString doseRowHint(const MemTable& t, int r)
{
    if (r < 0 || r >= t.rowCount())
        return {};
    QString hint;
    const double porcion = t.value(r, QStringLiteral("Porcion")).toDouble();
    if (!t.value(r, QStringLiteral("Porcion")).isNull() && porcion < 1) {
        QString frac;
        // A portion of 0.33 is within 0.01 of a third and gives 1/3, while 1/4 and 1/2 have to
        // match almost exactly.
        if (qFuzzyCompare(porcion, 0.25))
            frac = QStringLiteral(" 1/4 ");
        else if (std::abs(porcion - 0.125) < 0.01)
            frac = QStringLiteral(" 1/8 ");
        else if (qFuzzyCompare(porcion, 0.5))
            frac = QStringLiteral(" 1/2 ");
        else if (std::abs(porcion - 1.0 / 3.0) < 0.01)
            frac = QStringLiteral(" 1/3 ");
        hint += Lng(QStringLiteral("CAPTION_PORCION"), QStringLiteral("PORCION DE MEDICAMENTO"))
            + QStringLiteral("  : ") + frac + QStringLiteral(" \n\r");
    }
    const QString fin = t.value(r, QStringLiteral("TfinTrata")).toString();
    if (!fin.isEmpty())
        hint += Lng(QStringLiteral("CAPTION_FIN_TRATAMIENTO"), QStringLiteral("FIN DEL TRATAMIENTO"))
            + QStringLiteral("  :  ") + fin + QStringLiteral("\n\r");
    const QString aviso = t.value(r, QStringLiteral("laviso")).toString();
    if (!aviso.isEmpty())
        hint += aviso + QStringLiteral("\n\r");
    if (hint.isEmpty())
        return {};
    // Each part ends in a two-character line break; the last one is dropped.
    hint.chop(2);
    return Lng(QStringLiteral("CAPTION_AVISO"), QStringLiteral("AVISO")) + QStringLiteral(" : \n\r") + hint;
}

} // namespace qorv
