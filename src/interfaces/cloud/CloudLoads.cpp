/*
 * Builds the "sync/carga" body from load rows, posts it and writes the answers back to the
 * database. The rows come from Recarga when one patient is uploaded with values the caller passes
 * (syncPaciente), or from RecargaSync joined with Paciente for the pending runs; both become
 * BloquePaciente objects and go through enviar. Beside the body travels a map from load id to the
 * newest snapshot known when the rows were read. That map decides which elements of the reply are
 * stored and which RecargaSync rows are marked, so it must be filled before the post.
 */
#include "interfaces/cloud/CloudLoads.h"

#include "base/Log.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "interfaces/cloud/CloudClient.h"
#include "interfaces/cloud/CloudJson.h"
#include "interfaces/cloud/CloudSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlRecord>

namespace qorv {

using cloudjson::Json;
using cloudjson::u8;

namespace {

const QString kOk = QStringLiteral("Cargas sincronizadas correctamente");
const QString kError = QStringLiteral("Ha habido un error al sincronizar las cargas");

// Asked for on each call and not kept, because a Qt SQL connection may be used only on the thread
// that created it.
QSqlDatabase db()
{
    return threadDatabase(DatabaseKind::Main);
}

QString texto(const QVariant& v)
{
    return v.isNull() ? QString() : v.toString();
}

// An invalid QDate formats as the empty text, so the member is still sent, with an empty value.
QString fechaWeb(const QVariant& v)
{
    return dbToDate(v).toString(QStringLiteral("yyyy-MM-dd"));
}

// The load id is held apart from the row because the two sources name it differently: it is
// idRecarga in Recarga but idRecargaRel in RecargaSync, where idRecarga numbers the snapshot.
struct Carga {
    int cargaId = 0;
    QVariantMap row;
};

struct BloquePaciente {
    int idPaciente = 0;
    QString horas, alarma, serial;
    std::vector<Carga> cargas;
};

Json cargaJson(const Carga& c)
{
    Json o = Json::object();
    o["cargaId"] = u8(QString::number(c.cargaId));
    o["fechaFin"] = u8(fechaWeb(rowValue(c.row, QStringLiteral("FechaFin"))));
    o["fechaInicio"] = u8(fechaWeb(rowValue(c.row, QStringLiteral("FechaInicio"))));
    o["estado"] = u8(EstadoCargaWeb(texto(rowValue(c.row, QStringLiteral("FechaEntrega"))),
                                    texto(rowValue(c.row, QStringLiteral("FechaRetornado")))));
    // The token is the one ActualizarCargaWeb stored from an earlier reply. A load that has none
    // yet goes without the member, not with an empty one.
    const QString token = texto(rowValue(c.row, QStringLiteral("idWEBRecarga")));
    if (!token.isEmpty())
        o["token"] = u8(token);
    o["usoAlveolo"] = u8(texto(rowValue(c.row, QStringLiteral("UsoAlveolo"))));
    return o;
}

Json pacienteJson(const BloquePaciente& b)
{
    Json o = Json::object();
    Json cargas = Json::array();
    for (const Carga& c : b.cargas)
        cargas.push_back(cargaJson(c));
    o["cargas"] = cargas;
    Json horas = Json::array();
    for (const QString& h : HorasDosisJSON(b.horas))
        horas.push_back(u8(h));
    o["horasDosis"] = horas;
    bool okAlarma = false;
    // The flag decides, not the value: " 15 " gives 15 and "0" stays 0, while an empty or
    // non-numeric text falls back to 20.
    const int alarma = b.alarma.trimmed().toInt(&okAlarma);
    o["maxDelay"] = okAlarma ? alarma : 20;
    if (!b.serial.trimmed().isEmpty())
        o["shcDeviceId"] = u8(b.serial);
    o["idPaciente"] = u8(QString::number(b.idPaciente));
    return o;
}

QString cuerpo(const std::vector<BloquePaciente>& bloques)
{
    Json a = Json::array();
    for (const BloquePaciente& b : bloques)
        a.push_back(pacienteJson(b));
    return cloudjson::dump(a);
}

// The newest snapshot of each load of the patient (or of every patient) as
// the loads are read: what a reply may mark.
QHash<int, int> snapshotsActuales(std::optional<int> idPaciente)
{
    QHash<int, int> out;
    // MAX keeps one entry per load: with snapshots 7 and 9 of load 3 the map holds 9 under 3. A
    // load without snapshots has no entry.
    QSqlQuery q = runQuery(db(),
                           idPaciente ? QStringLiteral("SELECT idRecargaRel, MAX(idRecarga) FROM RecargaSync "
                                                       "WHERE idPaciente = :p GROUP BY idRecargaRel")
                                      : QStringLiteral("SELECT idRecargaRel, MAX(idRecarga) FROM RecargaSync "
                                                       "GROUP BY idRecargaRel"),
                           idPaciente ? QVariantMap{{QStringLiteral("p"), *idPaciente}} : QVariantMap{});
    while (q.next())
        out.insert(q.value(0).toInt(), q.value(1).toInt());
    return out;
}

// Copies every row into memory, in query order, so no cursor is still being read during the post.
// Values are keyed by column name, so a query must give an alias to a column whose name would
// clash or mislead, as kSnapshotsSql does with snapshot.
std::vector<QVariantMap> leer(const QString& sql, const QVariantMap& params)
{
    std::vector<QVariantMap> out;
    QSqlQuery q = runQuery(db(), sql, params);
    while (q.next()) {
        QVariantMap m;
        const QSqlRecord r = q.record();
        for (int i = 0; i < r.count(); ++i)
            m.insert(r.fieldName(i), q.value(i));
        out.push_back(std::move(m));
    }
    return out;
}

enum class Envio { NoConfigurado, Fallo, Guardado };

// Posts the body and stores the reply; the reply text in *respuesta.
Envio enviar(const QString& base, const std::vector<BloquePaciente>& bloques, const QHash<int, int>& hasta,
             std::optional<int> pacienteWeb, QString* respuesta)
{
    // The path is appended without a slash, so the base has to end in one. The reply is handed out
    // before it is judged, because syncPaciente needs it for failures too.
    const QString reply = PostJSON(cuerpo(bloques), base + QStringLiteral("sync/carga"), true);
    if (respuesta)
        *respuesta = reply;
    if (!esRespuesta(reply))
        return Envio::Fallo;
    // What the reply got right is stored; an element it got wrong leaves its
    // load pending and the run counts as failed, to be tried again.
    int rechazados = 0;
    // The left side runs first and fills rechazados before the right side reads it. A Fallo caused
    // by rejected elements does not undo the others: they are already committed.
    return GuardarRespuestaCargas(reply, hasta, pacienteWeb, &rechazados) && rechazados == 0 ? Envio::Guardado
                                                                                             : Envio::Fallo;
}

// The per-patient uploads: one patient object with the given loads.
int syncPaciente(int idPaciente, const QString& horas, const QString& alarma, const QString& serial, bool soloUltima)
{
    const QString base = UrlBaseNube();
    if (base.isEmpty())
        return 2;
    // Read before the loads on purpose. A snapshot written between the two reads is then missing
    // from the map and is merely sent again; in the opposite order it could be marked although the
    // body held the older row.
    const QHash<int, int> actuales = snapshotsActuales(idPaciente);
    // The latest load is the one with the newest FechaInicio, whatever its end. Otherwise the end
    // must be tomorrow or later: on the 10th, a load ending on the 10th is left out and one ending
    // on the 11th is sent.
    const std::vector<QVariantMap> filas = soloUltima
        ? leer(QStringLiteral("SELECT ") + tableColumns(db(), QStringLiteral("Recarga"))
                   + QStringLiteral(" FROM Recarga WHERE idPaciente = :p ORDER BY FechaInicio DESC LIMIT 1"),
               {{QStringLiteral("p"), idPaciente}})
        : leer(QStringLiteral("SELECT ") + tableColumns(db(), QStringLiteral("Recarga"))
                   + QStringLiteral(" FROM Recarga WHERE idPaciente = :p AND FechaFin >= :manana "
                                    "ORDER BY FechaInicio DESC"),
               {{QStringLiteral("p"), idPaciente}, {QStringLiteral("manana"), QDate::currentDate().addDays(1)}});
    if (filas.empty())
        return 0;
    BloquePaciente b{idPaciente, horas, alarma, serial, {}};
    // Each load sent, with the newest snapshot it had when read (none: 0, so
    // a snapshot written meanwhile stays pending).
    QHash<int, int> hasta;
    for (const QVariantMap& f : filas) {
        const int carga = rowValue(f, QStringLiteral("idRecarga")).toInt();
        b.cargas.push_back({carga, f});
        hasta.insert(carga, actuales.value(carga, 0));
    }
    // Kept for the failure branch below: "0" means cloudRequest refused to send and has already
    // reported why, so the upload of several loads adds no second message, while the one for the
    // latest load does.
    QString reply;
    // The patient counts as uploaded only once the cloud has taken the loads.
    const Envio e = enviar(base, {b}, hasta, idPaciente, &reply);
    if (e == Envio::Guardado) {
        MensajeDepuracion(kOk);
        return 1;
    }
    // Asked for from a screen: its user hears of the failure.
    if (soloUltima || reply != QLatin1String("0"))
        cloudNotice(kError);
    return 2;
}

// The pending snapshots as patient objects, rows in patient order.
std::vector<BloquePaciente> agrupar(const std::vector<QVariantMap>& filas, QHash<int, int>* hasta)
{
    std::vector<BloquePaciente> bloques;
    for (const QVariantMap& f : filas) {
        const int paciente = rowValue(f, QStringLiteral("idPaciente")).toInt();
        // Compares with the last block only, which is why the queries sort by idPaciente: patients
        // 5, 5, 8 give two blocks, but 5, 8, 5 would give three, with patient 5 in the body twice.
        if (bloques.empty() || bloques.back().idPaciente != paciente) {
            QString horas = texto(rowValue(f, QStringLiteral("HORASDOSIS")));
            bloques.push_back({paciente,
                               horas.trimmed().isEmpty() ? kHorasDosisDefecto : horas,
                               texto(rowValue(f, QStringLiteral("TAlarma"))),
                               texto(rowValue(f, QStringLiteral("DeviceSerial"))),
                               {}});
        }
        const int carga = rowValue(f, QStringLiteral("idRecargaRel")).toInt();
        bloques.back().cargas.push_back({carga, f});
        // The snapshot comes from the same row as the data sent, so no second read can drift from
        // it as it could in syncPaciente.
        hasta->insert(carga, rowValue(f, QStringLiteral("snapshot")).toInt());
    }
    return bloques;
}

// Ends in "AND ", so each user must append a condition and an order that starts with idPaciente.
// The subquery keeps the newest snapshot of each load, and the appended condition therefore tests
// only that one: an older pending snapshot beneath a synchronised one is not picked up. A NULL
// PacienteWEB counts as not being a web patient.
const QString kSnapshotsSql = QStringLiteral(
    "SELECT s.idRecarga AS snapshot, s.idRecargaRel, s.idPaciente, s.FechaInicio, s.FechaFin, s.FechaEntrega, "
    "s.FechaRetornado, s.idWEBRecarga, s.UsoAlveolo, p.HORASDOSIS, p.TAlarma, p.DeviceSerial "
    "FROM RecargaSync s JOIN Paciente p ON p.idPaciente = s.idPaciente "
    "WHERE s.idRecarga = (SELECT MAX(x.idRecarga) FROM RecargaSync x WHERE x.idRecargaRel = s.idRecargaRel) "
    "AND COALESCE(p.PacienteWEB, 0) <> 0 AND ");

} // namespace

// "0800|0|;1200|1|" splits into takes, and the part before the first bar, "0800", becomes "08:00".
// The result has four entries whatever the input: a fifth take is ignored, and a missing one gives
// ":" alone.
QStringList HorasDosisJSON(const QString& horas)
{
    const QString texto = horas.trimmed().isEmpty() ? kHorasDosisDefecto : horas;
    const QStringList tomas = texto.split(u';');
    QStringList out;
    for (int i = 0; i < 4; ++i) {
        const QString hora = tomas.value(i).section(u'|', 0, 0).trimmed();
        out << hora.mid(0, 2) + u':' + hora.mid(2, 2);
    }
    return out;
}

QString EstadoCargaWeb(const QString& fechaEntrega, const QString& fechaRetornado)
{
    // Delivery is tested first, so a load with both dates is "Entregado"; a blank text counts as
    // no date.
    if (!fechaEntrega.trimmed().isEmpty())
        return QStringLiteral("Entregado");
    if (!fechaRetornado.trimmed().isEmpty())
        return QStringLiteral("Retornado");
    return QStringLiteral("Preparado");
}

int SyncCargasPaciente(int idPaciente, const QString& horas, const QString& alarma, const QString& serial)
{
    return syncPaciente(idPaciente, horas, alarma, serial, false);
}

int SyncCargaRecarga(int idPaciente, const QString& horas, const QString& alarma, const QString& serial)
{
    return syncPaciente(idPaciente, horas, alarma, serial, true);
}

SyncOutcome SyncTodasCargasPendientes()
{
    const QString base = UrlBaseNube();
    if (base.isEmpty())
        return SyncOutcome::Nothing;
    // A NULL Sincronizado counts as pending. All patients found go out in a single body.
    const std::vector<QVariantMap> filas = leer(
        kSnapshotsSql + QStringLiteral("COALESCE(s.Sincronizado, 0) = 0 ORDER BY s.idPaciente, s.idRecarga"), {});
    if (filas.empty())
        return SyncOutcome::Nothing;
    QHash<int, int> hasta;
    const std::vector<BloquePaciente> bloques = agrupar(filas, &hasta);
    if (enviar(base, bloques, hasta, std::nullopt, nullptr) == Envio::Guardado) {
        MensajeDepuracion(kOk);
        return SyncOutcome::Posted;
    }
    // Shown in debug mode only, unlike the notice of syncPaciente; a request that failed has
    // already been reported by cloudFailure, and rejected elements have been logged.
    MensajeDepuracion(kError);
    return SyncOutcome::Failed;
}

bool SyncCargasPendientes(int idPaciente)
{
    const QString base = UrlBaseNube();
    if (base.isEmpty())
        return false;
    // Synchronised snapshots are sent again when their adherence may still change: the load ends
    // today or later, or its adherence is dated no later than its end. For a load that ended on
    // the 10th, adherence dated the 10th is asked for again, and adherence dated the 11th is not
    // unless the snapshot is pending.
    const std::vector<QVariantMap> filas = leer(
        kSnapshotsSql
            + QStringLiteral("s.idPaciente = :p AND (COALESCE(s.Sincronizado, 0) = 0 OR s.FechaFin >= :hoy "
                             "OR (s.FechaRetornado_D IS NOT NULL AND s.FechaRetornado_D <= s.FechaFin)) "
                             "ORDER BY s.idPaciente, s.idRecarga"),
        {{QStringLiteral("p"), idPaciente}, {QStringLiteral("hoy"), QDate::currentDate()}});
    if (filas.empty())
        return false;
    QHash<int, int> hasta;
    const std::vector<BloquePaciente> bloques = agrupar(filas, &hasta);
    if (enviar(base, bloques, hasta, std::nullopt, nullptr) == Envio::Guardado) {
        MensajeDepuracion(kOk);
        return true;
    }
    MensajeDepuracion(kError);
    return false;
}

void MarcarPacienteWeb(int idPaciente)
{
    updateRows(db(), DatabaseKind::Main, QStringLiteral("Paciente"),
               {{QStringLiteral("IDWEBPaci"), QString::number(idPaciente)}}, QStringLiteral("idPaciente = :w_id"),
               {{QStringLiteral("w_id"), idPaciente}});
}

namespace {

// tomas has three states: no value when the member was absent, a null QVariant when it came as
// null, and otherwise its text. carga is the number used for look-ups, cargaId the text as it was
// received.
struct Elemento {
    int carga = 0;
    QString cargaId;
    QString token;
    std::optional<QVariant> tomas;
};

// One element the service sent that cannot be stored: its load stays
// pending for the next run, and the workshop hears which.
void elementoRechazado(const QString& cargaId, const QString& why)
{
    // The id comes from the reply, so it is cut to 30 characters before it goes into the log and
    // the message.
    const QString text = QStringLiteral("sync/carga: carga %1: %2; queda pendiente").arg(cargaId.left(30), why);
    LogWrite(QStringLiteral(": NUBE: ") + text);
    MensajeDepuracion(text);
}

// The elements that name a load of the body sent, with a string token. False
// only when the reply is not a JSON array.
bool leerRespuesta(const QString& reply, const QHash<int, int>& enviadas, std::vector<Elemento>* out, int* rechazados)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(reply.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray()) {
        LogWrite(QStringLiteral(": NUBE: POST sync/carga: the reply is not an array; nothing stored"));
        return false;
    }
    for (const QJsonValue& v : doc.array()) {
        // An element that is not an object gives an empty one here, so its id is undefined and the
        // test below rejects it with the others.
        const QJsonObject o = v.toObject();
        const QJsonValue id = o.value(QStringLiteral("cargaId"));
        const QJsonValue token = o.value(QStringLiteral("token"));
        const QString cargaId = id.isString() ? id.toString()
            : id.isDouble()                   ? QString::number(id.toInteger())
                                              : QString();
        bool numero = false;
        // Accepts 12, "12" and an id with quotation marks inside the string. The copy is needed
        // because remove() changes the text it is called on.
        const int carga = QString(cargaId).remove(u'"').trimmed().toInt(&numero);
        if (!v.isObject() || !numero) {
            elementoRechazado(QStringLiteral("?"), QStringLiteral("elemento sin \"cargaId\""));
            ++*rechazados;
            continue;
        }
        // Only what was asked about is stored: a reply naming another load
        // would mark it synchronised without the cloud ever having it.
        if (!enviadas.contains(carga)) {
            // Not added to rechazados: no load of this body is affected, so the run can still end
            // as Guardado.
            elementoRechazado(cargaId, QStringLiteral("no se envió en este lote"));
            continue;
        }
        if (!token.isString()) {
            elementoRechazado(cargaId, QStringLiteral("sin \"token\""));
            ++*rechazados;
            continue;
        }
        Elemento e;
        e.carga = carga;
        e.cargaId = cargaId;
        e.token = token.toString();
        if (o.contains(QStringLiteral("tomas"))) {
            const QJsonValue t = o.value(QStringLiteral("tomas"));
            // A null QVariant still fills the optional, so ActualizarCargaWeb treats it as an
            // answer: it clears the adherence and sets the date. A number such as 5 is stored as
            // the text "5".
            e.tomas = t.isNull() ? QVariant() : QVariant(t.isString() ? t.toString() : t.toVariant().toString());
        } else {
            // The service's app had nothing for the load yet: the token alone.
            LogWrite(QStringLiteral(": NUBE: tomas es null (load %1)").arg(e.cargaId));
            MensajeDepuracion(QStringLiteral("tomas es null"));
        }
        out->push_back(std::move(e));
    }
    return true;
}

} // namespace

