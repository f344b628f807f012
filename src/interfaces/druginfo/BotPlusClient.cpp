/*
 * Queries the BotPlus service and turns its XML replies into the program's messages and
 * interactions. The public queries all go through BotPlusClient::query, which reads the settings,
 * asks the shared state whether a call may be tried, posts the envelope with the scrambled
 * credentials and unwraps the result text for BotPlus_ParseRecords. Whatever goes wrong up to the
 * refusal check marks the state unavailable, and further queries then return no records without a
 * call until the retry bound has passed. A valid answer makes it available again.
 */
#include "interfaces/druginfo/BotPlusClient.h"

#include "base/IniKey.h"
#include "base/Log.h"
#include "base/TextCipher.h"
#include "base/net/HttpClient.h"
#include "settings/Preferences.h"

#include <QMutexLocker>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace qorv {

const QString kDrugInfoCalls = QStringLiteral("druginfo-call");

namespace {

// Must stay above the keys below: objects of one source file are initialised in the order they are
// defined, and the keys use this text.
const QString kBotInstallSection = QStringLiteral("INSTALACION");
// Placeholders: the service's own values come from its documentation and
// are set at installation.
const IniKey kBotNamespace{IniScope::Shared, kBotInstallSection, QStringLiteral("Bot_namespace"),
                           QStringLiteral("http://127.0.0.1/")};
const IniKey kBotAlphabet{IniScope::Shared, kBotInstallSection, QStringLiteral("Bot_alfabeto"),
                          QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_")};
const IniKey kBotRetry{IniScope::Shared, kBotInstallSection, QStringLiteral("Bot_reintento"), QStringLiteral("5")};
const IniKey kBotTimeout{IniScope::Shared, kBotInstallSection, QStringLiteral("Bot_espera"), QStringLiteral("20000")};

// Whether `stored` is the program's enciphered form of a key: the same
// test the preferences make before they store it again enciphered, so that
// both take one value for the same key. A key is never empty.
bool enciphered(const QString& stored, QString* plain)
{
    return isEncipheredText(stored, plain) && !plain->isEmpty();
}

// Bot_key is kept enciphered; a clear value left by an older version is
// taken once and held enciphered from then on (stored so at the next save
// of the preferences).
QString botKeyClear()
{
    if (!Preferences || Preferences->Bot_key.isEmpty())
        return QString();
    QString plain;
    if (enciphered(Preferences->Bot_key, &plain))
        return plain;
    const QString clear = Preferences->Bot_key;
    const QString cipher = CifrarTexto(clear);
    // If enciphering fails, the preferences keep the value they had, so the key is not lost and
    // the next call tries again.
    if (!cipher.isEmpty() && cipher != cipherFailureValue())
        Preferences->Bot_key = cipher;
    return clear;
}

} // namespace

bool BotPlusSettings::complete() const
{
    return !url.isEmpty() && !user.isEmpty() && !key.isEmpty() && !idVerifUser.isEmpty();
}

BotPlusSettings BotPlusSettings::fromPreferences()
{
    BotPlusSettings s;
    // Without preferences the credentials stay empty, complete() is false and query sends nothing.
    if (Preferences) {
        s.activo = Preferences->Bot_activo;
        s.url = Preferences->Bot_url.trimmed();
        s.user = Preferences->Bot_user;
        s.idVerifUser = Preferences->Bot_IDVerifUser;
        s.key = botKeyClear();
    }
    s.serviceNamespace = kBotNamespace.read();
    s.alphabet = kBotAlphabet.read();
    // Lower bounds for odd settings: a negative retry counts as 0, so a failure may be retried at
    // once, and a time-out of 200 becomes 1000 ms.
    s.retryMinutes = std::max(0, kBotRetry.readInt());
    s.timeoutMs = std::max(1000, kBotTimeout.readInt());
    return s;
}

QString BotPlus_EncodeBase64(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString BotPlus_VerifKey(const QString& idVerifUser)
{
    // An identity "ab" encodes to "YWI=" and gives "YWI". The "=" is not in the default alphabet,
    // so as part of the scramble key it would have no position there.
    return BotPlus_EncodeBase64(idVerifUser).remove(QLatin1Char('='));
}

int BotPlus_IndexInAlphabet(QChar c, const QString& alphabet)
{
    // The search runs to the end, so a character repeated in the alphabet gives its last position;
    // one that is absent gives -1.
    int found = -1;
    for (int i = 0; i < alphabet.size(); ++i)
        if (alphabet.at(i) == c)
            found = i;
    return found;
}

int BotPlus_Mod(int a, int b)
{
    // In C++ the remainder of a negative number is negative; adding b and reducing again brings it
    // into 0 to b-1. For a = -2 and b = 64 this goes -2, 62, 62. b must be above zero.
    return (b + (a % b)) % b;
}

// Moves each character along the alphabet by the position of the key character at the same place,
// wrapping at the end. With the default alphabet "b" (1) under key "c" (2) becomes "d" (3). A
// character outside the alphabet counts as position -1 and is not reported: two of them add up to
// -2, which wraps to 62, the "-". The order of the alphabet therefore matters as much as its
// contents.
QString BotPlus_Scramble(const QString& text, const QString& key, const QString& alphabet)
{
    // Doubling an empty key below would never end, and an empty alphabet would make the remainder
    // divide by zero, so in both cases the text is returned unchanged.
    if (text.isEmpty() || key.isEmpty() || alphabet.isEmpty())
        return text.isEmpty() ? QString() : text;
    QString extended = key;
    // Doubling may overshoot, which does no harm: a key of 3 for a text of 10 grows to 6 and then
    // 12, and the last 2 characters go unused.
    while (extended.size() < text.size())
        extended += extended;
    const int n = int(alphabet.size());
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const int a = BotPlus_IndexInAlphabet(text.at(i), alphabet);
        const int b = BotPlus_IndexInAlphabet(extended.at(i), alphabet);
        out += alphabet.at(BotPlus_Mod(a + b, n));
    }
    return out;
}

int BotPlus_SignificanceCode(const QString& s)
{
    // The texts are compared whole, with slash, accents and letter case, so callers must pass the
    // significance before splitting it: "Amplia evidencia/Evitar" gives 1, "Amplia evidencia"
    // alone gives 11.
    static const std::pair<const char16_t*, int> table[] = {
        {u"Amplia evidencia/Evitar", 1}, {u"Riesgo de duplicidad", 2}, {u"Evidencia menor/Precaución", 3},
        {u"Espaciar administración", 5}, {u"Medidas dietéticas", 6},   {u"Casos aislados o Teórica", 10},
    };
    for (const auto& [text, code] : table)
        if (s == QStringView(text))
            return code;
    return 11;
}

std::pair<QString, QString> BotPlus_SplitSignificance(const QString& s)
{
    // "Amplia evidencia/Evitar" gives "Amplia evidencia" and "Evitar"; the slash is in neither
    // half.
    const qsizetype at = s.indexOf(QLatin1Char('/'));
    if (at < 0)
        return {s, QString()};
    return {s.left(at), s.mid(at + 1)};
}

QByteArray BotPlus_SoapAction(const BotPlusSettings& settings)
{
    // The two parts are joined as they stand, so the configured namespace must bring its own
    // closing separator, as the default does with "/".
    return (settings.serviceNamespace + QStringLiteral("BotPlus2Key")).toUtf8();
}

QByteArray BotPlus_Envelope(const BotPlusSettings& settings, const QString& serviceName, const QStringList& params)
{
    const QString verif = BotPlus_VerifKey(settings.idVerifUser);
    const QString soap = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    // Declared before the first element so that Envelope carries the "soap" prefix; otherwise the
    // writer would make up a prefix of its own.
    w.writeNamespace(soap, QStringLiteral("soap"));
    w.writeStartElement(soap, QStringLiteral("Envelope"));
    w.writeStartElement(soap, QStringLiteral("Body"));
    // The operation in the service's namespace as the default one, so that
    // its parameters are in it too (document/literal).
    w.writeStartElement(QStringLiteral("BotPlus2Key"));
    w.writeAttribute(QStringLiteral("xmlns"), settings.serviceNamespace);
    w.writeTextElement(QStringLiteral("idVerifUser"), verif);
    w.writeTextElement(QStringLiteral("key"), BotPlus_Scramble(settings.key, verif, settings.alphabet));
    w.writeTextElement(QStringLiteral("username"), BotPlus_Scramble(settings.user, verif, settings.alphabet));
    // The service name is scrambled like the credentials, whereas the parameters below go in
    // readable form, with the writer escaping XML characters.
    w.writeTextElement(QStringLiteral("idservice"), BotPlus_Scramble(serviceName, verif, settings.alphabet));
    w.writeStartElement(QStringLiteral("parametros"));
    for (const QString& p : params)
        w.writeTextElement(QStringLiteral("string"), p);
    // The four closings end parametros, BotPlus2Key, Body and Envelope, in that order.
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

bool BotPlus_IsRefusal(const QString& reply)
{
    const QString up = reply.toUpper();
    return up == QStringLiteral("SERVICIO INEXISTENTE") || up == QStringLiteral("NO TIENE PERMISOS PARA ESE SERVICIO");
}

QList<BotPlusRecord> BotPlus_ParseRecords(const QString& reply)
{
    // The records come side by side without a common root, which XML requires, so WS is put around
    // them. That fixes the depths used below: WS is 1, Registro 2 and its fields 3. An empty reply
    // gives an empty list.
    QXmlStreamReader r(QStringLiteral("<WS>") + reply + QStringLiteral("</WS>"));
    QList<BotPlusRecord> records;
    int depth = 0;
    BotPlusRecord current;
    QString field;
    QString text;
    while (!r.atEnd()) {
        const auto token = r.readNext();
        if (token == QXmlStreamReader::DTD) {
            // Raising the error, not just leaving the loop, makes the check after it throw instead
            // of returning the records read so far.
            r.raiseError(QStringLiteral("DTD not allowed"));
            break;
        }
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 2 && r.name() == QLatin1String("Registro"))
                current = BotPlusRecord{};
            else if (depth == 3) {
                field = r.name().toString();
                text.clear();
            }
        } else if (token == QXmlStreamReader::Characters || token == QXmlStreamReader::EntityReference) {
            // Text inside elements nested in a field is joined to that field's text, while the
            // white space between fields, at depth 2, is left out.
            if (depth >= 3)
                text += r.text();
        } else if (token == QXmlStreamReader::EndElement) {
            // The depth is lowered after these tests, so an element's end sees the same depth as
            // its start. A field repeated within a record keeps its last text.
            if (depth == 3)
                current.insert(field, text);
            else if (depth == 2 && r.name() == QLatin1String("Registro"))
                records.append(current);
            --depth;
        }
    }
    // One error discards the whole reply, including records already completed.
    if (r.hasError())
        throw BotPlusXmlError(QStringLiteral("XML Load error:") + r.errorString());
    return records;
}

