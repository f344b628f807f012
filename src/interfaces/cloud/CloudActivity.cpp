/*
 * Sends waiting rows of LOPD_Auditoria to the cloud in batches, and asks the cloud to invite a
 * patient's phone or list the numbers that follow the patient. A batch is read, posted as JSON and
 * then marked from the reply, or from the body itself when the reply is empty. The Sincronizado
 * column is the only progress kept: it tells which rows are done and where the next batch starts.
 * The routines that call the service first check the base address and give up without a request
 * when it is empty.
 */
#include "interfaces/cloud/CloudActivity.h"

#include "base/Log.h"
#include "base/db/Database.h"
#include "interfaces/cloud/CloudClient.h"
#include "interfaces/cloud/CloudJson.h"
#include "interfaces/cloud/CloudSettings.h"
#include "settings/Settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace qorv {

using cloudjson::Json;
using cloudjson::u8;

namespace {

// Used both as the LIMIT of the query and as the size that SyncLogActividad takes for a full
// batch, so the two must stay the same number.
constexpr int kLote = 50;

QSqlDatabase db()
{
    return threadDatabase(DatabaseKind::Main);
}

QString texto(const QVariant& v)
{
    // Null columns go out as empty text, so each element of the list carries the same keys.
    return v.isNull() ? QString() : v.toString();
}

} // namespace

QString fechaNubeUtc(const QDateTime& local)
{
    // The text is converted first and the "Z" added by hand: 14:30 in a zone two hours ahead of
    // UTC becomes 12:30:00Z. Milliseconds are dropped.
    return local.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z';
}

// With 120 as the highest marked IdAudit, the batch takes unmarked rows from 121 up. When no row
// is marked the start falls back to 0.
LoteAuditoria SyncLogActividadLote()
{
    LoteAuditoria r;
    const QString base = UrlBaseNube();
    if (base.isEmpty())
        return r;
    const QDateTime momento = QDateTime::currentDateTime();
    // In IdAudit order: the last row of a batch is the watermark the next
    // batch starts after.
    QSqlQuery q = runQuery(
        db(),
        QStringLiteral("SELECT IdAudit, FAudit, Username, UserOS, Maquina, Accion, Resultado, Operacion, refPaciente "
                       "FROM LOPD_Auditoria WHERE COALESCE(Sincronizado, 0) = 0 AND FAudit > :desde "
                       "AND IdAudit > COALESCE((SELECT MAX(IdAudit) FROM LOPD_Auditoria "
                       "WHERE COALESCE(Sincronizado, 0) <> 0), 0) "
                       "ORDER BY IdAudit LIMIT %1")
            .arg(kLote),
        {{QStringLiteral("desde"), QDateTime(QDate(2022, 1, 1), QTime(0, 0))}});
    Json lista = Json::array();
    // Kept beside the JSON so that the marking can be limited to the rows really sent.
    QList<qint64> ids;
    while (q.next()) {
        Json o = Json::object();
        ids << q.value(0).toLongLong();
        // The id travels as text; MarcarAuditoriaEnviada therefore has to read it back from a
        // string as well as from a number.
        o["idAudit"] = u8(q.value(0).toString());
        o["timestamp"] = u8(fechaNubeUtc(dbToDateTime(q.value(1))));
        o["username"] = u8(texto(q.value(2)));
        o["userOS"] = u8(texto(q.value(3)));
        o["maquina"] = u8(texto(q.value(4)));
        o["accion"] = u8(texto(q.value(5)));
        o["resultado"] = u8(texto(q.value(6)));
        o["operacion"] = u8(texto(q.value(7)));
        o["refPaciente"] = u8(texto(q.value(8)));
        lista.push_back(o);
    }
    // Ends the read before the network call, so no open cursor is held while waiting or when the
    // same table is updated.
    q.finish();
    r.filas = int(ids.size());
    if (ids.isEmpty())
        return r;
    Json body = Json::object();
    body["qorvId"] = u8(identidadNube().oNIF);
    body["version"] = u8(VersionPrograma());
    body["timestamp"] = u8(fechaNubeUtc(momento));
    body["activityList"] = lista;
    // Hides the helper texto from here on. The body is kept because it may be needed again for the
    // marking.
    const QString texto = cloudjson::dump(body);
    const QString reply = PostJSON(texto, base + QStringLiteral("log/activity"), true);
    // An empty reply is taken as acceptance of the whole batch, so the body sent serves as the
    // list. A reply with content marks only the ids it names. Any other kind marks nothing, and
    // the rows stay waiting for a later batch.
    const CloudReplyKind clase = claseRespuesta(reply);
    if (clase == CloudReplyKind::Empty)
        r.enviado = MarcarAuditoriaEnviada(texto, ids);
    else if (clase == CloudReplyKind::Reply)
        r.enviado = MarcarAuditoriaEnviada(reply, ids);
    if (r.enviado)
        MensajeDepuracion(QStringLiteral("Auditoría sincronizada correctamente"));
    else
        MensajeDepuracion(QStringLiteral("Ha habido un error al sincronizar la auditoría"));
    return r;
}

bool SyncLogActividad()
{
    const LoteAuditoria r = SyncLogActividadLote();
    // 50 rows sent give true, 49 give false. A failed batch also gives false, so a caller that
    // repeats while this is true stops on an error.
    return r.enviado && r.filas == kLote;
}

