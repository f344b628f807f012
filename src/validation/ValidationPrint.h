#pragma once
// What the validation screen's print choice prints: outside workshop mode
// the detailed summary or the summary label (the round lid label without
// its label block), in workshop mode the ten layouts of the design list; in
// the United States the card list of the load.
#include "labels/LabelDispatch.h"

#include <optional>

namespace qorv {

// The layout for entry `indice` of the choice; nullopt for an index the
// choice does not have.
std::optional<labels::LayoutCall> LlamadaImpresionValidacion(bool modoTodo, int indice);
// The United States' print (no choice is shown).
labels::LayoutCall LlamadaImpresionUSA();

} // namespace qorv
