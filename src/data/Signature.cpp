#include "data/Signature.h"

namespace qorv {
namespace {
std::shared_ptr<SolicitudFirma>& instalada()
{
    static std::shared_ptr<SolicitudFirma> s;
    return s;
}
} // namespace

SolicitudFirma* solicitudFirma()
{
    return instalada().get();
}

void setSolicitudFirma(std::shared_ptr<SolicitudFirma> s)
{
    instalada() = std::move(s);
}

} // namespace qorv
