#include "rules/CodeClassification.h"

#include "base/SharedChecks.h"
#include "rules/Ean.h"
#include "settings/PharmacyChecks.h"
#include "settings/Settings.h"

namespace qorv {

int TipoCodigoLeido(const QString& codigo, const QString& pais)
{
    using namespace codigoleido;
    if (codigo.isEmpty())
        return Vacio;
    // A GS1 element string starts with the application identifier 01 (GTIN)
    // or another of the 0x-3x identifiers; the GS1 parser takes it apart.
    if (codigo.size() > 40 && QStringLiteral("0123").contains(codigo[0]))
        return Gs1;
    if (ValidarDocumento(codigo, pais))
        return Documento;
    if (!SoloDigitos(codigo))
        return Texto;
    if (codigo.size() == 9)
        return NueveDigitos;
    if (codigo.size() == 8 || codigo.size() == 13) {
        QString copia = codigo;
        if (ComprobarDigitoEAN(copia))
            return codigo.size() == 8 ? Ean8 : Ean13;
    }
    return Numero;
}

int TipoCodigoLeido(const QString& codigo)
{
    return TipoCodigoLeido(codigo, preferenceValue(QStringLiteral("Pais")));
}

} // namespace qorv
