#pragma once
// What the patient workspace and the per-patient menu offer: their actions,
// the screen each opens (by the name it is registered under in the table of
// screen openers), its title, and which of them a profile may use or see.
#include "data/AccessRights.h"
#include "settings/TranslationTable.h"

#include <QList>
#include <QString>

namespace qorv {

enum class PatientAction {
    Ficha,
    Tratamiento,
    Carga,
    Validacion,
    Entrega,
    Retorno,
    Adherencia,
    AnalisisAdherencia,
    ConsultaBlister,
    Diagnosticos,
    UsoRecursos,
    EncuestaAdherencia,
    Prm,
    ResultadoAnalisis,
    IncidenciasMedicamentos,
};

struct PatientActionInfo {
    PatientAction action;
    const char* name; // the workspace action (ACPacienteFicha, ...)
    const char* caption; // "Ficha Paciente", ...
    const char* screen; // the hosted screen's name and its opener's name
    const char* titleKey; // title of the hosted screen
    const char* titleDefault;
    int titleSize;
    bool followUp; // in the "SEGUIMIENTO" group
};

// Every action in the order of the side menu: the nine "SPD" actions, then
// the six follow-up ones.
const QList<PatientActionInfo>& PatientActions();
const PatientActionInfo& PatientActionOf(PatientAction action);

// The rights-table action of a workspace action: Carga loads, Validación
// validates, Entrega delivers, Retorno returns; every other one is an
// action of the workspace (refused to profile 2).
Derecho DerechoDeAccion(PatientAction action);
// The rights table's answer for the action (nullopt: nobody logged in).
bool AccionPermitida(std::optional<int> idPerfil, PatientAction action);

// The side-menu buttons a profile sees: profile 0 has no follow-up
// buttons, profile 2 only Carga, Análisis adherencia por medicamento and
// Consulta Blister; with the follow-up module off nobody has follow-up buttons.
QList<PatientAction> BotonesVisibles(int idPerfil, bool seguimientoActivo);
// The main menu's "Seguimiento": shown to every profile while the follow-up
// is switched on (the actions refuse the profiles that may not use them).
bool MenuSeguimientoVisible(int idPerfil, bool seguimientoActivo);

// CapitalizarPalabras ("Juan PEREZ garcia" -> "Juan Perez Garcia") is the
// application frame's, shared with the translation editor.

} // namespace qorv
