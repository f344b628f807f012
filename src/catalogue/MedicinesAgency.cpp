/*
 * Asks the CIMA medicines service about a medication and turns its JSON answers into plain
 * structures. ConsultarCodigoCima drives a lookup: the medication comes first, and its flags
 * decide whether notes, supply problems and materials are asked for as well. Each CimaClient query
 * builds an address, fetches it through get() and hands the body to the matching Leer function,
 * with both network and parsing errors ending in m_error. The readers accept missing fields and
 * fail just on bodies of the wrong JSON shape. Documents are opened through a replaceable function
 * shared by the whole process.
 */
#include "catalogue/MedicinesAgency.h"

#include "base/IniKey.h"
#include "base/Language.h"
#include "base/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTimeZone>

#include <cmath>

namespace qorv {

namespace {

const IniKey kCimaServer{IniScope::Shared, QStringLiteral("VERSION"), QStringLiteral("CIMASERVER"),
                         QStringLiteral("https://cima.aemps.es")};

// Being a local static, it is built on first use, so it can be set from other static code whatever
// the order of start-up. Setting it is not locked against a use in another thread.
CimaDocumentOpener& opener()
{
    static CimaDocumentOpener o;
    return o;
}

QString notJson()
{
    return Lng(QStringLiteral("ERR_CIMA_RESPUESTA"),
               QStringLiteral("LA RESPUESTA DEL SERVICIO NO ES VALIDA (NO ES JSON)"));
}

// A value of any kind as text; empty when missing or null.
QString text(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Whole numbers are written without exponent or decimals, so that integer() and instant()
        // can read their digits. The limit lies just under 2^53, about 9.007e15, beyond which a
        // double no longer holds every whole number.
        if (std::floor(d) == d && std::fabs(d) < 9.0e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return {};
    }
}

// Going through text() lets 3 and "3" both give 3. A missing value, a fraction such as 2.5 and a
// number too large for int give 0, so 0 cannot be told from absent.
int integer(const QJsonObject& o, const char* key)
{
    return text(o, key).toInt();
}

// Accepts true and the text "true" in any letter case. The number 1 does not count, as toString()
// of a number is empty.
bool isTrue(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() ? v.toBool() : v.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// The service's instants: the first ten digits of the milliseconds are the
// seconds.
QDateTime instant(const QJsonObject& o, const char* key)
{
    const QString t = text(o, key);
    if (t.isEmpty())
        return {};
    bool ok = false;
    // This fits thirteen-digit milliseconds: 1500000000000 is cut to 1500000000, a moment in July
    // 2017. A ten-digit value already in seconds passes unchanged.
    const qint64 seconds = t.left(10).toLongLong(&ok);
    return ok ? FechaEpoca(seconds) : QDateTime();
}

// A missing key or a value of another type gives an empty array, so the loops over it simply do
// not run.
QJsonArray list(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toArray();
}

// On failure out is left untouched. A valid JSON array is refused too, which is why LeerNotasCima
// parses its body itself.
bool parseObject(const QByteArray& json, QJsonObject& out, QString* error)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error)
            *error = notJson();
        return false;
    }
    out = doc.object();
    return true;
}

CimaSustancia sustancia(const QJsonObject& e)
{
    CimaSustancia s;
    s.id = integer(e, "id");
    s.codigo = text(e, "codigo");
    s.nombre = text(e, "nombre");
    s.cantidad = text(e, "cantidad");
    s.unidad = text(e, "unidad");
    s.orden = integer(e, "orden");
    return s;
}

CimaNota notaCompleta(const QJsonObject& e)
{
    CimaNota n;
    n.tipo = integer(e, "tipo");
    n.referencia = text(e, "referencia");
    n.num = text(e, "num");
    n.asunto = text(e, "asunto");
    n.url = text(e, "url");
    n.fecha = instant(e, "fecha");
    return n;
}

} // namespace

// The local zone matters where a caller keeps just the date: 22:30 UTC belongs to the next day on
// a machine two hours ahead.
QDateTime FechaEpoca(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::systemTimeZone());
}

