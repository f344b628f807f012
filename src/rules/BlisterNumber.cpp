/*
 * Joins padded counters, year text and patient reference into a printable load number. The layout
 * table's result stands unless the three preference tests in NumeroBlisterRecarga all match; then
 * the week form or the counter form replaces it.
 */
#include "rules/BlisterNumber.h"

#include "base/SharedChecks.h"

namespace qorv {

namespace {

QString zeros(const QString& s, int width)
{
    return RellenarIzquierda(s, u'0', width);
}

} // namespace

QString FormatoNumeroBlister(int formato, const QString& numeroCarga, const QString& ano,
                             const QString& contadorPaciente, const QString& contadorFarmacia,
                             const QString& refPaciente)
{
    switch (formato) {
    case 1:
        return zeros(contadorPaciente, 2) + ano;
    case 2:
        return zeros(contadorFarmacia, 4) + ano;
    case 3:
        return zeros(numeroCarga, 3) + refPaciente;
    case 4:
        return zeros(contadorPaciente, 2) + ano + refPaciente;
    case 5:
        return zeros(contadorFarmacia, 4) + ano + refPaciente;
    default:
        return numeroCarga;
    }
}

QString NumeroBlisterRecarga(const QString& numeroCarga, const QString& ano, const QString& contadorPaciente,
                             const QString& contadorFarmacia, const QString& refPaciente, const QDate& fecha,
                             const BlisterNumberPreferences& p)
{
    const QString table = FormatoNumeroBlister(p.inBlisterFormat, numeroCarga, ano, contadorPaciente, contadorFarmacia,
                                               refPaciente);
    if (p.ofCP != u"19" || p.pais != u"0" || p.cofm != u"1")
        return table;
    // The year printed is the one the ISO week belongs to, not the calendar year: 1 January 2021
    // lies in week 53 of 2020, so the number starts "5320". An invalid date or one before 2019
    // falls through to the counter form.
    if (fecha.isValid() && fecha.year() >= 2019) {
        int weekYear = 0;
        const int week = fecha.weekNumber(&weekYear);
        return zeros(QString::number(week), 2) + QString::number(weekYear - 2000) + refPaciente;
    }
    return zeros(contadorPaciente, 2) + ano + refPaciente;
}

} // namespace qorv