// ---- state

BotPlusState& BotPlusState::program()
{
    static BotPlusState state;
    return state;
}

void BotPlusState::reset(bool complete)
{
    QMutexLocker lock(&m_mutex);
    m_active = complete;
    // With no failure time, reset(false) leaves isActive false however long one waits, until a
    // later setActive or reset changes the state.
    m_failedAt = QDateTime();
}

void BotPlusState::setActive(bool active)
{
    QMutexLocker lock(&m_mutex);
    m_active = active;
    // Each failure restarts the wait from now. The clock runs while the mutex is held, so a
    // replacement clock must not call back into this object.
    m_failedAt = active ? QDateTime() : clock();
}

// With a bound of 5, a failure at 10:00 lets calls through from 10:05. m_active is left as it is,
// so until one of those calls has reported its outcome through setActive, others may pass as well.
bool BotPlusState::isActive(int retryMinutes) const
{
    QMutexLocker lock(&m_mutex);
    if (m_active)
        return true;
    // Not available since a failure: tried again once the bound has passed.
    return m_failedAt.isValid() && m_failedAt.addSecs(qint64(retryMinutes) * 60) <= clock();
}

bool BotPlusState::lastKnown() const
{
    QMutexLocker lock(&m_mutex);
    return m_active;
}

// ---- client

