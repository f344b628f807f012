/*
 * Talks to the wholesaler's web service: asks for one patient's dispensations of a period and
 * turns the JSON answer into rows of a MemTable. The load and the connection test both build an
 * ordered JSON body and send it through wholesalerPost, which adds the credentials and collects
 * the answer in a byte array. A failed load tells the user through a WholesalerPrompts callback
 * and then throws WholesalerError, with the table left empty. Settings come from Preferences plus
 * one ini key for the timeout.
 */
#include "interfaces/exchange/WholesalerClient.h"

#include "base/IniKey.h"
#include "base/Log.h"
#include "base/TextCipher.h"
#include "base/net/HttpClient.h"
#include "data/MemTable.h"
#include "rules/WeekPattern.h"
#include "settings/Preferences.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <nlohmann/json.hpp>

namespace qorv {

namespace {

// The sample patient digest of the connection test: the service answers it
// like any other patient.
const char kWholesalerSampleDigest[] = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

HttpRequest wholesalerRequest(const WholesalerSettings& s, const nlohmann::ordered_json& body)
{
    HttpRequest req;
    req.url = s.url;
    req.method = "POST";
    req.body = QByteArray::fromStdString(body.dump());
    // Basic authentication carries user:digest, where the digest is the lower-case hex MD5 of the
    // password; hashing must come before the Base64 step.
    const QByteArray credentials = (s.usuario + u':' + MD5HexLower(s.password)).toUtf8().toBase64();
    req.headers = {{"content-type", "application/json"}, {"Authorization", "Basic " + credentials}};
    return req;
}

HttpResult wholesalerPost(const WholesalerSettings& s, const nlohmann::ordered_json& body, QByteArray& answer)
{
    // The one configured timeout fills both of the first two limits.
    HttpClient client({s.timeoutMs, s.timeoutMs, 0});
    // The sink writes straight into the caller's array, which is how the connection test can still
    // read the body of an error reply.
    QBuffer sink(&answer);
    sink.open(QIODevice::WriteOnly);
    return client.send(wholesalerRequest(s, body), sink);
}

// A member as text: numbers whole as the service writes codes and units.
QString wholesalerText(const QJsonValue& v)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Without the whole-number branch a code sent as a number would lose digits: 8470001234567
        // would print as 8.47e+12. A value such as 2.5 keeps its fraction, and anything neither
        // number nor string gives an empty text.
        return d == double(qint64(d)) ? QString::number(qint64(d)) : QString::number(d);
    }
    return v.isString() ? v.toString() : QString();
}

// A caller may leave a prompt unset; calling an empty std::function would throw.
void tell(const std::function<void(const QString&)>& f, const QString& text)
{
    if (f)
        f(text);
}

} // namespace

WholesalerSettings WholesalerSettings::fromPreferences()
{
    static const IniKey espera{IniScope::Own, QStringLiteral("PREFERENCES"), QStringLiteral("COFA_ESPERA"),
                               QStringLiteral("50000")};
    WholesalerSettings s;
    if (Preferences) {
        s.url = Preferences->cofa_url;
        s.cooperador = Preferences->cofa_cooperador;
        s.usuario = Preferences->cofa_usu;
        s.password = DescifrarTexto(Preferences->cofa_pass);
    }
    // Milliseconds, never below one second: a configured 200 becomes 1000.
    s.timeoutMs = std::max(1000, espera.readInt());
    return s;
}

// Any earlier definition is dropped first, and createDataSet comes last, once every field is
// declared. The names must match those the loader appends by.
void Cofares_DefLineasFields(MemTable& t)
{
    t.clearFields();
    t.addField(QStringLiteral("iDPaciente"), FieldType::Integer);
    t.addField(QStringLiteral("Nombre"), FieldType::Text, 200);
    t.addField(QStringLiteral("DNI"), FieldType::Text, 50);
    t.addField(QStringLiteral("RefPaciente"), FieldType::Text, 50);
    t.addField(QStringLiteral("codArticulo"), FieldType::Text, 20);
    t.addField(QStringLiteral("IdMedicamento"), FieldType::Integer);
    t.addField(QStringLiteral("IdMedicamentoInt"), FieldType::Text, 30);
    t.addField(QStringLiteral("iUnidades"), FieldType::Integer);
    t.addField(QStringLiteral("nomArticulo"), FieldType::Text, 200);
    t.addField(QStringLiteral("Lote"), FieldType::Text, 50);
    t.addField(QStringLiteral("Nserie"), FieldType::Text, 50);
    t.addField(QStringLiteral("Fcaducidad"), FieldType::Date);
    t.addField(QStringLiteral("ITrata"), FieldType::Boolean);
    t.addField(QStringLiteral("ITransfer"), FieldType::Boolean);
    t.addField(QStringLiteral("FVenta"), FieldType::DateTime);
    t.addField(QStringLiteral("IProces"), FieldType::Integer);
    t.createDataSet();
}