bool MarcarAuditoriaEnviada(const QString& json, const QList<qint64>& lote)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    const QJsonValue lista = doc.object().value(QStringLiteral("activityList"));
    if (!doc.isObject() || !lista.isArray()) {
        LogWrite(QStringLiteral(": NUBE: POST log/activity: the reply holds no \"activityList\"; nothing marked"));
        return false;
    }
    const QSet<qint64> enLote(lote.begin(), lote.end());
    QList<qint64> marcar;
    // The list is checked to its end before the transaction opens, so one bad element leaves every
    // row unmarked.
    for (const QJsonValue& v : lista.toArray()) {
        const QJsonValue id = v.toObject().value(QStringLiteral("idAudit"));
        bool ok = id.isDouble();
        qint64 n = id.isDouble() ? id.toInteger() : 0;
        // Accepts 123, "123" and a text that itself contains quotation marks. Text that is not a
        // whole number clears ok and ends the call.
        if (id.isString())
            n = id.toString().remove(u'"').trimmed().toLongLong(&ok);
        if (!ok) {
            LogWrite(QStringLiteral(": NUBE: POST log/activity: an element without \"idAudit\"; nothing marked"));
            return false;
        }
        // An id outside the batch is skipped without failing the call.
        if (enLote.isEmpty() || enLote.contains(n))
            marcar << n;
    }
    // The marks must land together, because the next batch starts after the highest marked id.
    Transaction t(db());
    for (qint64 n : std::as_const(marcar))
        MarcarAuditoria(QString::number(n));
    t.commit();
    return true;
}

void MarcarAuditoria(const QString& idAudit)
{
    const QString id = QString(idAudit).remove(u'"').trimmed();
    updateRows(db(), DatabaseKind::Main, QStringLiteral("LOPD_Auditoria"), {{QStringLiteral("Sincronizado"), true}},
               QStringLiteral("IdAudit = :w_id"), {{QStringLiteral("w_id"), id.toLongLong()}});
}

int InvitarUsuarioWeb(int idPaciente, const QString& telefono)
{
    const QString base = UrlBaseNube();
    if (base.isEmpty())
        return 2;
    // Takes the latest load by FechaInicio that has an idWEBRecarga. Newer loads without one are
    // passed over, so they do not hide an older load that can be used.
    const QVariant token = readValue(db(),
                                     QStringLiteral("SELECT idWEBRecarga FROM Recarga WHERE idPaciente = :p "
                                                    "AND COALESCE(idWEBRecarga, '') <> '' "
                                                    "ORDER BY FechaInicio DESC LIMIT 1"),
                                     {{QStringLiteral("p"), idPaciente}});
    if (token.isNull())
        return 0;
    Json body = Json::object();
    body["phoneNumber"] = u8(telefono);
    body["blisterToken"] = u8(token.toString());
    const QString reply = PostJSON(cloudjson::dump(body), base + QStringLiteral("user/invite"), true);
    // Anything but a failure counts as sent, an empty reply included.
    return claseRespuesta(reply) == CloudReplyKind::Failure ? 2 : 1;
}

QList<SeguimientoPaciente> LeerSeguimientosPaciente(int idPaciente, const QString& telefonos, bool mostrarError)
{
    // Empty pieces are dropped, so "a;;b" gives two numbers. They are compared later as exact
    // text: a space or prefix makes a number a different one.
    QStringList locales;
    for (const QString& t : telefonos.split(u';'))
        if (!t.isEmpty())
            locales << t;
    QList<SeguimientoPaciente> out;
    const QString base = UrlBaseNube();
    // Without an address the patient's own numbers are not returned either.
    if (base.isEmpty())
        return out;
    const QString reply = GetJSON(QString::number(idPaciente), base + QStringLiteral("user/paciente"), true,
                                  mostrarError);
    // A reply that is not JSON, or has no such list, reads as an empty array; the result is then
    // just the patient's own numbers.
    const QJsonArray lista =
        QJsonDocument::fromJson(reply.toUtf8()).object().value(QStringLiteral("listaSeguimientosPaciente")).toArray();
    for (const QJsonValue& v : lista) {
        const QJsonObject o = v.toObject();
        SeguimientoPaciente s;
        s.numeroTelefono = o.value(QStringLiteral("numeroTelefono")).toString();
        s.alias = o.value(QStringLiteral("alias")).toString();
        s.esPaciente = o.value(QStringLiteral("esPaciente")).toBool();
        s.seguimientoInforme = o.value(QStringLiteral("seguimientoInforme")).toBool();
        s.seguimientoToma = o.value(QStringLiteral("seguimientoToma")).toBool();
        s.activo = o.value(QStringLiteral("activo")).toBool();
        // Removes every copy of the number, so what remains after the loop is what the cloud did
        // not name.
        locales.removeAll(s.numeroTelefono);
        out << s;
    }
    for (const QString& t : std::as_const(locales)) {
        SeguimientoPaciente s;
        s.numeroTelefono = t;
        out << s;
    }
    return out;
}

QString AvisoBajaTelefonoWeb(const QString& telefono, int idPaciente)
{
    cloudNotice(telefono + u' ' + QString::number(idPaciente));
    return QString();
}

} // namespace qorv
