#pragma once
// The pharmacy's connection to the maker's cloud service, as the interface
// settings make it: the login's answer read, and the hooks through which the
// cloud subsystem provides the login and its background posting.
#include <QString>

#include <functional>

class QObject;

namespace qorv {

struct CloudLoginAnswer {
    enum class Kind {
        Connected, // a success reply with a token
        NotAuthorised, // "404": wrong code or pharmacy not authorised
        Unreachable, // "-1": no connection
        Invalid, // anything else: an error body is not a token
    };
    Kind kind = Kind::Invalid;
    QString token; // the token without its quotes, only when connected
};

// Reads the login's answer: "404", "-1", or the token as a JSON string
// ("\"...\""). Only a non-empty JSON string counts as a token.
CloudLoginAnswer LeerRespuestaLoginNube(const QString& answer);

// The login (tax id and code, trimmed), run off the user-interface thread:
// `done` comes back on `context`'s thread with the cloud client's answer,
// or with `error` (non-empty) when the login failed in a way the answer
// cannot say (a reply that is not the service's, an address refused); it
// never comes once `context` is gone. Null until the program provides one.
using CloudLoginDone = std::function<void(const QString& answer, const QString& error)>;
using CloudLogin = std::function<void(QObject* context, const QString& nif, const QString& code, CloudLoginDone done)>;
void setCloudLogin(CloudLogin login);
const CloudLogin& cloudLogin();

// Starts or pauses the background posting to the cloud; null until the
// data module's scheduler exists (the setting then takes effect at the
// next start).
using CloudScheduler = std::function<void(bool run)>;
void setCloudScheduler(CloudScheduler scheduler);
const CloudScheduler& cloudScheduler();

} // namespace qorv