QString MD5HexLower(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Single quotes become double ones before parsing, so {'message':'No'} yields No. A body that does
// not parse to an object gives an empty text.
QString Cofares_ErrorMessage(const QString& body)
{
    QString t = body;
    t.replace(u'\'', u'"');
    const QJsonDocument doc = QJsonDocument::fromJson(t.toUtf8());
    return doc.isObject() ? wholesalerText(doc.object().value(QStringLiteral("message"))) : QString();
}

// All or nothing: the rows of the whole answer are loaded, or the table ends up empty and an
// exception leaves the function.
void Cofares_GetLineasPaciente(int idPaciente, const QString& desde, const QString& hasta, MemTable& lineas,
                               const QString& clave, const WholesalerSettings& settings,
                               const WholesalerPrompts& prompts)
{
    if (!lineas.isActive())
        Cofares_DefLineasFields(lineas);
    // Emptied before the request, so a failed call cannot leave the previous patient's lines
    // behind.
    lineas.emptyDataSet();
    nlohmann::ordered_json body;
    body["cooperador"] = settings.cooperador.toStdString();
    body["fechaDesde"] = desde.toStdString();
    body["fechaHasta"] = hasta.toStdString();
    // The patient key travels only as its MD5 digest.
    body["pacientemd5"] = MD5HexLower(clave).toStdString();
    body["pagina"] = "1";
    body["numlineas"] = "1000";
    QByteArray answer;
    const HttpResult r = wholesalerPost(settings, body, answer);
    // A status failure is reported by its HTTP number, any other by the client's own error text.
    if (!r.ok) {
        const QString why = r.failure == HttpResult::Failure::Status ? QStringLiteral("HTTP %1").arg(r.status)
                                                                     : r.error;
        tell(prompts.error, QStringLiteral("Error servicio WEB : \n\r") + why);
        throw WholesalerError(QStringLiteral("Error llamada servicio WEB :  ") + why);
    }
    // Neither the identity number nor its digest reaches the log.
    LogWrite(QStringLiteral(": Cofares : Paciente :") + QString::number(idPaciente) + QStringLiteral(" Respuesta  ")
             + QString::number(answer.size()) + QStringLiteral(" bytes"));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(answer, &parseError);
    // Valid JSON is not enough: an object at the top level is refused too, and the raw answer is
    // shown to the user.
    if (parseError.error != QJsonParseError::NoError || !doc.isArray()) {
        const QString dashes(36, u'-');
        tell(prompts.plain,
             dashes + QStringLiteral("\n\rERROR NO ESPERADO\n\r") + dashes + QStringLiteral("\n\r")
                 + QString::fromUtf8(answer));
        throw WholesalerError(QStringLiteral("ERROR NO ESPERADO: la respuesta no es una lista JSON"));
    }
    const QJsonArray rows = doc.array();
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonObject o = rows.at(i).toObject();
        const QJsonValue unidades = o.value(QStringLiteral("iUnidades"));
        // Empties the rows already appended, tells the user and returns the exception for the
        // caller to throw. Lines are counted from 1 in the message.
        const auto bad = [&](const QString& member, const QString& value) {
            lineas.emptyDataSet();
            const QString why = QStringLiteral("linea %1, %2: valor no valido '%3'").arg(i + 1).arg(member, value);
            tell(prompts.error, QStringLiteral("Error servicio WEB : \n\r") + why);
            return WholesalerError(why);
        };
        // A row without units is skipped, as is an array element that is not an object, since it
        // reads as an empty one.
        if (unidades.isUndefined() || unidades.isNull())
            continue;
        bool ok = false;
        // Units must be a whole number: "3" passes, while "2.5" or an empty text stops the load.
        // Negative units are kept.
        const int units = wholesalerText(unidades).trimmed().toInt(&ok);
        if (!ok)
            throw bad(QStringLiteral("iUnidades"), wholesalerText(unidades));
        // Skipped before the dates are read, so a bad date on a zero-unit row does not fail the
        // load.
        if (units == 0)
            continue;
        const QString code = wholesalerText(o.value(QStringLiteral("codArticulo"))).trimmed();
        // Seven characters are taken as they are, and thirteen keep their last seven:
        // 8470001234567 gives 1234567. Any other length leaves the -999999 mark.
        QString interno = QStringLiteral("-999999");
        if (code.size() == 7)
            interno = code;
        else if (code.size() == 13)
            interno = code.mid(6);
        const QString lote = wholesalerText(o.value(QStringLiteral("clote")));
        const QString caducidad = wholesalerText(o.value(QStringLiteral("dCaducidad"))).trimmed();
        const QDate expiry = FechaCaducidadDeTexto(caducidad);
        // Unreadable expiry text comes back as a marker date, which must be caught here or it
        // would be stored as a real one.
        if (expiry == FechaCaducidadIlegible())
            throw bad(QStringLiteral("dCaducidad"), caducidad);
        const QString fecha = wholesalerText(o.value(QStringLiteral("cfecha"))).trimmed();
        QDateTime venta;
        // A date beginning with 0000 means no sale time, and FVenta stays null. Everything else
        // must read as yyyyMMddHHmmss, such as 20160731101500; an empty text is therefore an
        // error.
        if (fecha.left(4) != QLatin1String("0000")) {
            venta = QDateTime::fromString(fecha, QStringLiteral("yyyyMMddHHmmss"));
            if (!venta.isValid())
                throw bad(QStringLiteral("cfecha"), fecha);
        }
        // Nombre, DNI, RefPaciente and Nserie are not set here.
        lineas.append({{QStringLiteral("iDPaciente"), idPaciente},
                       {QStringLiteral("codArticulo"), code},
                       {QStringLiteral("IdMedicamentoInt"), interno},
                       {QStringLiteral("nomArticulo"), wholesalerText(o.value(QStringLiteral("nomArticulo")))},
                       {QStringLiteral("iUnidades"), units},
                       {QStringLiteral("Lote"), lote.isEmpty() ? QStringLiteral("*****") : lote},
                       {QStringLiteral("Fcaducidad"), expiry},
                       {QStringLiteral("FVenta"), venta.isValid() ? QVariant(venta) : QVariant()},
                       {QStringLiteral("ITrata"), false},
                       {QStringLiteral("ITransfer"), false},
                       {QStringLiteral("IProces"), 0},
                       {QStringLiteral("IdMedicamento"), -999999}});
    }
}

