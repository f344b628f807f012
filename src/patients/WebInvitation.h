#pragma once
// Inviting a phone to the patient's app: the number checked, the
// invitation sent, and when the cloud does not know the patient yet, the
// patient's current loads (or else the latest one) sent first and the
// invitation sent again. The calls are asynchronous (never on the
// user-interface thread) and handed in, so tests drive it without a
// network; one invitation runs at a time and every outcome is told.
#include <QString>

#include <functional>

namespace qorv {

// "+" and 7 to 15 digits, nothing else (blanks around are trimmed).
bool TelefonoWebValido(const QString& telefono);

class WebInvitation {
public:
    // An asynchronous call: it answers once through the callback (result,
    // error text; a non-empty error means the call itself failed).
    using Answer = std::function<void(int result, const QString& error)>;
    using Call = std::function<void(const Answer& done)>;

    struct Calls {
        std::function<void(const QString& telefono, const Answer&)> invitar;
        Call syncCargas; // the patient's current loads, stored take times, alarm, serial
        Call syncRecarga; // the latest load
    };
    enum class Outcome { Invited, NoLoads, Failed, Refused, Busy };
    // How it ended, with the message the user is shown.
    using Finished = std::function<void(Outcome, const QString& telefono, const QString& message)>;

    WebInvitation(Calls calls, Finished finished);

    // Starts an invitation; false when it was refused at once (not
    // enrolled, a bad number, one already running), `finished` told why.
    bool invitar(bool activado, const QString& telefono);
    bool running() const { return m_running; }

private:
    void sendInvite(bool afterLoads);
    void end(Outcome o, const QString& message);

    Calls m_calls;
    Finished m_finished;
    QString m_telefono;
    bool m_running = false;
};

} // namespace qorv
