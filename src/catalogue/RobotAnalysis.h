#pragma once
// Three planning questions about the dispenser, without widgets:
// - cassettes: with only the N most needed groups in the machine, how many
//   of the selected patients get a complete blister;
// - cavities: how the cells of past weekly loads were used, by take;
// - cost: what the blistered medication of past loads cost per start date.
// Every percentage and average over nothing is 0.
#include "data/MemTable.h"

#include <QDate>

#include <functional>
#include <map>

namespace qorv {

class TDM;

// A share of a total, rounded to two decimals; 0 when the total is 0.
double porcentaje(double parte, double total);

// The group key and name of a load line as the group summary makes them:
// the group of groups with the portion mark, or the medication itself.
struct GrupoLinea {
    QString clave;
    QString nombre;
};

struct AnalisisCasetes {
    AnalisisCasetes(); // the two tables laid out, empty
    MemTable elegidos; // IDMedicamento, Medicamento, Faltan, Cajas: one group per cassette
    MemTable pacientes; // IdPaciente, RefPaciente, DNI, Nombre, Categoria, Meditra, MediIn
    int tratados = 0; // selected patients with at least one line
    int completados = 0; // ... all of whose lines the chosen groups cover
};

// Patients (Selected), groups needed and load lines as the needs screen
// built them; `casetes` groups taken, the largest need first. `progreso`
// (when given) is told after every patient.
AnalisisCasetes AnalizarCasetes(TDM& dm, const MemTable& pacientes, const MemTable& grupos, const MemTable& lineas,
                                int casetes, const std::function<void(int hecho, int total)>& progreso = {});

struct AnalisisAlveolos {
    int blisteres = 0;
    int tomas[4] = {0, 0, 0, 0}; // used takes: breakfast, lunch, dinner, night
    int tomasVacias = 0;
    int pastillas[4] = {0, 0, 0, 0}; // pills by take
    int blisteresConTomas[4] = {0, 0, 0, 0}; // blisters with 1, 2, 3 and 4 take kinds used
    std::map<QString, int> posologias; // "1-0-0-1" -> blisters
    int totalTomas() const { return blisteres * 28; }
    int totalPastillas() const { return pastillas[0] + pastillas[1] + pastillas[2] + pastillas[3]; }
};

// Every weekly load with a cell-use list; `contarPosologias` counts the
// take patterns too. `progreso` is told after every load.
AnalisisAlveolos
AnalizarAlveolos(TDM& dm, bool contarPosologias,
                 const std::function<void(const AnalisisAlveolos& parcial, int hecho, int total)>& progreso = {});

struct CosteFecha {
    QDate fecha;
    int blisteres = 0;
    double coste = 0;
    double medio = 0;
};

struct AnalisisCoste {
    std::vector<CosteFecha> fechas;
    int blisteres = 0;
    double coste = 0;
    double medio() const;
};

// Loads that start between `desde` and `hasta` (both included): each priced
// blistered line costs its quantity times the unit price (PVP / Unidades),
// to the cent. Every load of a date counts, a load without priced lines at 0;
// a day closed without a load is not a load and does not count.
AnalisisCoste AnalizarCoste(TDM& dm, const QDate& desde, const QDate& hasta,
                            const std::function<void(const AnalisisCoste& parcial)>& progreso = {});

} // namespace qorv
