#pragma once
// May one medication stand in for another (same homogeneous group), and may
// a medication go into a blister.
#include "rules/RulesLookups.h"

#include <QDate>

namespace qorv {

struct GroupRules {
    const CodeCatalogue* catalogo = nullptr;
    bool edicionCompleta = true; // the full edition looks groups up
    bool grupoDeGrupos = false; // preference IGrupoHomogeneo = 1
};

// True when B may replace A. A medication without a group (or not found)
// matches only itself; the console edition, which looks up no groups,
// accepts only the same medication.
bool MismoGrupoMedicamento(const QString& a, const QString& b, const GroupRules& reglas);
bool MismoGrupoHomogeneo(const QString& a, const QString& b, const GroupRules& reglas);
bool MismoSuperGrupoMedicamento(const QString& a, const QString& b, const GroupRules& reglas);

// Blisterability: 0 not blisterable, 1 blisterable, 2 no information,
// 3 the service is not enabled (or none given).
int MedicamentoEmblistable(const QString& codigo, DrugInfoService* servicio);
inline int ConsultarEmblistable(const QString& codigo, DrugInfoService* servicio)
{
    return MedicamentoEmblistable(codigo, servicio);
}

// The patient's treatment line of a medication, as far as the check needs it.
struct BlisteredTreatmentLine {
    bool medicamentoSpd = false; // Medicamento.SPD
    std::optional<int> spdp; // SPD.SPDP, overrides when set
    int iActTrat = 1; // SPD.IACTTRAT
    std::optional<QDate> fin; // SPD.Fin
};

// False only when `ishowBorplusSPD` is on and the patient's active blistered
// line of the medication is filled with a real medication the service
// declares not blisterable.
bool TratamientoActivoMedicamento(bool ishowBorplusSPD, const std::optional<BlisteredTreatmentLine>& linea,
                                  int idMedicamentoReal, DrugInfoService* servicio,
                                  const QDate& hoy = QDate::currentDate());

} // namespace qorv
