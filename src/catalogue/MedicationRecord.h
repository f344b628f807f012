#pragma once
// One row of the medication catalogue (table Medicamento) as the catalogue
// screens, the pill pictures and the loader read and write it.
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace qorv {

struct PlanMedication;

struct MedicationRecord {
    int idMedicamento = 0;
    QString Medicamento;
    QString Descripcion;
    std::optional<double> PVP;
    std::optional<int> Unidades;
    QString DescUsuario;
    bool Definido = false;
    bool SPD = false;
    QString DescNoSPD;
    std::optional<int> iManual;
    std::optional<int> IPrinActiv;
    QString IdMedAgru;
    bool Comprimido = false;
    bool Capsula = false;
    std::optional<int> Shape;
    QString Forma;
    QString Color;
    QString ColorI;
    QString ColorD;
    QString ColorT;
    std::optional<int> Volumen;
    std::optional<int> Ranura;
    bool Bicapa = false;
    QString TextPastilla;
    QString NIdMedicamento;

    // DescUsuario when not empty, else Medicamento, a blank and Descripcion.
    QString displayText() const;
    bool manual() const { return iManual.value_or(0) == 1; }
    bool principioActivo() const { return IPrinActiv.value_or(0) == 1; }

    // From a row of Medicamento (column names in any letter case).
    static MedicationRecord fromRow(const QVariantMap& row);
    // Every column but the key, as values to store (empty optionals as Null).
    QVariantMap columns() const;
    // The columns the dose descriptions read.
    PlanMedication planMedication() const;
};

} // namespace qorv
