/*
 * Reads the header of a load and saves edits to it without overwriting what another workstation
 * wrote. LeerCabecera takes the snapshot the screen works on; GuardarCabecera gets it back in
 * HeaderEdits::leida, reads the row again through the same function inside its transaction and
 * compares the two before writing. The access log serves twice: its highest id, kept in the
 * snapshot, lets a conflict name who wrote since, and a changed delivery date or number adds
 * entries to it. GuardarComentarioCarga saves the comment alone, and CargaParaValidar picks the
 * load to open.
 */
#include "validation/ValidationHeader.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/Lopd.h"
#include "data/PatientRemoved.h"
#include "data/Records.h"

namespace qorv {

namespace {

// A whole number, or nullopt.
std::optional<int> entero(const QString& texto)
{
    bool ok = false;
    // The whole trimmed text has to convert: " 07" gives 7, while "7a", an empty text or a number
    // too large for int leaves ok false.
    const int n = texto.trimmed().toInt(&ok);
    if (!ok || texto.trimmed().isEmpty())
        return std::nullopt;
    return n;
}

QString fechaTexto(const QDate& d)
{
    // A null date becomes empty text, so the access log entry shows a blank on the side of the
    // arrow that has no delivery date.
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

QString txt(const QVariantMap& row, const char* campo)
{
    return rowValue(row, QLatin1String(campo)).toString();
}

// True when a field the screen shows and may write was changed since `leida`.
bool CabeceraCambiada(const ValidationHeader& leida, const ValidationHeader& ahora)
{
    // ultimoAcceso is not compared: activity on other patients raises it too, and would make an
    // untouched load look changed.
    return leida.coment != ahora.coment || leida.comentP != ahora.comentP || leida.fechaEntrega != ahora.fechaEntrega
        || leida.numeroBlister != ahora.numeroBlister || leida.refRecarga != ahora.refRecarga
        || leida.fechaValidado != ahora.fechaValidado || leida.fechaRetornado != ahora.fechaRetornado;
}

// Who last wrote data of the load's patient since the header was read, as
// the access log tells it: "user (workstation)".
QString QuienCambioCarga(TDM& dm, const ValidationHeader& leida)
{
    // Starts after the log id kept in the snapshot and takes the newest entry that is not a
    // consultation. With ultimoAcceso 500, an edit at 501 and a consultation at 502, the user of
    // 501 is named. The patient is bound as text, the form in which GuardarCabecera hands it to
    // the log.
    const std::vector<QVariantMap> rows = dm.rows(
        QStringLiteral("SELECT Username, Maquina FROM LOPD_Auditoria WHERE IdAudit > :a AND refPaciente = :p "
                       "AND Operacion <> :c ORDER BY IdAudit DESC LIMIT 1"),
        {{QStringLiteral("a"), leida.ultimoAcceso},
         {QStringLiteral("p"), QString::number(leida.idPaciente)},
         {QStringLiteral("c"), OperacionTexto(eConsulta)}});
    // A change can leave no entry, as when GuardarCabecera saves only comments; the message then
    // says just that it was another workstation.
    if (rows.empty())
        return Lng(QStringLiteral("STR_OTRO_PUESTO"), QStringLiteral("OTRO PUESTO"));
    const QString usuario = txt(rows.front(), "Username");
    return (usuario.isEmpty() ? Lng(QStringLiteral("STR_SIN_USUARIO"), QStringLiteral("SIN USUARIO")) : usuario)
        + QStringLiteral(" (") + txt(rows.front(), "Maquina") + QLatin1Char(')');
}

} // namespace

// Apart from format 0, the parts are cut at fixed positions, so leading zeros matter. In format 1
// "0724" gives bano 24 and bncorreAno 7, whereas "724" gives bano 4 and bncorreAno 72. Characters
// beyond the last position are ignored.
std::optional<BlisterNumberParts> DividirNumeroBlister(int formato, bool provincia19, const QString& texto)
{
    if (provincia19)
        formato = 1;
    BlisterNumberParts p;
    // The parts are converted in the order the design checked them: year,
    // yearly sequence, pharmacy sequence, load number.
    switch (formato) {
    case 0: {
        p.refRecarga = entero(texto);
        if (!p.refRecarga)
            return std::nullopt;
        break;
    }
    case 1:
    case 4: {
        // Taking characters past the end yields an empty text, which entero refuses, so a number
        // of two characters or fewer fails here.
        p.bano = entero(texto.mid(2, 2));
        if (!p.bano)
            return std::nullopt;
        p.bncorreAno = entero(texto.mid(0, 2));
        if (!p.bncorreAno)
            return std::nullopt;
        break;
    }
    case 2:
    case 5: {
        // "000724" gives bano 24 and bncorreAnoFarma 7; four blanks followed by "24" give bano 24
        // and leave bncorreAnoFarma unset.
        p.bano = entero(texto.mid(4, 2));
        if (!p.bano)
            return std::nullopt;
        // An empty pharmacy sequence leaves the stored one.
        const QString farma = texto.mid(0, 4);
        if (!farma.trimmed().isEmpty()) {
            p.bncorreAnoFarma = entero(farma);
            if (!p.bncorreAnoFarma)
                return std::nullopt;
        }
        break;
    }
    case 3: {
        // "045/24" gives 45; what follows the third character is not looked at.
        p.refRecarga = entero(texto.mid(0, 3));
        if (!p.refRecarga)
            return std::nullopt;
        break;
    }
    default:
        // Returns a value with every part unset, which the caller can tell from nullopt: there is
        // nothing to renumber, but the number is not wrong.
        break;
    }
    return p;
}

std::optional<ValidationHeader> LeerCabecera(TDM& dm, int idRecarga)
{
    // Left joins keep the load in the result even when its patient, preparer or validator has no
    // row. Usuario is joined twice, once for each role, and the aliases keep the three Nombre
    // columns apart.
    const std::vector<QVariantMap> rows = dm.rows(
        QStringLiteral("SELECT ") + tableColumns(dm.mainDb(), QStringLiteral("Recarga"), QStringLiteral("r"))
            + QStringLiteral(", p.Nombre AS PacNombre, p.refPaciente AS PacRef, up.Nombre AS PrepNombre, "
                             "uv.Nombre AS ValNombre FROM Recarga r "
                             "LEFT JOIN Paciente p ON p.idPaciente = r.idPaciente "
                             "LEFT JOIN Usuario up ON up.idUsuario = r.idUsuario "
                             "LEFT JOIN Usuario uv ON uv.idUsuario = r.IdValidador "
                             "WHERE r.idRecarga = :id"),
        {{QStringLiteral("id"), idRecarga}});
    if (rows.empty())
        return std::nullopt;
    const QVariantMap& r = rows.front();
    ValidationHeader h;
    h.idRecarga = idRecarga;
    h.idPaciente = rowValue(r, QStringLiteral("idPaciente")).toInt();
    h.paciente = txt(r, "PacNombre");
    h.refPaciente = txt(r, "PacRef");
    h.refRecarga = txt(r, "refRecarga");
    h.numeroBlister = txt(r, "BFRefRecarga");
    h.notas = txt(r, "Notas");
    h.fechaInicio = dbToDate(rowValue(r, QStringLiteral("FechaInicio")));
    h.fechaFin = dbToDate(rowValue(r, QStringLiteral("FechaFin")));
    h.fechaRealizado = dbToDateTime(rowValue(r, QStringLiteral("FechaRealizado")));
    h.fechaValidado = dbToDateTime(rowValue(r, QStringLiteral("FechaValidado")));
    h.fechaEntrega = dbToDate(rowValue(r, QStringLiteral("FechaEntrega")));
    h.fechaRetornado = dbToDate(rowValue(r, QStringLiteral("FechaRetornado")));
    h.preparador = txt(r, "PrepNombre");
    h.validador = rowValue(r, QStringLiteral("IdValidador")).isNull() ? QString() : txt(r, "ValNombre");
    h.temperatura = txt(r, "Temperatura") + QStringLiteral(" ºC");
    h.humedad = txt(r, "Humedad") + QStringLiteral(" %");
    h.coment = txt(r, "Coment");
    h.comentP = txt(r, "Comentp");
    h.manipulado = rowValue(r, QStringLiteral("ImChange")).toInt() != 0;
    h.dispositivo = rowValue(r, QStringLiteral("idTipoBlister")).toInt() == 1;
    // Ascending order is needed because fgleerdato hands back the last row, here the newest load.
    // Of two loads with the same start date the higher id counts as the latest.
    const QVariant ultima = dm.fgleerdato(
        QStringLiteral("SELECT idRecarga FROM Recarga WHERE idPaciente = :p ORDER BY FechaInicio ASC, idRecarga ASC"),
        {{QStringLiteral("p"), h.idPaciente}});
    h.ultimaCarga = ultima.toInt() == idRecarga;
    // Marks the point in the log from which QuienCambioCarga searches; an empty log gives 0, so
    // that any later entry lies above it.
    h.ultimoAcceso = dm.fgleerdato(QStringLiteral("SELECT COALESCE(MAX(IdAudit), 0) FROM LOPD_Auditoria")).toInt();
    return h;
}

// Checks run from the load itself to the edits: existence, conflict, whether anything changed,
// patient, permission, number format. Each refusal returns before the first update and without
// reaching the commit. A caller that passes no mensaje gets the outcome alone.
HeaderSaveOutcome GuardarCabecera(TDM& dm, const TUsuario* usuario, int idRecarga, const HeaderEdits& e,
                                  const ValidationSettings& s, QString* mensaje,
                                  const std::function<void(const QString&)>& antesDePaso)
{
    auto decir = [&](const QString& m) {
        if (mensaje)
            *mensaje = m;
    };
    QSqlDatabase db = dm.mainDb();
    try {
        // Read and written in one transaction: what is compared is what is
        // overwritten.
        Transaction t(db);
        const std::optional<ValidationHeader> h = LeerCabecera(dm, idRecarga);
        if (!h) {
            decir(Lng(QStringLiteral("WRN_RECARGA_NO_ENCONTRADA"),
                      QStringLiteral("NO SE HA ENCONTRADO LA ROSSETA SOLICITADA")));
            return HeaderSaveOutcome::NotFound;
        }
        // Without leida there is no conflict check, and the edits are simply measured against the
        // stored row.
        if (e.leida && CabeceraCambiada(*e.leida, *h)) {
            decir(Lng(QStringLiteral("ERR_CARGA_MODIFICADA_OTRO"),
                      QStringLiteral("LA CARGA HA SIDO MODIFICADA POR %1 DESDE QUE SE ABRIO: NO SE HA GUARDADO NADA"))
                      .arg(QuienCambioCarga(dm, *e.leida)));
            return HeaderSaveOutcome::ChangedElsewhere;
        }
        // No delivery date in the edits becomes a null QDate, which equals the null date of an
        // undelivered load and so does not count as a change.
        const QDate nuevaEntrega = e.fechaEntrega.value_or(QDate());
        const bool cambiaComent = e.coment != h->coment;
        const bool cambiaComentP = e.comentP != h->comentP;
        const bool cambiaEntrega = nuevaEntrega != h->fechaEntrega;
        const bool cambiaNumero = e.numeroBlister != h->numeroBlister;
        // Comes before the permission check, so a user who may not validate can still close an
        // unchanged screen with Saved. No update is run and nothing is logged.
        if (!cambiaComent && !cambiaComentP && !cambiaEntrega && !cambiaNumero)
            return HeaderSaveOutcome::Saved;
        // Nothing is written for a patient deleted elsewhere meanwhile.
        if (PacienteEliminado(db, h->idPaciente)) {
            decir(TextoPacienteEliminado(h->idPaciente));
            return HeaderSaveOutcome::NotFound;
        }
        if (cambiaEntrega || cambiaNumero) {
            // An empty reason means the user may go on. Edits of the comments alone never get
            // here.
            const QString motivo = MotivoNoAutorizado(usuario);
            if (!motivo.isEmpty()) {
                decir(motivo);
                return HeaderSaveOutcome::Refused;
            }
        }
        // The numbering fields follow an edited number only on the patient's
        // latest load, numbered by a format with parts: an older load's number
        // is its own and renumbers nothing.
        std::optional<BlisterNumberParts> partes;
        // A load that had no number yet receives the typed one as it is, without being split.
        // Splitting before the first update lets a badly formed number stop the whole save,
        // comments included.
        if (cambiaNumero && !h->numeroBlister.isEmpty() && s.inBlisterFormat != 6 && h->ultimaCarga) {
            partes = DividirNumeroBlister(s.inBlisterFormat, s.provincia19, e.numeroBlister);
            if (!partes) {
                decir(Lng(QStringLiteral("ERR_FECHA_FORMATO"), QStringLiteral("EL FORMATO ES INCORRECTO")));
                return HeaderSaveOutcome::BadNumber;
            }
        }
        // The callback runs inside the try block, so a standard exception thrown from it ends the
        // save as Failed before the commit.
        if (antesDePaso)
            antesDePaso(QStringLiteral("recarga"));
        // Only what this screen changed: nothing else is overwritten.
        QVariantMap valores;
        if (cambiaComent)
            valores.insert(QStringLiteral("Coment"), e.coment);
        if (cambiaComentP)
            valores.insert(QStringLiteral("Comentp"), e.comentP);
        // Removing the date passes an empty QVariant, so the column is still part of the update
        // instead of keeping its old value.
        if (cambiaEntrega)
            valores.insert(QStringLiteral("FechaEntrega"), e.fechaEntrega ? QVariant(*e.fechaEntrega) : QVariant());
        if (cambiaNumero)
            valores.insert(QStringLiteral("BFRefRecarga"), e.numeroBlister);
        // Only the parts the format supplied are added. "0824" in format 1 sets Bano to 24 and
        // BNCorreAno to 8 and leaves the other two fields alone.
        if (partes) {
            if (partes->bano)
                valores.insert(QStringLiteral("Bano"), *partes->bano);
            if (partes->bncorreAno)
                valores.insert(QStringLiteral("BNCorreAno"), *partes->bncorreAno);
            if (partes->bncorreAnoFarma)
                valores.insert(QStringLiteral("BNcorreAnoFarma"), *partes->bncorreAnoFarma);
            if (partes->refRecarga)
                valores.insert(QStringLiteral("refRecarga"), *partes->refRecarga);
        }
        updateRows(db, DatabaseKind::Main, QStringLiteral("Recarga"), valores, QStringLiteral("idRecarga = :idw"),
                   {{QStringLiteral("idw"), idRecarga}});
        // Applies to formats 0 and 3, the ones that yield a load number; it keeps the patient's
        // last number in step with the load just renumbered.
        if (partes && partes->refRecarga)
            updateRows(db, DatabaseKind::Main, QStringLiteral("Paciente"),
                       {{QStringLiteral("NumeroUltimaCargaRealizada"), *partes->refRecarga}},
                       QStringLiteral("idPaciente = :idw"), {{QStringLiteral("idw"), h->idPaciente}});
        if (antesDePaso)
            antesDePaso(QStringLiteral("lopd"));
        TLOPD lopd(0);
        const QString ref = QString::number(h->idPaciente);
        const QString quien = usuario ? usuario->Usuario : QString();
        // Date and number get separate entries, each with the old and the new value, for instance
        // "0724 -> 0824". h still holds the values from before the update, which is why the old
        // ones can be taken from it here.
        if (cambiaEntrega)
            lopd.Registrar_lopd(
                quien,
                Lng(QStringLiteral("CAPTION_LOPD_FECHA_ENTREGA"), QStringLiteral("MODIFICACION FECHA ENTREGA"))
                    + QStringLiteral(": ") + fechaTexto(h->fechaEntrega) + QStringLiteral(" -> ")
                    + fechaTexto(nuevaEntrega),
                eAceptado, eEdit, ref);
        if (cambiaNumero)
            lopd.Registrar_lopd(
                quien,
                Lng(QStringLiteral("CAPTION_LOPD_NUMERO_BLISTER"), QStringLiteral("MODIFICACION NUMERO BLISTER"))
                    + QStringLiteral(": ") + h->numeroBlister + QStringLiteral(" -> ") + e.numeroBlister,
                eAceptado, eEdit, ref);
        t.commit();
    } catch (const std::exception& ex) {
        // The same text goes to the log and to the caller's message.
        LogWrite(QStringLiteral(": VAL: ERROR ") + QString::fromUtf8(ex.what()));
        decir(QString::fromUtf8(ex.what()));
        return HeaderSaveOutcome::Failed;
    }
    return HeaderSaveOutcome::Saved;
}

RowEditOutcome GuardarComentarioCarga(TDM& dm, int idRecarga, const QString& leido, const QString& editado)
{
    RowEdit e;
    e.table = QStringLiteral("Recarga");
    e.where = QStringLiteral("idRecarga = :idw");
    e.keys = {{QStringLiteral("idw"), idRecarga}};
    // The text the screen read is passed beside the edited one, as the basis for telling an edit
    // of this user from a change made elsewhere.
    e.read = {{QStringLiteral("Coment"), leido}};
    e.edited = {{QStringLiteral("Coment"), editado}};
    return saveRowEdit(dm.mainDb(), e).outcome;
}

int CargaParaValidar(TDM& dm, int idPaciente)
{
    // fgleerdato reads the last row: the newest by start date, then by id.
    const QString base = QStringLiteral(
        "SELECT idRecarga FROM Recarga WHERE idPaciente = :p AND (Estado IS NULL OR Estado <> 9) ");
    const QString orden = QStringLiteral(" ORDER BY FechaInicio ASC, idRecarga ASC");
    // Estado is tested for NULL in the shared condition because NULL <> 9 is not true in SQL and
    // would drop those loads. With load 41 validated and 42 and 43 pending, this query finds 43.
    QVariant id = dm.fgleerdato(base + QStringLiteral("AND FechaValidado IS NULL") + orden,
                                {{QStringLiteral("p"), idPaciente}});
    // Reached when no pending load is left: the search is repeated without the validation
    // condition. If that finds nothing either, the null value converts to 0.
    if (id.isNull())
        id = dm.fgleerdato(base + orden, {{QStringLiteral("p"), idPaciente}});
    return id.toInt();
}

} // namespace qorv
