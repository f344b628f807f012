#pragma once
// The take and day selector's data: which load it shows (its blister name
// and dates, the cells it uses, the pills each cell holds) and how the marks
// the user set become the 28-cell answer the loads listing and the
// modification wizard read ("0;" a marked cell, "1;" an unmarked one).
#include <QDate>
#include <QString>

#include <array>

namespace qorv {

class TDM;

// What the selector shows of one load.
struct BorradoBlisterCarga {
    bool encontrada = false; // the load id names a load
    QString blister; // "<IDPaciente>-<refRecarga>"
    QDate fechaInicio, fechaFin;
    QString usoAlveolo; // the load's cell-use list
    // Pills per cell (the sum of Porciones of the cell's lines), cells 1 to
    // 28 at indexes 0 to 27.
    std::array<double, 28> porciones{};
    bool celdaConLineas[28] = {};
};

// Reads the load; a load id that names no load gives `encontrada` false and
// nothing else.
BorradoBlisterCarga CargarBorradoBlister(TDM& dm, int idRecarga);

// The count a cell shows in mode 0: the whole pills, padded on the left
// with blanks to two characters; empty for a cell without lines.
QString TextoPorcionesCelda(const BorradoBlisterCarga& carga, int celda);

// The answer: for cells 1 to 28 "0;" when marked and "1;" when not.
QString ResultadoBorradoBlister(const std::array<bool, 28>& marcadas);

} // namespace qorv
