#include "rules/MedicationGroups.h"

namespace qorv {

namespace {

// Two medications share a group only when both have one and it is the same:
// a medication without a group (or not found) stands for itself alone, or a
// wrong pack could be accepted for it. The console edition looks up no
// groups at all.
bool sameNonEmptyGroup(const QString& a, const QString& b, const GroupRules& r, bool groupOfGroups)
{
    if (a == b)
        return true;
    if (!r.edicionCompleta || !r.catalogo)
        return false;
    auto groupOf = [&](const QString& id) -> QString {
        const QString g = r.catalogo->grupoDe(id).value_or(QString());
        return (groupOfGroups && !g.isEmpty()) ? r.catalogo->grupoDeGrupos(g) : g;
    };
    const QString ga = groupOf(a);
    return !ga.isEmpty() && ga == groupOf(b);
}

} // namespace

bool MismoSuperGrupoMedicamento(const QString& a, const QString& b, const GroupRules& r)
{
    return sameNonEmptyGroup(a, b, r, true);
}

bool MismoGrupoHomogeneo(const QString& a, const QString& b, const GroupRules& r)
{
    return sameNonEmptyGroup(a, b, r, r.grupoDeGrupos);
}

bool MismoGrupoMedicamento(const QString& a, const QString& b, const GroupRules& r)
{
    return MismoGrupoHomogeneo(a, b, r);
}

int MedicamentoEmblistable(const QString& codigo, DrugInfoService* servicio)
{
    if (!servicio || !servicio->habilitado())
        return 3;
    int answer = 2;
    for (const auto& m : servicio->mensajes(codigo)) {
        if (m.codTipoMes != u"143")
            continue;
        if (m.codMes == u"2354")
            answer = 1;
        else if (m.codMes == u"2355")
            answer = 0;
    }
    return answer;
}

bool TratamientoActivoMedicamento(bool ishowBorplusSPD, const std::optional<BlisteredTreatmentLine>& linea,
                                  int idMedicamentoReal, DrugInfoService* servicio, const QDate& hoy)
{
    if (!ishowBorplusSPD || !linea)
        return true;
    const bool blistered = linea->spdp ? *linea->spdp == 1 : linea->medicamentoSpd;
    const bool active = linea->iActTrat != 0 && (!linea->fin || !linea->fin->isValid() || *linea->fin >= hoy);
    if (!blistered || !active)
        return true;
    return MedicamentoEmblistable(QString::number(idMedicamentoReal), servicio) != 0;
}

} // namespace qorv
