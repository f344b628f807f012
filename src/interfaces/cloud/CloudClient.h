#pragma once
// The thin client beneath every cloud feature: the three verbs with their
// headers, the login, and the reply text every caller tests one way:
// - more than five characters: the reply body;
// - one to five characters: a failure code, the HTTP status in decimal or
//   "-1" when no answer came ("0": nothing was sent, the tax id is missing);
// - the empty text: an empty reply.
//
// Requests run on the calling thread (a background worker's, or a thread of
// CloudAsync.h for the screens) over the program's HTTP client: TLS 1.2 or
// later with the certificate and host checked, no redirect followed, 50 s
// at most. Nothing here opens a dialog: messages go to the sink the program
// installs, on the user-interface thread, and a run of failures shows one
// box. Tokens and activation codes never reach the log or a box.
#include "settings/Preferences.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <stdexcept>

namespace qorv {

using CloudIdentity = TPreferences::CloudIdentity;

// Where the verbs read the pharmacy's tax id, token and connection state:
// by default the preferences' published copy (empty without preferences).
void setCloudIdentitySource(std::function<CloudIdentity()> source);
CloudIdentity identidadNube();

// The route that selects the outside table service (its address unchanged,
// its own token, never the pharmacy header).
inline const QString kRutaTablas = QStringLiteral("AIRTABLE");

enum class CloudReplyKind { Empty, Failure, Reply };
CloudReplyKind claseRespuesta(const QString& reply);
inline bool esRespuesta(const QString& reply)
{
    return claseRespuesta(reply) == CloudReplyKind::Reply;
}

// The GET answer when the tax id is missing: an empty follow-up list.
inline const QString kListaVacia = QStringLiteral("{\"listaSeguimientosPaciente\":[]}");

QString PostJSON(const QString& body, const QString& address, bool withAuthorization);
// The address is `address` + "/" + route, or `address` alone for the table
// route. Failure: the empty text (the status shown when `showError`).
QString GetJSON(const QString& route, const QString& address, bool withAuthorization, bool showError);
QString PatchJSON(const QString& route, const QString& body, const QString& address, bool withAuthorization);

// The outcome of a request behind the reply text, for callers that must
// not take a short successful body for a failure code.
struct CloudResponse {
    bool sent = false; // false: refused before sending (no tax id)
    bool ok = false; // a 2xx answer arrived whole
    int status = 0; // 0: no answer
    QString body;
    QString text() const; // the reply text of the convention
};
CloudResponse cloudRequest(const QByteArray& method, const QString& route, const QString& url, const QString& body,
                           bool withAuthorization, bool showError);

// A login reply that is not what the service sends.
class CloudReplyError : public std::runtime_error {
public:
    explicit CloudReplyError(const QString& text)
        : std::runtime_error(text.toStdString())
    {
    }
};

// The pharmacy's login: the token as JSON text (between quotation marks), a
// failure code, or the empty text when the cloud is off. Throws
// CloudReplyError for a reply without "jwtToken" (a short body that is not
// a status included).
QString AutenticarSync(const QString& nif, const QString& activationCode);

// Shows the text (secrets masked) only in translation and workshop mode
// ("-TODO"). Always true.
bool MensajeDepuracion(const QString& text);

// --- Messages --------------------------------------------------------------
// Who shows a message box; called on the user-interface thread. Without
// one, messages are only logged. Installing one starts a new run of
// failures (its first failure shows a box).
void setCloudMessageSink(std::function<void(const QString&)> show);
// A plain message.
void cloudNotice(const QString& text);
// A failure: logged always; each distinct text shown once until a request
// succeeds again.
void cloudFailure(const QString& text);
// The values of tokens and activation codes in a JSON text, masked.
QString maskSecrets(const QString& text);

// The bound of every request (50 s); tests shorten it.
void setCloudRequestTimeout(int ms);

} // namespace qorv
