/*
 * Keeps one program-wide service pointer in an atomic, so threads set or read it without a lock.
 */
#include "rules/DrugInformation.h"

#include <atomic>

namespace qorv {

namespace {
std::atomic<DrugInteractionService*> g_programDrugInfo{nullptr};
}

DrugInteractionService* programDrugInfo()
{
    return g_programDrugInfo.load();
}

void setProgramDrugInfo(DrugInteractionService* service)
{
    g_programDrugInfo.store(service);
}

} // namespace qorv
