#pragma once
// The pharmacist's walk through the cells of a filled blister ("CONSULTAR"
// of the validation dialog): from the current cell one step forward or back,
// on the page being looked at.
//
// A ring page has the extra take (cell 0) in its centre and the walk passes
// through it between cell 28 and cell 1; a calendar page has no centre and
// wraps from 28 to 1. A 21-cell blister has no night cells (4, 8, ..., 28):
// the walk skips them, so going back from cell 1 leads to cell 27 and going
// forward from cell 27 leads to the extra take on a ring page and to cell 1
// on a calendar page. The walk never lands on a cell the page does not
// have, whatever cell it starts from.

namespace qorv {

enum class WalkPage { Ring, Calendar };

// The cell after `actual` moved by `paso` (+1 forward, -1 back; 0 keeps the
// cell, put on the page). `forma21`: a 21-cell blister.
int SiguienteAlveolo(int actual, int paso, WalkPage pagina, bool forma21);

// Whether the page shows that cell.
bool AlveoloEnPagina(int alveolo, WalkPage pagina, bool forma21);

} // namespace qorv
