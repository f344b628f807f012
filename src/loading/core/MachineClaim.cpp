/*
 * Keeps one map from machine to the owner that holds it: claims insert into it, releases erase
 * from it, and the queries read it through machineOwner. Machines and owners are compared by
 * address and never dereferenced. The change signal goes out after the map is updated, so a slot
 * that asks again sees the new holder.
 */
#include "loading/core/MachineClaim.h"

#include <map>

namespace qorv {

namespace {

std::map<const void*, const void*>& machineOwners()
{
    static std::map<const void*, const void*> owners;
    return owners;
}

} // namespace

bool claimMachine(const void* machine, const void* owner)
{
    // With no machine there is nothing to share, so the claim succeeds and leaves no entry behind.
    if (!machine)
        return true;
    auto& owners = machineOwners();
    const auto it = owners.find(machine);
    if (it != owners.end() && it->second != owner)
        return false;
    if (it == owners.end()) {
        owners[machine] = owner;
        emit MachineClaims::instance().changed();
    }
    return true;
}

void releaseMachine(const void* machine, const void* owner)
{
    auto& owners = machineOwners();
    const auto it = owners.find(machine);
    if (it != owners.end() && it->second == owner) {
        owners.erase(it);
        emit MachineClaims::instance().changed();
    }
}

MachineClaims& MachineClaims::instance()
{
    static MachineClaims* claims = new MachineClaims; // never destroyed: let go from destructors at exit
    return *claims;
}

const void* machineOwner(const void* machine)
{
    const auto& owners = machineOwners();
    const auto it = owners.find(machine);
    return it == owners.end() ? nullptr : it->second;
}

bool machineHeldByOther(const void* machine, const void* owner)
{
    const void* holder = machineOwner(machine);
    return holder && holder != owner;
}

bool answersMachine(const void* machine, const void* owner, bool standing)
{
    const void* holder = machineOwner(machine);
    return holder ? holder == owner : standing;
}

} // namespace qorv

#include "moc_MachineClaim.cpp"