// Returns 0 when the service accepts the request, otherwise the HTTP status; a failure without a
// status throws. The answer's content is not checked on success.
int Cofares_TestConexion(const WholesalerSettings& settings, const WholesalerPrompts& prompts)
{
    nlohmann::ordered_json body;
    body["cooperador"] = settings.cooperador.toStdString();
    body["fechaDesde"] = "20150501000000";
    body["fechaHasta"] = "20160731000000";
    // Already a digest, so it is sent without hashing.
    body["pacientemd5"] = kWholesalerSampleDigest;
    QByteArray answer;
    const HttpResult r = wholesalerPost(settings, body, answer);
    LogWrite(QStringLiteral(": Cofares : prueba de conexion: HTTP %1, %2 bytes").arg(r.status).arg(answer.size()));
    if (r.ok)
        return 0;
    if (r.failure != HttpResult::Failure::Status)
        throw WholesalerError(QStringLiteral("Error llamada servicio WEB :  ") + r.error);
    // A 400 shows the message taken from the body and other statuses show the body itself, but 401
    // shows nothing and is left to the caller through the return value.
    if (r.status == 400)
        tell(prompts.error, Cofares_ErrorMessage(QString::fromUtf8(answer)));
    else if (r.status != 401)
        tell(prompts.html, QString::fromUtf8(answer));
    return r.status;
}

} // namespace qorv
