#pragma once
// The care screens in the table of screen openers.
namespace qorv {

class ScreenOpeners;

void registerCareScreens(ScreenOpeners& screens);

} // namespace qorv