BotPlusClient::BotPlusClient(SettingsSource settings, BotPlusState* state)
    : m_settings(std::move(settings))
    , m_state(state)
{
}

QList<BotPlusRecord> BotPlusClient::query(const QString& serviceName, const QStringList& params)
{
    // Read once, so the checks, the envelope and the time-outs of one query all work from the same
    // settings.
    const BotPlusSettings s = m_settings();
    if (!s.complete()) {
        m_state->setActive(false);
        return {};
    }
    // The state is left alone here: recording a failure for a skipped call would push the retry
    // time further away with every query.
    if (!m_state->isActive(s.retryMinutes))
        return {};
    // The scramble carries its own key: only a checked TLS peer may see it.
    if (QUrl(s.url).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        LogWrite(QStringLiteral(": BOTPLUS: la dirección del servicio no es https; consulta no enviada"));
        m_state->setActive(false);
        return {};
    }
    HttpLimits limits;
    limits.totalTimeoutMs = s.timeoutMs;
    limits.stallTimeoutMs = s.timeoutMs;
    // The https check covers s.url and no other address, so a redirect must not be followed with
    // the credentials in the body.
    limits.maxRedirects = 0;
    HttpRequest request;
    request.url = s.url;
    request.method = "POST";
    request.body = BotPlus_Envelope(s, serviceName, params);
    request.headers = {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", '"' + BotPlus_SoapAction(s) + '"'}};
    const HttpResult result = HttpClient(limits).fetch(request);
    if (!result.ok) {
        LogWrite(QStringLiteral(": BOTPLUS: %1 %2").arg(serviceName, result.error));
        m_state->setActive(false);
        return {};
    }
    // The operation's result text; a SOAP fault or an envelope without it
    // is a failed call.
    QXmlStreamReader r(result.body);
    QString reply;
    bool found = false;
    bool fault = false;
    while (!r.atEnd()) {
        // Reading goes on to the end even after the result is found, so a later Fault or broken
        // XML still invalidates the reply.
        if (r.readNext() == QXmlStreamReader::DTD) {
            fault = true;
            break;
        }
        if (r.isStartElement()) {
            if (r.name() == QLatin1String("Fault"))
                fault = true;
            if (r.name() == QLatin1String("BotPlus2KeyResult")) {
                // Child elements would otherwise be an error; of them just the text is kept.
                // Records sent as escaped markup come out as XML text, ready for
                // BotPlus_ParseRecords.
                reply = r.readElementText(QXmlStreamReader::IncludeChildElements);
                found = true;
            }
        }
    }
    if (fault || r.hasError() || !found) {
        LogWrite(QStringLiteral(": BOTPLUS: %1 respuesta no válida").arg(serviceName));
        m_state->setActive(false);
        return {};
    }
    if (BotPlus_IsRefusal(reply)) {
        // A refusal counts as a failure, so the following queries wait out the retry bound too.
        // The state is set before the callback, which therefore already sees the service as
        // unavailable.
        m_state->setActive(false);
        if (onRefusal)
            onRefusal(QStringLiteral("BotPlus error : \n\n") + reply);
        return {};
    }
    // Set before parsing: when BotPlus_ParseRecords throws, the service stays marked available,
    // because it did answer.
    m_state->setActive(true);
    return BotPlus_ParseRecords(reply);
}

bool BotPlusClient::habilitado() const
{
    // Tells whether the user switched the service on, not whether it answers; query does not test
    // this switch itself.
    return m_settings().activo == 1;
}

bool BotPlusClient::disponible() const
{
    return m_state->lastKnown();
}

void BotPlusClient::ajustesGuardados()
{
    m_state->reset(m_settings().complete());
}

QList<DrugInfoService::Message> BotPlusClient::mensajes(const QString& codigo)
{
    // The service knows a medicine by its six-digit national code; the
    // program's seven-digit id carries the check digit behind it.
    const QString code = codigo.trimmed().size() == 7 ? codigo.trimmed().left(6) : codigo.trimmed();
    QList<Message> out;
    // A field missing from the record gives an empty string, here and in the other queries.
    for (const BotPlusRecord& rec : query(QStringLiteral("MENSAJES"), {code}))
        out.append(Message{rec.value(QStringLiteral("CODTIPOMENSAJE")), rec.value(QStringLiteral("TIPOMENSAJE")),
                           rec.value(QStringLiteral("CODMENSAJE")), rec.value(QStringLiteral("MENSAJE"))});
    return out;
}

QList<Interaccion> BotPlusClient::interacciones(const QStringList& codigos)
{
    QList<Interaccion> out;
    for (const BotPlusRecord& rec : query(QStringLiteral("INTERACCIONES"), codigos)) {
        Interaccion i;
        const QString sig = rec.value(QStringLiteral("SignificacionClinica"));
        std::tie(i.signif, i.valorSignif) = BotPlus_SplitSignificance(sig);
        i.codMedi1 = rec.value(QStringLiteral("CodigoMedicamento1"));
        i.nomMedi1 = rec.value(QStringLiteral("Medicamento1"));
        i.codPriAct1 = rec.value(QStringLiteral("CodigoPrincipioActivo1"));
        i.nomPriAct1 = rec.value(QStringLiteral("PrincipioActivo1"));
        i.codMedi2 = rec.value(QStringLiteral("CodigoMedicamento2"));
        i.nomMedi2 = rec.value(QStringLiteral("Medicamento2"));
        i.codPriAct2 = rec.value(QStringLiteral("CodigoPrincipioActivo2"));
        i.nomPriAct2 = rec.value(QStringLiteral("PrincipioActivo2"));
        // Takes the unsplit text, since the table holds both halves with the slash.
        i.semaforo = BotPlus_SignificanceCode(sig);
        out.append(i);
    }
    return out;
}

QList<InteraccionInfo> BotPlusClient::interaccionInfo(const QStringList& principiosActivos)
{
    QStringList params;
    // Empty names are left out so that they do not travel as empty parameters; if none remain, the
    // query is still made, with an empty list.
    for (const QString& p : principiosActivos)
        if (!p.isEmpty())
            params.append(p);
    QList<InteraccionInfo> out;
    // The field names are looked up with exact letter case: capitals here, mixed case in
    // interacciones.
    for (const BotPlusRecord& rec : query(QStringLiteral("INTERACCIONESINFO"), params)) {
        InteraccionInfo i;
        i.titulo = rec.value(QStringLiteral("TITULO"));
        i.medidas = rec.value(QStringLiteral("MEDIDAS"));
        i.naturaleza = rec.value(QStringLiteral("NATURALEZA"));
        i.sentido = rec.value(QStringLiteral("SENTIDO"));
        i.significacion = rec.value(QStringLiteral("SIGNIFICACION"));
        i.efecto = rec.value(QStringLiteral("EFECTO"));
        i.importancia = rec.value(QStringLiteral("IMPORTANCIA"));
        i.mecanismo = rec.value(QStringLiteral("MECANISMO"));
        i.evidencias = rec.value(QStringLiteral("EVIDENCIAS"));
        i.referencias = rec.value(QStringLiteral("REFERENCIAS"));
        out.append(i);
    }
    return out;
}

} // namespace qorv
