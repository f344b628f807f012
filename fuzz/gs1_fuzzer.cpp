// libFuzzer target: scanned pack texts through the GS1 reader and every
// country's pack reading.
#include "rules/Gs1.h"
#include "rules/PackCheck.h"
#include "rules/WeekPattern.h"

#include <QDate>
#include <QString>

#include "FuzzText.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(const QString& text)
{
    const qorv::Gs1Parse p = qorv::AnalizarGS1(text);
    // A valid parse has a reason only when it is not valid, and every element
    // carries its identifier.
    if (p.valido != p.motivo.isEmpty())
        std::abort();
    for (const qorv::Gs1Element& e : p.elementos)
        if (e.ai.isEmpty())
            std::abort();
    (void)qorv::GS1ValorAI(text, QStringLiteral("01"));

    qorv::PackRules r;
    r.hoy = QDate(2026, 12, 14);
    for (int pais : {0, 1, 2, 3, 4, 5, 8, 9, 16}) {
        r.pais = pais;
        const qorv::PackReading l = qorv::LeerEnvase(text, r);
        if (!l.valido && l.motivo.isEmpty())
            std::abort();
        (void)qorv::VerificarCodigoLote(QStringLiteral("6543214"), QStringLiteral("LOT"), text, r.hoy, r);
    }
    (void)qorv::FechaCaducidadDeTexto(text, QDate(2026, 12, 14));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    forEachDecoding(data, size, check);
    return 0;
}
