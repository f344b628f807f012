#pragma once
// The pharmacy's connection to the maker's cloud service, as the interface
// settings make it: the login's answer read, and the hooks through which the
// cloud subsystem provides the login and its background posting.
#include <QString>

#include <functional>

namespace qorv {

struct CloudLoginAnswer {
    enum class Kind {
        Connected,     // a success reply with a token
        NotAuthorised, // "404": wrong code or pharmacy not authorised
        Unreachable,   // "-1": no connection
        Invalid,       // anything else: an error body is not a token
    };
    Kind kind = Kind::Invalid;
    QString token; // the token without its quotes, only when connected
};

// Reads the login's answer: "404", "-1", or the token as a JSON string
// ("\"...\""). Only a non-empty JSON string counts as a token.
CloudLoginAnswer LeerRespuestaLoginNube(const QString& answer);

// The login (tax id and code, trimmed) as the cloud client answers it;
// null until the cloud subsystem provides one.
using CloudLogin = std::function<QString(const QString& nif, const QString& code)>;
void setCloudLogin(CloudLogin login);
const CloudLogin& cloudLogin();

// Starts or pauses the background posting to the cloud; null until the
// data module's scheduler exists (the setting then takes effect at the
// next start).
using CloudScheduler = std::function<void(bool run)>;
void setCloudScheduler(CloudScheduler scheduler);
const CloudScheduler& cloudScheduler();

} // namespace qorv