// Returns false only when the body is not a JSON object, and m then keeps its former content. An
// object with no known fields still succeeds and gives an empty record.
bool LeerMedicamentoCima(const QByteArray& json, CimaMedicamento& m, QString* error)
{
    QJsonObject o;
    if (!parseObject(json, o, error))
        return false;
    // Clears what an earlier medication left, above all the lists, which are appended to below.
    m = CimaMedicamento();
    m.nombre = text(o, "nombre");
    m.nregistro = text(o, "nregistro");
    m.pactivos = text(o, "pactivos");
    m.labtitular = text(o, "labtitular");
    m.cpresc = text(o, "cpresc");
    m.comerc = isTrue(o, "comerc");
    m.conduc = isTrue(o, "conduc");
    m.triangulo = isTrue(o, "triangulo");
    m.huerfano = isTrue(o, "huerfano");
    m.biosimilar = isTrue(o, "biosimilar");
    m.ema = isTrue(o, "ema");
    m.psum = isTrue(o, "psum");
    m.materialesInf = isTrue(o, "materialesInf");
    m.notas = isTrue(o, "notas");
    for (const QJsonValue& v : list(o, "docs")) {
        const QJsonObject e = v.toObject();
        m.docs.append({integer(e, "tipo"), text(e, "url"), isTrue(e, "secc"), text(e, "urlHtml")});
    }
    for (const QJsonValue& v : list(o, "atcs")) {
        const QJsonObject e = v.toObject();
        m.atcs.append({text(e, "codigo"), text(e, "nombre"), integer(e, "nivel")});
    }
    for (const QJsonValue& v : list(o, "principiosActivos"))
        m.principiosActivos.append(sustancia(v.toObject()));
    for (const QJsonValue& v : list(o, "excipientes"))
        m.excipientes.append(sustancia(v.toObject()));
    for (const QJsonValue& v : list(o, "viasAdministracion")) {
        const QJsonObject e = v.toObject();
        m.viasAdministracion.append({integer(e, "id"), text(e, "nombre")});
    }
    m.formaFarmaceutica = text(o.value(QLatin1String("formaFarmaceutica")).toObject(), "nombre");
    m.formaFarmaceuticaSimplificada = text(o.value(QLatin1String("formaFarmaceuticaSimplificada")).toObject(),
                                           "nombre");
    return true;
}

// Handles an array, whose first element is used, or an object; that object either holds a "Notas"
// list or is itself a note. out is emptied first, so a failure leaves no notes from before.
bool LeerNotasCima(const QByteArray& json, QList<CimaNota>& out, QString* error)
{
    out.clear();
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError || (!doc.isObject() && !doc.isArray())) {
        if (error)
            *error = notJson();
        return false;
    }
    // The service answers with a list of notes, of which the first is shown.
    QJsonObject o;
    if (doc.isArray()) {
        // An empty array is a valid answer meaning no notes.
        if (doc.array().isEmpty())
            return true;
        o = doc.array().first().toObject();
    } else {
        o = doc.object();
    }
    if (o.value(QLatin1String("Notas")).isArray()) {
        for (const QJsonValue& v : list(o, "Notas")) {
            const QJsonObject e = v.toObject();
            CimaNota n = notaCompleta(e);
            n.fecha = QDateTime(); // the notes of such a list carry no date
            out.append(n);
        }
        return true;
    }
    // Tested as text so that a type of 0 counts as present, while an object without "tipo" adds
    // nothing.
    if (!text(o, "tipo").isEmpty())
        out.append(notaCompleta(o));
    return true;
}

bool LeerSuministroCima(const QByteArray& json, QList<CimaSuministro>& out, QString* error)
{
    out.clear();
    QJsonObject o;
    if (!parseObject(json, o, error))
        return false;
    for (const QJsonValue& v : list(o, "resultados")) {
        const QJsonObject e = v.toObject();
        CimaSuministro s;
        s.nombre = text(e, "nombre");
        // A missing or unreadable instant gives an invalid date, which users of the list must
        // expect for both ends of the period.
        s.fini = instant(e, "fini").date();
        s.ffin = instant(e, "ffin").date();
        s.observ = text(e, "observ");
        out.append(s);
    }
    return true;
}

bool LeerMaterialesCima(const QByteArray& json, QList<CimaMaterial>& out, QString* error)
{
    out.clear();
    QJsonObject o;
    if (!parseObject(json, o, error))
        return false;
    for (const QJsonValue& v : list(o, "listaDocsPaciente")) {
        const QJsonObject e = v.toObject();
        out.append({text(e, "url"), text(e, "nombre"), instant(e, "fecha")});
    }
    return true;
}

// --- Settings and client ----------------------------------------------------

QString CimaSettings::defaultBaseUrl()
{
    return kCimaServer.def;
}

CimaSettings CimaSettings::fromSettings()
{
    CimaSettings s;
    s.baseUrl = kCimaServer.read().trimmed();
    // An entry that is present but blank would leave an address without a server, so the default
    // takes over.
    if (s.baseUrl.isEmpty())
        s.baseUrl = kCimaServer.def;
    return s;
}

CimaClient::CimaClient(CimaSettings settings)
    : m_settings(std::move(settings))
{
}

// body is written only on success. m_error is emptied at the start of each request, so an error
// has to be read before the next one.
bool CimaClient::get(const QString& pathAndQuery, QByteArray& body)
{
    m_error.clear();
    QString base = m_settings.baseUrl;
    // The paths begin with a slash, so one left at the end of the base would be doubled.
    while (base.endsWith(u'/'))
        base.chop(1);
    const HttpsGetResult r = HttpsGet(QUrl(base + pathAndQuery), m_settings.timeoutMs);
    if (!r.ok) {
        m_error = r.error;
        return false;
    }
    body = r.body;
    return true;
}

