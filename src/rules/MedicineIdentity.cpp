/*
 * Brings the six-digit and seven-digit codes of one medicine together for comparisons and lookups.
 * IdentidadMedicamento reduces a code to the form that is compared, and FormasCodigoMedicamento
 * lists the forms a lookup tries. Both rest on ConDigitoControl, so they agree on which codes have
 * two forms.
 */
#include "rules/MedicineIdentity.h"

#include "base/SharedChecks.h"
#include "rules/SharedUtils.h"

namespace qorv {

namespace {

// The digit is appended to the text, not to the number, so leading zeros lost in toLongLong stay
// in the code. Empty when DigitoControl6 gives no digit.
QString ConDigitoControl(const QString& seis)
{
    const std::optional<int> digito = DigitoControl6(seis.toLongLong());
    return digito ? seis + QString::number(*digito) : QString();
}

} // namespace

bool PaisCodigoConDigitoControl(int pais)
{
    return pais == 0 || pais == 1;
}

QString IdentidadMedicamento(const QString& codigo, int pais)
{
    const QString limpio = codigo.trimmed();
    if (!PaisCodigoConDigitoControl(pais) || !SoloDigitos(limpio) || limpio.size() != 7)
        return limpio;
    // Only a right check digit makes the seven digits the six-digit medicine:
    // a mistyped or foreign seven-digit code must not pass for another one.
    const QString seis = limpio.left(6);
    // An empty answer from ConDigitoControl cannot equal seven digits, so the code then stays as
    // it is.
    return ConDigitoControl(seis) == limpio ? seis : limpio;
}

bool MismoMedicamento(const QString& a, const QString& b, int pais)
{
    const QString ia = IdentidadMedicamento(a, pais);
    return !ia.isEmpty() && ia == IdentidadMedicamento(b, pais);
}

QStringList FormasCodigoMedicamento(const QString& codigo, int pais)
{
    const QString limpio = codigo.trimmed();
    if (limpio.isEmpty())
        return {};
    QStringList formas{limpio};
    if (!PaisCodigoConDigitoControl(pais) || !SoloDigitos(limpio))
        return formas;
    if (limpio.size() == 6) {
        const QString siete = ConDigitoControl(limpio);
        if (!siete.isEmpty())
            formas << siete;
    } else if (limpio.size() == 7) {
        const QString seis = IdentidadMedicamento(limpio, pais);
        // Equal means the seventh digit is not the right check digit, so there is no second form.
        if (seis != limpio)
            formas << seis;
    }
    return formas;
}

std::optional<QString> FormaEnCatalogo(const QString& codigo, int pais,
                                       const std::function<bool(const QString& forma)>& enCatalogo)
{
    // `enCatalogo` must hold a function, since calling an empty std::function throws. It is not
    // asked about an empty code.
    for (const QString& forma : FormasCodigoMedicamento(codigo, pais))
        if (enCatalogo(forma))
            return forma;
    return std::nullopt;
}

} // namespace qorv
