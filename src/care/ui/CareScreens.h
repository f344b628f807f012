#pragma once
// Registers the pharmaceutical-care screens in the table of screen openers.
namespace qorv {

class ScreenOpeners;

void registerCareScreens(ScreenOpeners& screens);

} // namespace qorv