// There are three outcomes: false with the error set, true with *vacia true and a blank record
// when the service sends an empty body, and true with the record read. vacia may be null when the
// caller does not need the difference.
bool CimaClient::ConsultarMedicamento(const QString& codigo6, CimaMedicamento& out, bool* vacia)
{
    QByteArray body;
    if (vacia)
        *vacia = false;
    // Encoding keeps characters such as & or # in the code from changing the query.
    if (!get(QStringLiteral("/cima/rest/medicamento?cn=") + QString::fromLatin1(QUrl::toPercentEncoding(codigo6)),
             body))
        return false;
    if (body.trimmed().isEmpty()) {
        out = CimaMedicamento();
        if (vacia)
            *vacia = true;
        return true;
    }
    return LeerMedicamentoCima(body, out, &m_error);
}

bool CimaClient::ConsultarNotas(const QString& nregistro, QList<CimaNota>& out)
{
    QByteArray body;
    // Emptied before the request, so a network failure cannot leave another medication's notes in
    // the list.
    out.clear();
    if (!get(QStringLiteral("/cima/rest/notas?nregistro=") + QString::fromLatin1(QUrl::toPercentEncoding(nregistro)),
             body))
        return false;
    if (body.trimmed().isEmpty())
        return true;
    return LeerNotasCima(body, out, &m_error);
}

bool CimaClient::ConsultarSuministro(const QString& codigo6, QList<CimaSuministro>& out)
{
    QByteArray body;
    out.clear();
    // Here the code is part of the path; encoding turns a slash into %2F, which keeps it one
    // segment.
    if (!get(QStringLiteral("/cima/rest/psuministro/") + QString::fromLatin1(QUrl::toPercentEncoding(codigo6)), body))
        return false;
    if (body.trimmed().isEmpty())
        return true;
    return LeerSuministroCima(body, out, &m_error);
}

bool CimaClient::ConsultarMateriales(const QString& nregistro, QList<CimaMaterial>& out)
{
    QByteArray body;
    out.clear();
    if (!get(QStringLiteral("/cima/rest/materiales?nregistro=")
                 + QString::fromLatin1(QUrl::toPercentEncoding(nregistro)),
             body))
        return false;
    if (body.trimmed().isEmpty())
        return true;
    return LeerMaterialesCima(body, out, &m_error);
}

// Only seven-character codes are looked up, without their last character: "1234567" is asked for
// as "123456". With another length, consultado is not set here, cn keeps the code as given and no
// request is made.
CimaConsulta ConsultarCodigoCima(const QString& codigo, CimaClient& client,
                                 const std::function<void(const QString&)>& onError)
{
    CimaConsulta c;
    c.cn = codigo;
    if (codigo.isEmpty() || codigo.size() != 7)
        return c;
    c.cn = codigo.left(6);
    c.consultado = true;
    // Each error is both kept in the result and reported at once. It must run right after the
    // failed query, while the client still holds that error.
    const auto fail = [&] {
        const QString e = QStringLiteral("Error:") + client.lastError();
        c.errores << e;
        if (onError)
            onError(e);
    };
    // Without the medication there are no flags and no nregistro to go on with, so the lookup ends
    // here. The later queries are independent, and a failure in one does not stop the next.
    if (!client.ConsultarMedicamento(c.cn, c.medicamento)) {
        fail();
        return c;
    }
    c.medicamentoLeido = true;
    if (c.medicamento.notas) {
        if (!client.ConsultarNotas(c.medicamento.nregistro, c.notas))
            fail();
        // Set from the flag and not from the outcome: after a failed query it is true with an
        // empty list, and errores tells the two cases apart. The supply and materials blocks work
        // the same way.
        c.verNotas = true;
    }
    if (c.medicamento.psum) {
        if (!client.ConsultarSuministro(c.cn, c.suministro))
            fail();
        c.verSuministro = true;
    }
    if (c.medicamento.materialesInf) {
        if (!client.ConsultarMateriales(c.medicamento.nregistro, c.materiales))
            fail();
        c.verMateriales = true;
    }
    return c;
}

// The first document of the type decides. Empty text means that there is none, or that this one
// has no html address.
QString DocumentoCima(const QList<CimaDoc>& docs, int tipo)
{
    for (const CimaDoc& d : docs)
        if (d.tipo == tipo)
            return d.html;
    return {};
}

void setCimaDocumentOpener(CimaDocumentOpener o)
{
    opener() = std::move(o);
}

bool AbrirDocumentoCima(const QString& url)
{
    const QUrl u(url.trimmed());
    if (url.trimmed().isEmpty())
        return false;
    // The address usually comes from a service answer, so other schemes, such as file or plain
    // http, are refused before the opener sees them.
    if (!u.isValid() || u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || u.host().isEmpty()) {
        // The user name and password an address may carry are kept out of the log.
        LogWrite(QStringLiteral(": CIMA: address not opened (not https): ") + u.toString(QUrl::RemoveUserInfo));
        return false;
    }
    // An empty function must not be called, as std::function throws then. The true below says that
    // the address was accepted, whether or not an opener is set.
    if (opener())
        opener()(u);
    return true;
}

} // namespace qorv
