#include "validation/CellWalk.h"

#include <vector>

namespace qorv {

namespace {

// The page's cells in walk order (forward).
std::vector<int> ordenDeCeldas(WalkPage pagina, bool forma21)
{
    std::vector<int> celdas;
    if (pagina == WalkPage::Ring)
        celdas.push_back(0);
    for (int n = 1; n <= 28; ++n)
        if (!(forma21 && n % 4 == 0))
            celdas.push_back(n);
    return celdas;
}

} // namespace

bool AlveoloEnPagina(int alveolo, WalkPage pagina, bool forma21)
{
    if (alveolo == 0)
        return pagina == WalkPage::Ring;
    if (alveolo < 0 || alveolo > 28)
        return false;
    return !(forma21 && alveolo % 4 == 0);
}

int SiguienteAlveolo(int actual, int paso, WalkPage pagina, bool forma21)
{
    const std::vector<int> celdas = ordenDeCeldas(pagina, forma21);
    const int n = int(celdas.size());
    const int dir = paso > 0 ? 1 : (paso < 0 ? -1 : 0);
    if (!AlveoloEnPagina(actual, pagina, forma21)) {
        // A cell the page does not have: the walk stands between the page's
        // cells around it.
        int antes = -1;
        for (int i = 0; i < n; ++i)
            if (celdas[i] < actual)
                antes = i;
        if (antes < 0)
            return dir < 0 ? celdas[n - 1] : celdas[0];
        return dir > 0 ? celdas[(antes + 1) % n] : celdas[antes];
    }
    int pos = 0;
    for (int i = 0; i < n; ++i)
        if (celdas[i] == actual)
            pos = i;
    if (dir == 0)
        return actual;
    // Going back from cell 1 of a 21-cell ring leads to cell 27, as it does
    // on the calendar: the extra take is reached going forward only.
    if (dir < 0 && forma21 && pagina == WalkPage::Ring && actual == 1)
        return 27;
    return celdas[(pos + dir + n) % n];
}

} // namespace qorv
