#include "validation/LoadSignaturePrint.h"

#include "data/Signature.h"
#include "validation/LoadSignatures.h"

namespace qorv {

labels::LoadSignaturePrint printedLoadSignatures(TDM& dm, int idRecarga)
{
    labels::LoadSignaturePrint out;
    const auto columnas = LeerFirmasCarga(dm, idRecarga, {});
    if (!columnas)
        return out;
    for (const SignatureColumn& c : *columnas) {
        labels::PrintedSignature* s = c.tipo == FirmaTipoPreparacion ? &out.preparacion
            : c.tipo == FirmaTipoValidacion                          ? &out.validacion
                                                                     : &out.entrega;
        s->present = c.check.present;
        // A signature with no record here to check it against is not called
        // manipulated; it prints no strokes either.
        s->manipulated = c.verificable && c.check.manipulada;
        s->signer = c.check.firmante;
        if (!s->manipulated)
            s->image = signatureDrawing(c.check, QSize(400, 200));
    }
    return out;
}

} // namespace qorv
