/*
 * Converts between doubles and text in a locale's format by exchanging its decimal separator with
 * the shared number routines' own.
 */
#include "base/TypedNumber.h"

#include "base/SharedChecks.h"

#include <QLocale>
#include <QRegularExpression>

namespace qorv {

std::optional<double> NumeroEnFormato(const QString& texto, const QLocale& formato)
{
    const QString decimal = formato.decimalPoint();
    // The separator is escaped because a bare dot would match any character.
    const QRegularExpression forma(
        QStringLiteral("^[+-]?(\\d+(%1\\d*)?|%1\\d+)$").arg(QRegularExpression::escape(decimal)));
    const QString t = texto.trimmed();
    if (!forma.match(t).hasMatch())
        return std::nullopt;
    return NumeroTecleado(QString(t).replace(decimal, QStringLiteral(".")));
}

QString TextoEnFormato(double valor, const QLocale& formato)
{
    return TextoNumero(valor).replace(QLatin1Char(','), formato.decimalPoint());
}

} // namespace qorv
