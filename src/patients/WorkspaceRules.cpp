/*
 * Decides which patient actions exist, which right each one needs and which buttons a profile
 * sees. One static table drives the lookup and the button list, so its order is also the order of
 * the buttons. Visibility and permission are separate checks: a visible button says nothing about
 * whether the user may run the action, which is asked through AccionPermitida.
 */
#include "patients/WorkspaceRules.h"

#include <QStringList>

namespace qorv {

const QList<PatientActionInfo>& PatientActions()
{
    using A = PatientAction;
    // Built on the first call and kept for the whole run, so references to its entries stay valid.
    // The closing flag marks the six follow-up actions, from Diagnosticos on, which
    // BotonesVisibles can hide as a group.
    static const QList<PatientActionInfo> actions{
        {A::Ficha, "ACPacienteFicha", "Ficha Paciente", "FormPacienteFicha", "CAPTION_MENU_PACI_FICHA",
         "Ficha del Paciente", 11, false},
        {A::Tratamiento, "ACPacienteTratamiento", "Tratamiento", "FormPacienteTratamiento", "CAPTION_MENU_PACI_TRATA",
         "Tratamiento del Paciente", 11, false},
        {A::Carga, "ACPacienteCarga", "Carga", "FormPacienteCarga", "CAPTION_MENU_PACI_CARGA",
         "Carga Blister por Paciente", 11, false},
        {A::Validacion, "ACPacienteValidacion", "Validación", "DlgEntregaBlisterValidacion", "CAPTION_MENU_PACI_VAL",
         "Validación del Blister del Paciente", 11, false},
        {A::Entrega, "ACPacienteEntrega", "Entrega", "DlgEntregaBlister", "CAPTION_MENU_PACI_ENTREGA",
         "Entrega de Blister al Paciente", 11, false},
        {A::Retorno, "ACPacienteRetorno", "Retorno", "FormPacienteRetorno", "CAPTION_MENU_PACI_RETORNO",
         "Retorno del Blister  del Paciente", 11, false},
        {A::Adherencia, "ACPacienteAdHerencia", "Adherencia", "PacienteCumplimiento", "CAPTION_MENU_PACI_ADHEREN",
         "Adherencia del Paciente", 12, false},
        {A::AnalisisAdherencia, "ACPacienteAnalisisAdherencia", "Analisis adherencia por medicamento",
         "Paciente_AnalisisAdherencia", "CAPTION_MENU_PACI_ANALISIS_ADHERENCIA", "Analisis Adherencia por medicamento",
         12, false},
        {A::ConsultaBlister, "ACPacienteCosultaBlister", "Consulta Blister", "FormPacienteCargas",
         "CAPTION_MENU_PACI_CONSULTA_BISTER", "Consulta blisteres del Paciente", 11, false},
        {A::Diagnosticos, "ACPacienteDiagnosticos", "Diagnosticos", "FPaciente_Osa_Diagnosticos_Resumen",
         "CAPTION_MENU_PACI_DIAGNOSTICOS", "Diagnósticos", 11, true},
        {A::UsoRecursos, "ACPacienteUsoRecursoSanitario", "Uso Recursos Sanitarios", "Paciente_Osa_Usorecursos",
         "CAPTION_MENU_PACI_USO_RECURSOS", "Uso de Recursos Sanitarios", 11, true},
        {A::EncuestaAdherencia, "ACPacienteEncuestaAdherencia", "Encuesta Adherencia", "Paciente_Osa_Encuestas",
         "CAPTION_MENU_PACI_ENCUESTA", "Encuesta Adherencia", 11, true},
        {A::Prm, "ACPacientePRM", "PRM", "Paciente_Osa_PRM", "CAPTION_MENU_PACI_PRM", "PRM", 11, true},
        {A::ResultadoAnalisis, "ACPacienteResultAnalisis", "Resultado de Análisis", "Paciente_Osa_Analisis",
         "CAPTION_MENU_PACI_ANALISIS", "Resultado Analisis", 11, true},
        {A::IncidenciasMedicamentos, "ACPacienteMediInici", "Incidencias con Medicamentos", "Paciente_Osa_Medi_Inci",
         "CAPTION_MENU_PACI_MEDI_INCI", "Incidencias con medicamentos", 11, true},
    };
    return actions;
}

const PatientActionInfo& PatientActionOf(PatientAction action)
{
    for (const PatientActionInfo& a : PatientActions())
        if (a.action == action)
            return a;
    // An action missing from the table yields the first entry, Ficha, instead of an error, so a
    // new action needs its row here or it would show the data of Ficha. The table must not be
    // empty.
    return PatientActions().front();
}

Derecho DerechoDeAccion(PatientAction action)
{
    switch (action) {
    case PatientAction::Carga:
        return Derecho::Cargar;
    case PatientAction::Validacion:
        return Derecho::Validar;
    case PatientAction::Entrega:
        return Derecho::Entregar;
    case PatientAction::Retorno:
        return Derecho::Retornar;
    // Actions without a right of their own share the general one. A new enum value lands here
    // silently, so one that needs a stricter right must get its own case.
    default:
        return Derecho::AccionPaciente;
    }
}

// An absent profile is passed on as it is; the decision about it lies with Puede.
bool AccionPermitida(std::optional<int> idPerfil, PatientAction action)
{
    return Puede(idPerfil, DerechoDeAccion(action));
}

// With follow-up on, profiles 0 and 2 still lose the six follow-up buttons. Profile 2 also loses
// six of the other nine and is left with Carga, AnalisisAdherencia and ConsultaBlister; profile 0
// keeps all nine. Any other profile gets fifteen buttons with follow-up on and nine with it off.
QList<PatientAction> BotonesVisibles(int idPerfil, bool seguimientoActivo)
{
    QList<PatientAction> out;
    for (const PatientActionInfo& a : PatientActions()) {
        if (a.followUp && (!seguimientoActivo || idPerfil == 0 || idPerfil == 2))
            continue;
        if (idPerfil == 2
            && (a.action == PatientAction::Adherencia || a.action == PatientAction::Retorno
                || a.action == PatientAction::Entrega || a.action == PatientAction::Validacion
                || a.action == PatientAction::Tratamiento || a.action == PatientAction::Ficha))
            continue;
        out.append(a.action);
    }
    return out;
}

// For profile 0 with follow-up on this returns true while BotonesVisibles lists none of those
// actions, so neither result can be derived from the other.
bool MenuSeguimientoVisible(int /*idPerfil*/, bool seguimientoActivo)
{
    // The menu follows the follow-up switch alone: a profile-0 user keeps its
    // entries though the side menu drops the buttons, and for profile 2 the
    // actions themselves say the user may not.
    return seguimientoActivo;
}

} // namespace qorv
