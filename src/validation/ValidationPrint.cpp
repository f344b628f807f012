/*
 * Translates an entry of the print choice into the layout routine to call, with its preview and
 * label block flags. It only builds the call; printing is left to whoever receives it. The same
 * index means different layouts in the two modes, so modoTodo has to match the list on screen.
 */
#include "validation/ValidationPrint.h"

namespace qorv {

namespace {

labels::LayoutCall llamada(const char* rutina, bool preview, bool bloque = true)
{
    labels::LayoutCall c;
    c.routine = QLatin1String(rutina);
    c.preview = preview;
    c.withLabelBlock = bloque;
    return c;
}

} // namespace

std::optional<labels::LayoutCall> LlamadaImpresionValidacion(bool modoTodo, int indice)
{
    if (!modoTodo) {
        switch (indice) {
        case 0:
            return llamada("ImprimirResumenCompleto", true);
        case 1:
            // The one call without the label block; entry 0 of the other mode uses the same
            // routine with it.
            return llamada("ImprimirEtiquetaTapaRedonda", true, false);
        default:
            return std::nullopt;
        }
    }
    switch (indice) {
    case 0:
        return llamada("ImprimirEtiquetaTapaRedonda", true);
    case 1:
        return llamada("ImprimirEtiquetaTapaCuadrada", true);
    case 2:
        return llamada("ImprimirEtiquetaCinta", true);
    case 3:
        return llamada("ImprimirEtiquetaCintaApli", true);
    // From this entry on the layouts are called without preview.
    case 4:
        return llamada("ImprimirEtiquetaDispositivo", false);
    case 5:
        return llamada("ImprimirEtiquetaPrototipo", false);
    case 6:
        return llamada("ImprimirEtiquetaPrototipoPequena", false);
    case 7:
        return llamada("ImprimirEtiquetasPrototipo4", false);
    case 8:
        return llamada("ImprimirEtiquetasPrototipo5", false);
    case 9:
        return llamada("ImprimirEtiquetaBDinamica", false);
    default:
        return std::nullopt;
    }
}

labels::LayoutCall LlamadaImpresionUSA()
{
    return llamada("ImprimirListadoUSA", true);
}

} // namespace qorv
