#pragma once
// The load's three stored signatures as prints show them, each checked
// against the record it binds: the hook the label library prints
// signatures through.
#include "labels/PrintHooks.h"

namespace qorv {

class TDM;

labels::LoadSignaturePrint printedLoadSignatures(TDM& dm, int idRecarga);

} // namespace qorv
