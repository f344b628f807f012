#include "data/Signature.h"

namespace qorv {
namespace {
std::shared_ptr<SignatureRequest>& instalada()
{
    static std::shared_ptr<SignatureRequest> s;
    return s;
}
} // namespace

SignatureRequest* solicitudFirma()
{
    return instalada().get();
}

void setSolicitudFirma(std::shared_ptr<SignatureRequest> s)
{
    instalada() = std::move(s);
}

} // namespace qorv