bool GuardarRespuestaCargas(const QString& reply, const QHash<int, int>& enviadas, std::optional<int> pacienteWeb,
                            int* rechazados)
{
    std::vector<Elemento> elementos;
    // Counted in a local because the caller may pass no counter, while leerRespuesta increments
    // its own without testing for null.
    int sinGuardar = 0;
    if (rechazados)
        *rechazados = 0;
    if (!leerRespuesta(reply, enviadas, &elementos, &sinGuardar))
        return false;
    if (rechazados)
        *rechazados = sinGuardar;
    // Opened only after the whole reply has been parsed, so a reply that is not an array never
    // starts a transaction.
    Transaction t(db());
    // The result is ignored on purpose of the batch: a load deleted during the post is logged and
    // skipped, and the rest are still stored. The look-up finds its key, since leerRespuesta keeps
    // only loads contained in enviadas.
    for (const Elemento& e : elementos)
        ActualizarCargaWeb(e.cargaId, e.token, e.tomas, enviadas.value(e.carga));
    // Written in the same transaction as the loads, so the patient's mark and the tokens are
    // committed together.
    if (pacienteWeb)
        MarcarPacienteWeb(*pacienteWeb);
    t.commit();
    return true;
}

bool ActualizarCargaWeb(const QString& cargaId, const QString& token, const std::optional<QVariant>& tomas,
                        std::optional<int> hastaSnapshot)
{
    bool ok = false;
    const int id = QString(cargaId).remove(u'"').trimmed().toInt(&ok);
    if (!ok) {
        LogWrite(QStringLiteral(": NUBE: sync/carga: \"cargaId\" %1 names no load; skipped").arg(cargaId.left(30)));
        return false;
    }
    QVariantMap valores{{QStringLiteral("idWEBRecarga"), token}};
    if (tomas) {
        valores.insert(QStringLiteral("Adherencia_d"), *tomas);
        valores.insert(QStringLiteral("FechaRetornado_D"), QDate::currentDate());
    }
    Transaction t(db());
    if (updateRows(db(), DatabaseKind::Main, QStringLiteral("Recarga"), valores, QStringLiteral("idRecarga = :w_id"),
                   {{QStringLiteral("w_id"), id}})
        == 0) {
        LogWrite(QStringLiteral(": NUBE: sync/carga: \"cargaId\" %1 names no load; skipped").arg(id));
        return false;
    }
    // Added only after Recarga has been updated, because the same map is reused for RecargaSync
    // and this value is meant for the snapshots alone.
    valores.insert(QStringLiteral("Sincronizado"), true);
    // With a bound of 9, snapshots up to 9 are marked and a snapshot 10 written during the post
    // stays pending. A bound of 0 is not the same as none: without a bound every snapshot of the
    // load is marked.
    if (hastaSnapshot)
        updateRows(db(), DatabaseKind::Main, QStringLiteral("RecargaSync"), valores,
                   QStringLiteral("idRecargaRel = :w_id AND idRecarga <= :w_hasta"),
                   {{QStringLiteral("w_id"), id}, {QStringLiteral("w_hasta"), *hastaSnapshot}});
    else
        updateRows(db(), DatabaseKind::Main, QStringLiteral("RecargaSync"), valores,
                   QStringLiteral("idRecargaRel = :w_id"), {{QStringLiteral("w_id"), id}});
    t.commit();
    return true;
}

QString LeerVacio1(int)
{
    return QString();
}

QString LeerVacio2(const QString&)
{
    return QString();
}

QString LeerVacio3(const QString&)
{
    return QString();
}

QString BorrarCargaWeb(const QString&)
{
    return QString();
}

} // namespace qorv
