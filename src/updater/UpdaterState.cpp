/*
 * Holds the run state in one function-local static, built on the first call and handed out by
 * reference, so the prompter and the version key follow later changes to it.
 */
#include "updater/UpdaterState.h"

#include "settings/UpdateCheck.h"

namespace qorv {

UpdaterRunState& updaterRunState()
{
    static UpdaterRunState state;
    return state;
}

UpdatePrompter& updaterPrompter()
{
    UpdatePrompter* p = updaterRunState().prompter;
    return p ? *p : logOnlyUpdatePrompter();
}

QString versionKeyForCountry(const QString& module)
{
    const QString country = updaterRunState().country;
    return country == QLatin1String("0") ? module : module + country;
}

} // namespace qorv

namespace qorv {

bool updaterDevelopmentMode()
{
    return updaterRunState().switchArg == QLatin1String("-TODO");
}

} // namespace qorv
