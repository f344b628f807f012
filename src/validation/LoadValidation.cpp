/*
 * Records a pharmacist's validation of a load. LanzarValidacionCarga reads the load, runs the
 * dialog hook, asks for confirmation when a validation is already stored, and passes on to
 * FirmarYEscribirValidacion, which fixes the time, has the record signed and calls
 * EscribirValidacion to store it in one transaction. The snapshot of the load as shown travels
 * with the data down to that transaction; when the stored load differs from it, ChangedElsewhere
 * comes back and the launch reads and shows the load again. The user is reached only through
 * hooks, which may be unset.
 */
#include "validation/LoadValidation.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/db/Database.h"
#include "base/db/RowEdit.h"
#include "data/AccessRights.h"
#include "data/DataModule.h"
#include "data/Lopd.h"
#include "data/PatientRemoved.h"
#include "data/Records.h"
#include "data/SignedLoadRecords.h"
#include "settings/PharmacyChecks.h"
#include "settings/Preferences.h"

namespace qorv {

namespace {

QString txtNoAutorizado()
{
    return Lng(QStringLiteral("ERR_NO_AUTORIZADO"),
               QStringLiteral("USUARIO NO AUTORIZADO PARA REALIZAR ESTA OPERACION"));
}

// The write calls this inside its try block, so a hook that throws a std::exception takes the same
// way out as a database error at that step.
void paso(const std::function<void(const QString&)>& hook, const char* nombre)
{
    if (hook)
        hook(QLatin1String(nombre));
}

// Used both in the access-log text and in the question about an earlier validation, so the two
// name the same moment alike, for example 05/03/2024 09:07:00.
QString textoFecha(const QDateTime& dt)
{
    return dt.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
}

} // namespace

ValidationSettings ValidationSettings::fromPreferences()
{
    ValidationSettings s;
    // Without loaded preferences the struct keeps its defaults, so firmaValidacion stays 0 and no
    // signature is required.
    if (const TPreferences* p = Preferences) {
        s.firmaValidacion = p->Firma_Validacion;
        s.firmaPreparacion = p->Firma_Preparacion;
        s.firmaEntrega = p->Firma_Entrega;
        s.todasLasCeldas = p->iValTodasCeldas;
        s.tipoBlister = p->TipoBlister;
        s.idioma = p->Idioma.toInt();
        s.pais = p->Pais;
        s.inBlisterFormat = p->INBlisterFormat;
        s.capWebCam = p->iCapWEBCam;
        s.printTyH = p->iPrintTyH;
        s.datMedOb = p->iDatMedOb;
    }
    // Set outside the block because it comes from its own function and does not depend on the
    // Preferences pointer.
    s.provincia19 = EsProvincia19Marcada();
    return s;
}

// The answer is the text to show, and an empty one means allowed. A null usuario gives a non-empty
// text, which lets callers dereference the user once the text is empty.
QString MotivoNoAutorizado(const TUsuario* usuario)
{
    // The validator is recorded and sealed: a user must be logged in.
    if (!usuario || usuario->id <= 0 || !PuedeUsuario(usuario, Derecho::Validar))
        return txtNoAutorizado();
    return {};
}

bool RegistrarLOPDCarga(const QString& accion, Toperaciones operacion, int idPaciente)
{
    try {
        // With no data module or no logged-in user the row is still attempted, with an empty user
        // name.
        const QString usuario = DM && DM->Usuario() ? DM->Usuario()->Usuario : QString();
        TLOPD(0).Registrar_lopd(usuario, accion, eAceptado, operacion, QString::number(idPaciente));
        return true;
    } catch (const std::exception& e) {
        // The failure goes to the program log and the caller sees false; the caller's own
        // operation is not interrupted.
        LogWrite(QStringLiteral(": ERROR: LOPD: ") + QString::fromUtf8(e.what()));
    }
    return false;
}

// Builds the text source of the signature from the stored lines of the load, read at the moment of
// the call, not from what a screen holds. The validator's line goes in first, then the load lines;
// changing that order or the wording would change the signed text, so signatures made earlier
// would no longer match a rebuilt record.
SignedRecord RegistroValidacion(TDM& dm, qint64 idRecarga, qint64 idPaciente, const QDateTime& fecha, int idValidador)
{
    SignedRecord r;
    r.idRecarga = idRecarga;
    r.idPaciente = idPaciente;
    r.tipo = FirmaTipoValidacion;
    r.fecha = fecha;
    // Who validated is sealed too: the signature cannot be moved onto a
    // validation recorded under another user.
    r.lineas << QStringLiteral("IdValidador=") + QString::number(idValidador);
    r.lineas << LineasFirmadasCarga(dm.mainDb(), idRecarga);
    return r;
}

// The date decides whether there was a validation: an IdValidador without a valid FechaValidado
// counts as none. The LEFT JOIN keeps the load's row when the user no longer exists; validador is
// then empty and idValidador still says who it was.
std::optional<ValidacionAnterior> LeerValidacionAnterior(TDM& dm, int idRecarga)
{
    const std::vector<QVariantMap> rows = dm.rows(
        QStringLiteral("SELECT r.IdValidador, r.FechaValidado, u.Nombre FROM Recarga r "
                       "LEFT JOIN Usuario u ON u.idUsuario = r.IdValidador WHERE r.idRecarga = :id"),
        {{QStringLiteral("id"), idRecarga}});
    if (rows.empty())
        return std::nullopt;
    const QDateTime fecha = dbToDateTime(rowValue(rows.front(), QStringLiteral("FechaValidado")));
    if (!fecha.isValid())
        return std::nullopt;
    ValidacionAnterior v;
    v.idValidador = rowValue(rows.front(), QStringLiteral("IdValidador")).toInt();
    v.validador = rowValue(rows.front(), QStringLiteral("Nombre")).toString();
    v.fecha = fecha;
    return v;
}

// Runs its checks first and its writes after them, all between the opening of the transaction and
// the commit. Each refusal returns before the commit, so nothing of it stays. Only a refusal
// caused by a change elsewhere sets cambiada; the caller tells that case from a plain failure by
// this flag, since both return false.
bool EscribirValidacion(TDM& dm, const TUsuario& usuario, const ValidationWrite& w, QString* error, bool* cambiada)
{
    QSqlDatabase db = dm.mainDb();
    try {
        // The earlier validation the access log names is the one this write
        // replaces: read in its transaction, not before another validator's.
        Transaction t(db);
        const QVariant idPaciente = dm.fgleerdato(
            QStringLiteral("SELECT idPaciente FROM Recarga WHERE idRecarga = :id"),
            {{QStringLiteral("id"), w.idRecarga}});
        // A load stored without a patient ends here with the same message as one that does not
        // exist, because the access-log rows below need the patient's id.
        if (idPaciente.isNull()) {
            if (error)
                *error = Lng(QStringLiteral("WRN_RECARGA_NO_ENCONTRADA"),
                             QStringLiteral("NO SE HA ENCONTRADO LA ROSSETA SOLICITADA"));
            return false;
        }
        // Nor is anything written for a patient deleted elsewhere meanwhile
        // (a pseudonymised one keeps its loads, without a person).
        if (PacienteEliminado(db, idPaciente.toInt())) {
            if (error)
                *error = TextoPacienteEliminado(idPaciente.toInt());
            return false;
        }
        // The validation binds to what the pharmacist saw: a load another
        // workstation modified, validated or delivered since is not it.
        if (!LoadStillAsShown(db, w.mostrada)) {
            if (error)
                *error = LoadChangedElsewhereText();
            if (cambiada)
                *cambiada = true;
            return false;
        }
        // Must be read before the update of Recarga below, which overwrites the very IdValidador
        // and FechaValidado that the log row has to name.
        const std::optional<ValidacionAnterior> anterior = LeerValidacionAnterior(dm, w.idRecarga);
        const QString refPaciente = QString::number(idPaciente.toInt());
        paso(w.antesDePaso, "recarga");
        // The memos go before the validator and date, so a memo saved elsewhere refuses the whole
        // validation. A caller without memo fields leaves comentarios unset and this step is
        // skipped.
        if (w.comentarios) {
            // The memos are the screen's copy: one the pharmacist did not
            // touch is not written over another workstation's save.
            RowEdit memos;
            memos.table = QStringLiteral("Recarga");
            memos.where = QStringLiteral("idRecarga = :idw");
            memos.keys = {{QStringLiteral("idw"), w.idRecarga}};
            // The values read and the values now are both handed over, so that the edit can tell a
            // memo changed here from one changed in the database.
            memos.read = {{QStringLiteral("Coment"), w.comentarios->comentLeido},
                          {QStringLiteral("Comentp"), w.comentarios->comentPLeido}};
            memos.edited = {{QStringLiteral("Coment"), w.comentarios->coment},
                            {QStringLiteral("Comentp"), w.comentarios->comentP}};
            if (saveRowEdit(db, memos).refused()) {
                if (error)
                    *error = LoadChangedElsewhereText();
                if (cambiada)
                    *cambiada = true;
                return false;
            }
        }
        // The time is the one already sealed in the signed record. Taking the clock again here
        // would store a date that the signature does not bind.
        const QVariantMap valores{{QStringLiteral("IdValidador"), usuario.id},
                                  {QStringLiteral("FechaValidado"), w.fecha}};
        updateRows(db, DatabaseKind::Main, QStringLiteral("Recarga"), valores, QStringLiteral("idRecarga = :idw"),
                   {{QStringLiteral("idw"), w.idRecarga}});
        paso(w.antesDePaso, "firma");
        // The update names only FirmaValidacion, so the other signatures kept in the same row are
        // left as they are.
        const int filas = updateRows(db, DatabaseKind::Main, QStringLiteral("RecargaFirmas"),
                                     {{QStringLiteral("FirmaValidacion"), w.firma}}, QStringLiteral("IDRecarga = :idw"),
                                     {{QStringLiteral("idw"), w.idRecarga}});
        // No row was updated, so the load has no signatures row yet and one is added holding just
        // this signature.
        if (filas == 0)
            insertRow(db, DatabaseKind::Main, QStringLiteral("RecargaFirmas"),
                      {{QStringLiteral("IDRecarga"), w.idRecarga}, {QStringLiteral("FirmaValidacion"), w.firma}});
        paso(w.antesDePaso, "lopd");
        TLOPD lopd(0);
        // The earlier validation is logged before the new one, so the log reads in the order of
        // events. Its signature has just been replaced, and this row keeps the name and date.
        if (anterior)
            lopd.Registrar_lopd(
                usuario.Usuario,
                Lng(QStringLiteral("CAPTION_LOPD_VAL_CARGA_ANTERIOR"), QStringLiteral("VALIDACION ANTERIOR"))
                    + QStringLiteral(": ") + anterior->validador + QLatin1Char(' ') + textoFecha(anterior->fecha),
                eAceptado, eEdit, refPaciente);
        lopd.Registrar_lopd(usuario.Usuario,
                            Lng(QStringLiteral("CAPTION_LOPD_VAL_CARGA"), QStringLiteral("VALIDACION CARGA")),
                            eAceptado, eEdit, refPaciente);
        // Up to here a failure at any step leaves the load as it was, which is why the log rows
        // are written before the commit and not after it.
        t.commit();
        return true;
    } catch (const std::exception& e) {
        // The database's own message goes to the log and to the caller, which puts its own caption
        // before it. cambiada stays untouched, so this is reported as a failure and not as a
        // change elsewhere.
        LogWrite(QStringLiteral(": VAL: ERROR ") + QString::fromUtf8(e.what()));
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
}

// Order matters here: rights, then the load against its snapshot, then the patient, and only then
// the signature, so that nobody signs something already known to be refused. The time is taken
// once and used for both the signed record and the stored date. The user is told of each refusal
// here, so callers need only act on the outcome.
ValidationOutcome FirmarYEscribirValidacion(TDM& dm, const ValidationData& datos, const ValidationSettings& s,
                                            const ValidationHooks& hooks, std::optional<ValidationComments> comentarios)
{
    // Dereferenced further down without another check: MotivoNoAutorizado returns a text for a
    // null user, and the function has then already returned.
    const TUsuario* usuario = dm.Usuario();
    const QString motivo = MotivoNoAutorizado(usuario);
    if (!motivo.isEmpty()) {
        if (hooks.aviso)
            hooks.aviso(motivo);
        return ValidationOutcome::Refused;
    }
    // Nobody is asked to sign lines other than those shown; the write checks
    // again, for a change that lands while the signature is made.
    if (!LoadStillAsShown(dm.mainDb(), datos.mostrada)) {
        if (hooks.aviso)
            hooks.aviso(LoadChangedElsewhereText());
        return ValidationOutcome::ChangedElsewhere;
    }
    if (PacienteEliminado(dm.mainDb(), datos.idPaciente())) {
        if (hooks.error)
            hooks.error(TextoPacienteEliminado(datos.idPaciente()));
        return ValidationOutcome::Failed;
    }
    // Stored dates keep whole seconds: the signed time is the stored one.
    QDateTime fecha = QDateTime::currentDateTime();
    // Drops the milliseconds: 10:15:30.750 becomes 10:15:30.000. Otherwise a record rebuilt from
    // the stored date could differ from the one signed.
    fecha.setTime(QTime(fecha.time().hour(), fecha.time().minute(), fecha.time().second()));
    QString firma;
    if (hooks.firma) {
        // A validation is a new signature of the user validating now, over
        // the record as it is now: an earlier validation's signature is
        // neither offered nor kept (it stays in the access log).
        const QString registro = signedRecordText(
            RegistroValidacion(dm, datos.idRecarga, datos.idPaciente(), fecha, usuario->id));
        // The empty first argument stands for the earlier signature, which is not passed on.
        firma = hooks.firma->PedirFirma(QString(), registro, usuario->Nombre, FirmaTipoValidacion);
    }
    // With the setting at 1, an unset signature hook ends here too, since firma is then still
    // empty. With another value an empty signature goes on to the write and replaces the one
    // stored.
    if (s.firmaValidacion == 1 && firma.trimmed().isEmpty()) {
        if (hooks.error)
            hooks.error(Lng(QStringLiteral("ERR_FIRMA_OBLIGATORIA"),
                            QStringLiteral("LA FIRMA ES OBLIGATORIA: NO SE HA VALIDADO LA CARGA")));
        return ValidationOutcome::SignatureMissing;
    }
    ValidationWrite w;
    w.idRecarga = datos.idRecarga;
    w.fecha = fecha;
    w.firma = firma;
    w.comentarios = std::move(comentarios);
    w.antesDePaso = hooks.antesDePaso;
    // The snapshot goes along so that the write can repeat the comparison inside its transaction;
    // the check above cannot cover the time the user takes to sign.
    w.mostrada = datos.mostrada;
    QString error;
    bool cambiada = false;
    if (!EscribirValidacion(dm, *usuario, w, &error, &cambiada)) {
        // A change elsewhere is a warning with the write's own text, and the caller may start
        // over. Other failures are errors and end the attempt.
        if (cambiada) {
            if (hooks.aviso)
                hooks.aviso(error);
            return ValidationOutcome::ChangedElsewhere;
        }
        if (hooks.error)
            hooks.error(Lng(QStringLiteral("ERR_VALIDACION_NO_GUARDADA"),
                            QStringLiteral("NO SE HA PODIDO GUARDAR LA VALIDACION"))
                        + QStringLiteral(": ") + error);
        return ValidationOutcome::Failed;
    }
    LogWrite(QStringLiteral(": VAL: Carga validada ") + QString::number(datos.idRecarga));
    return ValidationOutcome::Validated;
}

// Works in rounds: dialog, question about an earlier validation, signature and write. A round that
// ends in ChangedElsewhere reloads the data and begins again with the dialog; other outcomes end
// the launch.
ValidationOutcome LanzarValidacionCarga(TDM& dm, int idRecarga, bool mostrar, bool autoCerrar,
                                        const ValidationHooks& hooks, int idPacienteEsperado,
                                        const ValidationSettings& s)
{
    Q_UNUSED(mostrar);
    const QString motivo = MotivoNoAutorizado(dm.Usuario());
    if (!motivo.isEmpty()) {
        if (hooks.aviso)
            hooks.aviso(motivo);
        return ValidationOutcome::Refused;
    }
    ValidationData datos;
    // The load as it stands, and of the patient expected: read at the start
    // and again whenever another workstation changed it meanwhile.
    const auto leer = [&]() -> std::optional<ValidationOutcome> {
        // Refills the datos of the enclosing function, including the snapshot to compare with.
        // Repeating a round without this call would meet the same mismatch again.
        if (!PrepararDatosValidacion(dm, idRecarga, datos)) {
            if (hooks.aviso)
                hooks.aviso(Lng(QStringLiteral("WRN_RECARGA_NO_ENCONTRADA"),
                                QStringLiteral("NO SE HA ENCONTRADO LA ROSSETA SOLICITADA")));
            return ValidationOutcome::NotFound;
        }
        // An expected patient of 0 turns this check off. It is repeated on each reload, because
        // the load could have been changed in between.
        if (idPacienteEsperado != 0 && datos.idPaciente() != idPacienteEsperado) {
            if (hooks.error)
                hooks.error(Lng(QStringLiteral("ERR_PACIENTE_CARGA_INCORRECTO"),
                                QStringLiteral("EL PACINTE DE LA CARGA NO ES EL PACIENTE SELECCIONADO")));
            return ValidationOutcome::WrongPatient;
        }
        return std::nullopt;
    };
    if (const auto fallo = leer())
        return *fallo;
    LogWrite(QStringLiteral(": VAL: Lanzo la validacion de Cargas (1)"));
    for (;;) {
        // An unset dialog hook counts as a cancel: nothing is validated that nobody has looked at.
        if (!hooks.dialogo || !hooks.dialogo(datos, autoCerrar))
            return ValidationOutcome::Cancelled;
        // Read after the dialog closes and anew in each round, so the question also names a
        // validation stored while the dialog was open.
        if (const std::optional<ValidacionAnterior> anterior = LeerValidacionAnterior(dm, idRecarga)) {
            const QString pregunta = Lng(QStringLiteral("QST_CARGA_YA_VALIDADA"),
                                         QStringLiteral("ESTA CARGA YA FUE VALIDADA POR %1 EL %2. ¿VALIDAR DE NUEVO?"))
                                         .arg(anterior->validador.isEmpty() ? QString::number(anterior->idValidador)
                                                                            : anterior->validador,
                                              textoFecha(anterior->fecha));
            // An unset confirmar hook counts as no, so an earlier validation is not overwritten
            // without an answer.
            if (!hooks.confirmar || !hooks.confirmar(pregunta))
                return ValidationOutcome::Cancelled;
        }
        // No memos are passed, so a validation launched this way leaves Coment and Comentp alone.
        const ValidationOutcome r = FirmarYEscribirValidacion(dm, datos, s, hooks);
        if (r != ValidationOutcome::ChangedElsewhere)
            return r;
        // Shown again as it now stands; the pharmacist decides anew.
        if (const auto fallo = leer())
            return *fallo;
    }
}

} // namespace qorv
