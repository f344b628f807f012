/*
 * Reads and updates the patient-category records through HTTP requests with JSON bodies. A filter
 * formula is percent-encoded into the address, and the "records" array of the reply is turned into
 * PacientesCategoria rows. An update needs two requests: the same lookup first, to learn the
 * record's id, and then a PATCH that names it.
 */
#include "interfaces/cloud/TableService.h"

#include "base/Log.h"
#include "interfaces/cloud/CloudClient.h"
#include "interfaces/cloud/CloudJson.h"
#include "interfaces/cloud/CloudSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cmath>

namespace qorv {

using cloudjson::Json;
using cloudjson::u8;

QString FormulaCategoria(int idCategoria, int idPaciente)
{
    // Category 3 with patient -1 gives "{IDCategoria}=3"; with patient 7 it gives
    // "AND({IDCategoria}=3,{IDPaciente}=7)".
    if (idPaciente == -1)
        return QStringLiteral("{IDCategoria}=%1").arg(idCategoria);
    return QStringLiteral("AND({IDCategoria}=%1,{IDPaciente}=%2)").arg(idCategoria).arg(idPaciente);
}

QString DireccionConsulta(int idCategoria, int idPaciente)
{
    return TablaPacienteCategoria() + QStringLiteral("?filterByFormula=")
        + QString::fromLatin1(QUrl::toPercentEncoding(FormulaCategoria(idCategoria, idPaciente)));
}

QDateTime fechaDeNumero(double dias)
{
    const QDateTime origen(QDate(1899, 12, 30), QTime(0, 0));
    // Rounding down, not towards zero, keeps the time part from 0 up for negative numbers too:
    // 1.25 is 31 December 1899 at 06:00, and -0.25 is 29 December 1899 at 18:00.
    const double enteros = std::floor(dias);
    return origen.addDays(qint64(enteros)).addMSecs(qint64(std::llround((dias - enteros) * 86400000.0)));
}

namespace {

QJsonArray registros(const QString& reply)
{
    // A reply that is not a JSON object, or has no "records" array, gives an empty array, so the
    // callers' loops simply do not run.
    return QJsonDocument::fromJson(reply.toUtf8()).object().value(QStringLiteral("records")).toArray();
}

PacientesCategoria leerCampos(const QJsonObject& f)
{
    PacientesCategoria p;
    p.nombre = f.value(QStringLiteral("Nombre")).toString();
    p.dni = f.value(QStringLiteral("DNI")).toString();
    p.email = f.value(QStringLiteral("Email")).toString();
    p.numeroTelefono = f.value(QStringLiteral("Telefono")).toString();
    p.idPaciente = f.value(QStringLiteral("IDPaciente")).toInt();
    p.idCategoria = f.value(QStringLiteral("IDCategoria")).toInt();
    // A date is taken just when it comes as a number; missing or sent as text, it leaves the
    // QDateTime invalid.
    if (f.value(QStringLiteral("FechaNacimiento")).isDouble())
        p.fechaNacimiento = fechaDeNumero(f.value(QStringLiteral("FechaNacimiento")).toDouble());
    if (f.value(QStringLiteral("UltimaSync")).isDouble())
        p.ultimaSync = fechaDeNumero(f.value(QStringLiteral("UltimaSync")).toDouble());
    p.syncOK = f.value(QStringLiteral("SyncOK")).toInt();
    p.comentarios = f.value(QStringLiteral("Comentarios")).toString();
    return p;
}

} // namespace

QList<PacientesCategoria> LeerCategoriaAirtable(int idCategoria, int idPaciente)
{
    QList<PacientesCategoria> out;
    const QString reply = GetJSON(kRutaTablas, DireccionConsulta(idCategoria, idPaciente), true, true);
    for (const QJsonValue& v : registros(reply)) {
        const QJsonObject r = v.toObject();
        if (r.value(QStringLiteral("fields")).isObject())
            out << leerCampos(r.value(QStringLiteral("fields")).toObject());
    }
    return out;
}

int ActualizarCategoriaAirtable(int idPaciente, int idCategoria, const QString& texto)
{
    const CloudResponse lookup = cloudRequest("GET", kRutaTablas, DireccionConsulta(idCategoria, idPaciente), QString(),
                                              true, true);
    // A failed lookup ends here, so it is not logged below as a patient without a record.
    if (!lookup.sent || !lookup.ok)
        return 0;
    QString id;
    // The last matching record is the one updated.
    for (const QJsonValue& v : registros(lookup.body)) {
        const QJsonValue rid = v.toObject().value(QStringLiteral("id"));
        if (rid.isString())
            id = rid.toString();
    }
    if (id.isEmpty()) {
        LogWrite(QStringLiteral(": NUBE: PacienteCategoria: no record of patient %1 in category %2; nothing sent")
                     .arg(idPaciente)
                     .arg(idCategoria));
        return 0;
    }
    Json campos = Json::object();
    // One field goes into the PATCH: a validation carries no comment, and a comment carries no
    // "SyncOK".
    if (texto == QLatin1String("VALIDADO"))
        campos["SyncOK"] = 1;
    else
        campos["Comentarios"] = u8(texto);
    Json registro = Json::object();
    registro["id"] = u8(id);
    registro["fields"] = campos;
    Json body = Json::object();
    body["records"] = Json::array({registro});
    const QString text = cloudjson::dump(body);
    MensajeDepuracion(text);
    const CloudResponse r = cloudRequest("PATCH", kRutaTablas, TablaPacienteCategoria(), text, true, true);
    MensajeDepuracion(r.text());
    return r.sent && r.ok ? 1 : 0;
}

} // namespace qorv
