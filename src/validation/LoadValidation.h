#pragma once
// Recording the pharmacist's validation of a filled load: who validated,
// when, the validation signature and the access-log row, written together
// or not at all. Also the launch of the cell-by-cell validation from any
// screen (LanzarValidacionCarga) and the rules every path shares: a user of
// profile 2 ("AUXILIAR SOLO CARGAS") never validates, a load validated
// before is shown with its validator and date before it is overwritten, and
// the signature is bound to the load it signs.
#include "data/Lopd.h"
#include "data/Signature.h"
#include "validation/ValidationData.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace qorv {

class TDM;
struct TUsuario;

// The preferences validation reads.
struct ValidationSettings {
    int firmaValidacion = 0; // Firma_Validacion: a validation signature is asked for and required
    int firmaPreparacion = 0;
    int firmaEntrega = 0;
    int todasLasCeldas = 0; // iValTodasCeldas: VALIDAR only once every cell holding medication was looked at
    int tipoBlister = 1; // TipoBlister
    int idioma = 0; // Idioma
    QString pais; // Pais
    int inBlisterFormat = 0; // INBlisterFormat
    bool provincia19 = false; // EsProvincia19Marcada
    int capWebCam = 0; // iCapWEBCam
    int printTyH = 1; // iPrintTyH
    int datMedOb = 1; // iDatMedOb: a medicine added by hand needs its lot and expiry
    static ValidationSettings fromPreferences();
};

// Why a user may not validate or edit a load: empty when allowed. The
// rights table decides (no user logged in and profile 2 are refused).
QString MotivoNoAutorizado(const TUsuario* usuario);

// One access-log row about load data of patient `idPaciente` (the load's
// own patient, whichever patient the program has current). Never throws:
// a failure is logged.
bool RegistrarLOPDCarga(const QString& accion, Toperaciones operacion, int idPaciente);

// The canonical record a validation signature binds: the load, its patient,
// the validation time, the validator's user id and one line per load line
// (medication, quantity, cells, lot, serial number, expiry) in line order.
SignedRecord RegistroValidacion(TDM& dm, qint64 idRecarga, qint64 idPaciente, const QDateTime& fecha, int idValidador);

// Who validated a load before, for the question shown before validating it
// again; nothing when it was not validated.
struct ValidacionAnterior {
    int idValidador = 0;
    QString validador;
    QDateTime fecha;
};
std::optional<ValidacionAnterior> LeerValidacionAnterior(TDM& dm, int idRecarga);

// The two memos of the validation screen (Coment, Comentp), stored with
// the validation: as the screen read them and as they stand in it now.
struct ValidationComments {
    QString coment, comentP;
    QString comentLeido, comentPLeido;
};

// What the writing is given. Of `comentarios` only a memo the pharmacist
// changed is written, and not over one another workstation saved since
// the screen read it.
struct ValidationWrite {
    int idRecarga = 0;
    QDateTime fecha;
    QString firma;
    std::optional<ValidationComments> comentarios;
    // The load as the pharmacist saw it; unread: not checked.
    LoadAsShown mostrada;
    // Tests: runs before each step ("recarga", "firma", "lopd") and may
    // throw to make it fail.
    std::function<void(const QString& paso)> antesDePaso;
};

// Writes IdValidador, FechaValidado (and the memos), the RecargaFirmas row
// (edited, or one appended) and the access-log row "VALIDACION CARGA" in one
// transaction. A load validated before gets an access-log row naming the
// earlier validator and date first, in the same transaction. False with
// `error` set, and nothing written, on any failure; `cambiada` is then set
// when the load no longer reads as `w.mostrada` (another workstation
// changed, validated or removed it since it was shown) or a memo changed
// here was saved elsewhere too.
bool EscribirValidacion(TDM& dm, const TUsuario& usuario, const ValidationWrite& w, QString* error = nullptr,
                        bool* cambiada = nullptr);

// What the launch needs of the user and of the screens.
struct ValidationHooks {
    std::function<void(const QString&)> error; // MensajeError
    std::function<void(const QString&)> aviso; // MensajeAviso
    std::function<bool(const QString&)> confirmar; // Confirmar; unset: no
    // Runs the cell-by-cell dialog over the data; true when VALIDAR.
    std::function<bool(const ValidationData& datos, bool autoCerrar)> dialogo;
    SignatureRequest* firma = nullptr; // null: no signature is asked for
    std::function<void(const QString& paso)> antesDePaso; // tests
};

enum class ValidationOutcome {
    Validated,
    Cancelled,
    NotFound,
    WrongPatient,
    Refused,
    SignatureMissing,
    Failed,
    ChangedElsewhere, // the load changed since it was shown: nothing written, the user told
};

// Asks for the validation signature over the record and writes the
// validation. Shared by the launch and the validation screen. The caller has
// checked the profile and the pharmacist has pressed VALIDAR over `datos`:
// when the load no longer reads as `datos.mostrada`, before the signature
// is asked for or inside the write, nothing is written and the user is told
// (ChangedElsewhere); the caller shows the load anew.
ValidationOutcome FirmarYEscribirValidacion(TDM& dm, const ValidationData& datos, const ValidationSettings& s,
                                            const ValidationHooks& hooks,
                                            std::optional<ValidationComments> comentarios = std::nullopt);

// The launch: the load `idRecarga` (of patient `idPacienteEsperado` when it
// is not 0) is prepared, the pharmacist walks it in the dialog and, on
// VALIDAR, the validation is recorded. Every refusal is told to the user and
// writes nothing; a load changed elsewhere meanwhile is prepared and shown
// in the dialog again, as it now stands.
ValidationOutcome LanzarValidacionCarga(TDM& dm, int idRecarga, bool mostrar, bool autoCerrar,
                                        const ValidationHooks& hooks, int idPacienteEsperado = 0,
                                        const ValidationSettings& s = ValidationSettings::fromPreferences());

} // namespace qorv
