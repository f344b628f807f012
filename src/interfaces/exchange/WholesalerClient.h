#pragma once
// The wholesaler's dispensation service: what a patient took from the
// pharmacy in a period, asked by the MD5 of the patient's identity number
// with basic authentication (the password travels as its MD5 digest).
// The reply's lines fill the dispensation-lines table that the point-of-sale
// folder fills too; both feed the reconciliation of the patient's treatment.
#include <QString>

#include <functional>
#include <stdexcept>

namespace qorv {

class MemTable;

// A fetch that failed: no answer, an error status, a reply that is not the
// expected JSON or a line that does not read. The text names the status or
// the line and member.
class WholesalerError : public std::runtime_error {
public:
    explicit WholesalerError(const QString& text)
        : std::runtime_error(text.toStdString())
    {
    }
    QString text() const { return QString::fromStdString(what()); }
};

struct WholesalerSettings {
    QString url; // cofa_url, taken as it stands
    QString cooperador; // cofa_cooperador
    QString usuario; // cofa_usu
    QString password; // cofa_pass deciphered
    int timeoutMs = 50000;
    // From the preferences; the time-out from [PREFERENCES] COFA_ESPERA (ms).
    static WholesalerSettings fromPreferences();
};

// What the client tells the user; the screen shows the program's dialogs,
// tests record them.
struct WholesalerPrompts {
    std::function<void(const QString&)> error; // a translated error message
    std::function<void(const QString&)> plain; // a plain message box
    std::function<void(const QString&)> html; // an error page, shown inert
};

// Defines the dispensation-lines fields and opens the table empty.
void Cofares_DefLineasFields(MemTable& lineas);

// MD5 of the text's UTF-8 bytes, 32 lower-case hexadecimal digits.
QString MD5HexLower(const QString& text);

// The member "message" of an error body; "'" read as '"' so that bodies
// quoted with single quotes parse. Empty when there is none.
QString Cofares_ErrorMessage(const QString& body);

// Empties `lineas` and fills it with the patient's dispensations of the
// period (texts of fourteen digits). Throws WholesalerError (after telling
// the user) when the request fails or the reply does not read; `lineas`
// is then empty.
void Cofares_GetLineasPaciente(int idPaciente, const QString& desde, const QString& hasta, MemTable& lineas,
                               const QString& clave, const WholesalerSettings& settings,
                               const WholesalerPrompts& prompts);

// The connection test: 0 when the service answered, else the HTTP status of
// its error reply (400 shows its message, 401 nothing, any other its page).
// Throws WholesalerError when no answer came at all (bounded by the
// settings' time-out).
int Cofares_TestConexion(const WholesalerSettings& settings, const WholesalerPrompts& prompts);

} // namespace qorv
