// libFuzzer target: blister code texts and EAN-8 load codes as scanned or
// typed into a patient search.
#include "rules/BlisterCode.h"
#include "rules/Ean.h"
#include "rules/WeekPattern.h"

#include <QString>

#include "FuzzText.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(const QString& text)
{
    const qorv::BlisterCodeReading l = qorv::LeerCodigoBlister(text);
    if (!l.valido()) {
        // Nothing that is not a blister code names a patient or a load.
        if (!qorv::IdPacienteDeCodigo(text).isEmpty() || !qorv::SegundaParteDeCodigo(text).isEmpty())
            std::abort();
        return;
    }
    if (l.motivo.size() != 0)
        std::abort();
    QString copy = text;
    (void)qorv::ComprobarDigitoEAN(copy);
    (void)qorv::PatronDesdeDia(text, QDate(2026, 12, 16));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    forEachDecoding(data, size, check);
    return 0;
}
