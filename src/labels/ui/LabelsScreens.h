#pragma once
// The dialogs of the labels part in the table of screen openers:
// - screenname::LabelPositions: the label-sheet position dialog (see
//   ScreenNames.h for its arguments and result).
namespace qorv {

class ScreenOpeners;

void registerLabelsScreens(ScreenOpeners& screens);

} // namespace qorv
