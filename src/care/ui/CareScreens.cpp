#include "care/ui/CareScreens.h"

#include "care/ui/ListingScreens.h"

namespace qorv {

void registerCareScreens(ScreenOpeners& screens)
{
    registerListingScreens(screens);
}

} // namespace qorv
