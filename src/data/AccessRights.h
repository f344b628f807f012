#pragma once
// Who may do what: one rule per action, read by every path that leads to
// the action (the table of screen openers, menus, buttons, double clicks and
// the screens' own buttons), so that an action refused on one path is
// refused on all of them.
//
// "Who" is one of: nobody logged in, or a user of profile 0 ("AUXILIAR"),
// 1 ("FARMACEUTICO", the only administrator) or 2 ("AUXILIAR SOLO
// CARGAS"). A user whose profile is none of these is refused every action
// of the table but loading. Actions outside the table (settings, backup and
// restore, the catalogue, the patient record's data) are open to everyone,
// nobody logged in included.
#include <QList>
#include <QString>

#include <optional>

namespace qorv {

class TDM;
struct TUsuario;

enum class Derecho {
    Cargar, // load blisters (the load screens, the workspace's "Carga")
    Validar, // validate a load, open the validation list
    Entregar, // deliver a load, open the delivery list
    Retornar, // open the return screen; its date, undo, print and photo
    AccionPaciente, // every other action of the patient workspace and the per-patient menu
    ModificarStock, // change a patient's stock (the stock dialogs, the needs screen's hand-out)
    ModificarTratamiento, // change, delete or open a treatment line or a version of it
    AdministrarPacientes, // the patient list ("ADMINISTRAR")
    GestionarUsuarios, // the users screen's new, edit, delete and policy
    Seguimiento, // the pharmaceutical-care follow-up records (profile 1 only)
    RestaurarCopia, // restore a backup over the main database (every patient's data)
};

// Who an action is open to.
struct QuienPuede {
    bool nadie = false; // nobody logged in
    bool perfil0 = false;
    bool perfil1 = false;
    bool perfil2 = false;
};

struct ReglaDerecho {
    Derecho derecho;
    const char* nombre; // for the log and the tests
    QuienPuede quien;
};

// The whole table, one rule per action.
const QList<ReglaDerecho>& TablaDerechos();
const ReglaDerecho& ReglaDe(Derecho derecho);

// The answer for a profile; nullopt is nobody logged in.
bool Puede(std::optional<int> perfil, Derecho derecho);
// The answer for the user given (null: nobody logged in).
bool PuedeUsuario(const TUsuario* usuario, Derecho derecho);
// The answer for the data module's current user. Managing users is also
// open to anyone while no administrator exists at all (a new installation),
// or nobody could ever log in as one.
bool Puede(const TDM& dm, Derecho derecho);

// The current user's profile; nullopt when nobody is logged in.
std::optional<int> PerfilActual(const TDM* dm);
// The same as the screens' context carries it: -1 for nobody.
int PerfilActualOMenosUno(const TDM* dm);
// From the context's number back to the table's: -1 is nobody.
std::optional<int> PerfilDeContexto(int perfil);

// The warning a refusal shows: "USUARIO NO AUTORIZADO PARA REALIZAR ESTA
// OPERACION", or for the administrator's actions "NO TIENES PERMISO PARA
// MODIFICAR TRATAMIENTO" (treatment) and "OPERACION RESERVADA AL PERFIL
// FARMACEUTICO" (users).
QString TextoNoAutorizado(Derecho derecho);

// The action a screen of the table of screen openers stands for, by the
// name it is registered under; nullopt for a screen open to everyone.
std::optional<Derecho> DerechoDePantalla(const QString& screenName);
// The names of the screens above (tests check each is registered).
QList<QString> PantallasConDerecho();

} // namespace qorv
