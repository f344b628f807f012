#pragma once
// What the load planner reads about one patient, gathered in a few queries
// (or built by hand in tests and benchmarks), the settings it follows and the
// problems it reports. Keeping the planner on these plain values lets it plan
// a whole care home without going back to the database per dose or per cell.
#include "data/LoadSaveSettings.h"
#include "machine/Fraction.h"

#include <QDate>
#include <QString>

#include <optional>
#include <vector>

namespace qorv {

// The catalogue columns a dose's names and descriptions come from.
struct PlanMedication {
    int idMedicamento = 0;
    QString Medicamento, Descripcion, DescUsuario, Forma, Color, DescNoSPD, TextPastilla;
    bool SPD = false;
    bool Comprimido = false;
    bool Capsula = false;
    std::optional<int> Volumen; // 1 small, 2 medium, 3 large
    std::optional<int> Shape;
};

struct PlanPatient {
    int idPaciente = 0;
    QString CodRelPaci;
    std::optional<int> IConInven; // 0: stock not managed; empty or any other value: managed
    int DeviceToma = 0;
    int PrimeraToma = 0;
    int NumMediporBlister = 0; // 0: no limit

    bool keepsStock() const { return !IConInven || *IConInven != 0; }
    // Medications per blister for the blister cut (9999 when unlimited).
    int blisterLimit() const { return NumMediporBlister >= 1 ? NumMediporBlister : 9999; }
};

// One treatment line (SPD row) with its catalogue medication.
struct PlanLine {
    int id = 0;
    int idPaciente = 0;
    int idMedicamento = 0;
    std::optional<double> Cantidad; // pills available for the line
    QString Lote;
    QDate Caducidad;
    QDate Inicio;
    QDate Fin; // null: no end
    QString Dosis, DosisS1, DosisS2, DosisS4, DosisEtiqueta, Medico, Notas;
    std::optional<int> SPDP; // 1 blistered, other values not, empty: as the medication
    std::optional<int> IactTrat; // empty counts as active
    int IAviso = 0;
    QString Laviso;
    bool IAvisoMP = false;
    bool IAvisoBli = false;
    bool Toma5 = false;
    bool ICargaManual = false;
    std::optional<PlanMedication> medicamento; // empty: not in the catalogue

    // The blister flag: SPDP decides when it is set, else the medication.
    bool blistered() const
    {
        if (SPDP)
            return *SPDP == 1;
        return medicamento && medicamento->SPD;
    }
};

// One stock row (Inventario) of the patient or of a related patient.
struct PlanStockRow {
    int idInventario = 0;
    int idPaciente = 0;
    int idMedicamento = 0;
    std::optional<int> idMedicamentoReal;
    QString Lote;
    QString NSerie;
    QDate Caducidad; // null: no expiry
    std::optional<double> CantidadRestante; // units left
    std::optional<PlanMedication> real; // catalogue row of idMedicamentoReal
};

struct PatientPlanData {
    PlanPatient patient;
    std::vector<int> related; // other patients with the same relation code
    std::vector<PlanLine> lines; // every treatment line of the patient
    std::vector<PlanStockRow> stock; // own and related stock, idInventario order
};

// A treatment line the planner could not plan, and why. Nothing of the
// patient's stock was counted as used for it.
struct PlanProblem {
    int idSPD = 0;
    int idMedicamento = 0;
    QString medicamento; // readable name when the catalogue has one
    QString reason; // translated text for the screen
};

// An exact quantity of units from a stored decimal: multiples of an eighth
// or a third within the fixed decimals' rounding ("0.12", "0.33", "0.66")
// become those fractions, anything else is kept to the hundredth.
Fraction unidadesExactas(double value);

// Whole portions that fit in a quantity (0 when either is not positive).
qint64 PorcionesEnteras(const Fraction& cantidad, const Fraction& porcion);

} // namespace qorv
