/*
 * Reads a typed or scanned text as the patient and load number it names, with the blister code
 * parser doing the recognition.
 */
#include "validation/LoadCode.h"

#include "rules/BlisterCode.h"

namespace qorv {

LoadCode ReadLoadCode(const QString& text)
{
    const QString code = text.trimmed();
    LoadCode out;
    const BlisterCodeReading r = LeerCodigoBlister(code);
    if (!r.valido())
        return out;
    if (r.tipo == BlisterCodeReading::Tipo::Ean8) {
        out.kind = LoadCode::Kind::Label;
        out.idPaciente = r.idPaciente.toInt();
        out.refRecarga = r.refRecarga.toInt();
        return out;
    }
    // Both parts must convert before kind is set, so a code text with a non-numeric part stays
    // None with both ids 0.
    bool okPatient = false, okRef = false;
    const int patient = IdPacienteDeCodigo(code).toInt(&okPatient);
    const int ref = SegundaParteDeCodigo(code).toInt(&okRef);
    if (!okPatient || !okRef)
        return out;
    out.kind = LoadCode::Kind::CodeText;
    out.idPaciente = patient;
    out.refRecarga = ref;
    return out;
}

LoadCode LoadCodeForDelivery(const QString& text)
{
    const QString code = text.trimmed();
    // Texts of 9 to 40 characters are turned away unparsed.
    if (code.size() == 8 || code.size() > 40) {
        const LoadCode c = ReadLoadCode(code);
        if ((code.size() == 8) == (c.kind == LoadCode::Kind::Label))
            return c;
    }
    return {};
}

} // namespace qorv
