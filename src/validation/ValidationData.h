#pragma once
// What the validation dialogs show of one filled load, built once by the
// launcher from the label print input: the blistered lines, the lines
// outside the blister, the lots, and one table per cell (entries 1 to 28 the
// cells, entry 0 the extra take).
#include "data/MemTable.h"
#include "validation/LoadAsShown.h"

#include <QDate>
#include <QVariantMap>

#include <array>

namespace qorv {

class TDM;

struct ValidationData {
    int idRecarga = 0;
    QVariantMap carga; // the Recarga row
    MemTable recarga; // CreateRECARGACDS: blistered and extra-take lines
    MemTable otros; // CreateRECARGACDS: outside the blister
    MemTable inventario; // CreateinventarioCDS: the lots of the blistered lines
    std::array<MemTable, 29> celdas; // CreateRecargacDSDet: [n] cell n, [0] the extra take
    // The load as these tables show it: a validation over them is written
    // only while the load still reads so.
    LoadAsShown mostrada;

    const MemTable& celda(int n) const { return celdas.at(n >= 1 && n <= 28 ? n : 0); }

    int idPaciente() const;
    int toma() const; // 0: a weekly load
    bool blisterDispositivo() const; // idTipoBlister 1
    bool forma21() const; // FormaBlister 1
    QDate fechaInicio() const;
    QDate fechaFin() const;
    bool validada() const; // FechaValidado set
};

// Builds the data of load `idRecarga`; false (and `datos` untouched) when
// there is no such load.
bool PrepararDatosValidacion(TDM& dm, int idRecarga, ValidationData& datos);

// The Recarga row of a load; empty when there is none.
QVariantMap LeerCarga(TDM& dm, int idRecarga);

} // namespace qorv
