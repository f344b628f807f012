/*
 * Decides whether an action is open to the current user. A screen name is first turned into an
 * action by DerechoDePantalla(), then Puede() looks up the rule of that action and picks the flag
 * for the user's profile. The overloads narrow down step by step: data module to user, user to
 * profile number, profile number to flag. Only the data module overload can touch the database,
 * for the exception about managing users. Both tables are constant, so a change of rights is a
 * change of a row here.
 */
#include "data/AccessRights.h"

#include "base/Language.h"
#include "base/Log.h"
#include "data/DataModule.h"
#include "data/Records.h"
#include "data/SecurityStore.h"

#include <exception>

namespace qorv {

// Built once, at the first call, and shared afterwards, so the references handed out by ReglaDe()
// stay valid for the rest of the run. The four flags follow the field order of QuienPuede;
// swapping columns would silently give rights to another profile.
const QList<ReglaDerecho>& TablaDerechos()
{
    //                                        nobody  prof0  prof1  prof2
    static const QList<ReglaDerecho> tabla{
        {Derecho::Cargar, "Cargar", {true, true, true, true}},
        // A validation records and seals who validated: nobody cannot.
        {Derecho::Validar, "Validar", {false, true, true, false}},
        {Derecho::Entregar, "Entregar", {true, true, true, false}},
        {Derecho::Retornar, "Retornar", {true, true, true, false}},
        {Derecho::AccionPaciente, "AccionPaciente", {true, true, true, false}},
        {Derecho::ModificarStock, "ModificarStock", {true, true, true, false}},
        {Derecho::ModificarTratamiento, "ModificarTratamiento", {false, false, true, false}},
        {Derecho::AdministrarPacientes, "AdministrarPacientes", {false, false, true, false}},
        {Derecho::GestionarUsuarios, "GestionarUsuarios", {false, false, true, false}},
        {Derecho::Seguimiento, "Seguimiento", {false, false, true, false}},
        // Replaces every patient's data: never the loading-only assistant,
        // and never nobody (every start begins with nobody logged in).
        {Derecho::RestaurarCopia, "RestaurarCopia", {false, true, true, false}},
    };
    return tabla;
}

const ReglaDerecho& ReglaDe(Derecho derecho)
{
    for (const ReglaDerecho& r : TablaDerechos())
        if (r.derecho == derecho)
            return r;
    return TablaDerechos().front();
}

// Nobody logged in is a case of its own and not a profile. For Validar, nobody gets false, profile
// 1 gets true and profile 2 gets false. An unknown profile such as 7 gets true for Cargar, where
// all three profile flags are set, and false for Validar, where the third is not.
bool Puede(std::optional<int> perfil, Derecho derecho)
{
    const QuienPuede& q = ReglaDe(derecho).quien;
    if (!perfil)
        return q.nadie;
    switch (*perfil) {
    case 0:
        return q.perfil0;
    case 1:
        return q.perfil1;
    case 2:
        return q.perfil2;
    default:
        // A profile the program does not know gets what every profile gets.
        return q.perfil0 && q.perfil1 && q.perfil2;
    }
}

bool PuedeUsuario(const TUsuario* usuario, Derecho derecho)
{
    return Puede(usuario ? std::optional<int>(usuario->idPerfil) : std::nullopt, derecho);
}

bool Puede(const TDM& dm, Derecho derecho)
{
    // The rule table answers first, so the database is only asked when the table has refused and
    // the action is managing users.
    if (PuedeUsuario(dm.Usuario(), derecho))
        return true;
    if (derecho != Derecho::GestionarUsuarios)
        return false;
    try {
        // Without this a new installation would be locked: creating the first administrator needs
        // a right that only an administrator has.
        return !administratorExists();
    } catch (const std::exception& e) {
        LogWrite(QStringLiteral(": ERROR: SEGURIDAD: ") + QString::fromUtf8(e.what()));
        // When the question cannot be answered the refusal stands; an error must not open user
        // management.
        return false;
    }
}

std::optional<int> PerfilActual(const TDM* dm)
{
    if (!dm || !dm->Usuario())
        return std::nullopt;
    return dm->Usuario()->idPerfil;
}

int PerfilActualOMenosUno(const TDM* dm)
{
    // The screens' context carries a plain int, so -1 stands for nobody. PerfilDeContexto() is the
    // inverse, and both must keep the same number.
    return PerfilActual(dm).value_or(-1);
}

std::optional<int> PerfilDeContexto(int perfil)
{
    // Only -1 means nobody. Any other number, even an unknown one, goes on as a profile and is
    // judged by the default case of Puede().
    return perfil == -1 ? std::nullopt : std::optional<int>(perfil);
}

QString TextoNoAutorizado(Derecho derecho)
{
    switch (derecho) {
    case Derecho::ModificarTratamiento:
        return Lng(QStringLiteral("WRN_CAMBIO_TRATAMIENTO"),
                   QStringLiteral("NO TIENES PERMISO PARA MODIFICAR TRATAMIENTO"));
    case Derecho::GestionarUsuarios:
        return Lng(QStringLiteral("ERR_SEG_SOLO_ADMINISTRADOR"),
                   QStringLiteral("OPERACION RESERVADA AL PERFIL FARMACEUTICO"));
    // Every other action shares the general refusal text.
    default:
        return Lng(QStringLiteral("ERR_NO_AUTORIZADO"),
                   QStringLiteral("USUARIO NO AUTORIZADO PARA REALIZAR ESTA OPERACION"));
    }
}

namespace {

// One row ties a registered screen name to its action. Several screens may share an action, but a
// name should appear once, because the search stops at the first match.
struct PantallaDerecho {
    const char* pantalla;
    Derecho derecho;
};

// The screens that stand for an action of the table, by the names they are
// registered under. The workspace's hosted screens are here too, so that
// the per-patient menu, the workspace and any other caller get one answer.
const PantallaDerecho kPantallas[] = {
    {"DlgEntregaBlisterValidacion", Derecho::Validar},
    {"LanzarValidacionCarga", Derecho::Validar},
    {"DlgEntregaBlister", Derecho::Entregar},
    {"FormPacienteRetorno", Derecho::Retornar},
    {"patientRecord", Derecho::AccionPaciente},
    {"FormPacienteTratamiento", Derecho::AccionPaciente},
    {"PacienteCumplimiento", Derecho::AccionPaciente},
    {"Paciente_AnalisisAdherencia", Derecho::AccionPaciente},
    {"FormPacienteCargas", Derecho::AccionPaciente},
    {"FPaciente_Osa_Diagnosticos_Resumen", Derecho::AccionPaciente},
    {"Paciente_Osa_Usorecursos", Derecho::AccionPaciente},
    {"Paciente_Osa_Encuestas", Derecho::Seguimiento},
    {"SeleccionarDiagnostico", Derecho::Seguimiento},
    {"DlgOsaDiagnosticoNuevo", Derecho::Seguimiento},
    {"DlgOsaDiagnosticoEditar", Derecho::Seguimiento},
    {"NewDlgOsa_PRM", Derecho::Seguimiento},
    {"NewDlgOsa_PRMFrom", Derecho::Seguimiento},
    {"EditDlgOsa_PRM", Derecho::Seguimiento},
    {"NewDlgOsa_MEDI_INCI", Derecho::Seguimiento},
    {"EditDlgOsa_MEDI_INCI", Derecho::Seguimiento},
    {"ShowOsaUsoRecursoNuevo", Derecho::Seguimiento},
    {"ShowOsaUsoRecursoEditar", Derecho::Seguimiento},
    {"NewDGLOsaEncuesta", Derecho::Seguimiento},
    {"EditDGLOsaEncuesta", Derecho::Seguimiento},
    {"FormParamAnalisis", Derecho::Seguimiento},
    {"ShowEvolucionParametros", Derecho::Seguimiento},
    {"ShowDiagMediEvo", Derecho::Seguimiento},
    {"Paciente_Osa_PRM", Derecho::AccionPaciente},
    {"Paciente_Osa_Analisis", Derecho::AccionPaciente},
    {"Paciente_Osa_Medi_Inci", Derecho::AccionPaciente},
    {"FormPacienteTratamientoHist", Derecho::AccionPaciente},
    {"ImprimirFichaPaciente", Derecho::AccionPaciente},
};

} // namespace

std::optional<Derecho> DerechoDePantalla(const QString& screenName)
{
    // The comparison is exact, letter case included. A screen renamed where it is registered but
    // not in this table would come back as nullopt, which callers read as open to everyone.
    for (const PantallaDerecho& p : kPantallas)
        if (screenName == QLatin1String(p.pantalla))
            return p.derecho;
    return std::nullopt;
}

QList<QString> PantallasConDerecho()
{
    QList<QString> out;
    for (const PantallaDerecho& p : kPantallas)
        out << QLatin1String(p.pantalla);
    return out;
}

} // namespace qorv
