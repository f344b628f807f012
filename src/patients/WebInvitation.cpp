/*
 * Sends an app invitation as a chain of asynchronous calls. When the cloud answers 0 to the first
 * attempt, the current loads are uploaded, or failing those the latest load, and the invitation is
 * tried once more. The running flag is held from the start of the chain until end() reports the
 * outcome. The callbacks keep a pointer to the object, so it must outlive a pending call.
 */
#include "patients/WebInvitation.h"

#include "base/Language.h"

#include <QRegularExpression>

namespace qorv {

namespace {

QString invitationError()
{
    return Lng(QStringLiteral("ERR_INVITACION_WEB"), QStringLiteral("Ha habido un error al enviar la invitación"));
}

} // namespace

bool TelefonoWebValido(const QString& telefono)
{
    // The plus sign is required: "+1234567" passes with seven digits, "+123456" and "1234567" do
    // not.
    static const QRegularExpression re(QStringLiteral("^\\+[0-9]{7,15}$"));
    return re.match(telefono.trimmed()).hasMatch();
}

WebInvitation::WebInvitation(Calls calls, Finished finished)
    : m_calls(std::move(calls))
    , m_finished(std::move(finished))
{
}

bool WebInvitation::invitar(bool activado, const QString& telefono)
{
    // This reports directly and not through end(), which would clear the flag of the invitation
    // still under way.
    if (m_running) {
        m_finished(
            Outcome::Busy, telefono,
            Lng(QStringLiteral("WRN_INVITACION_EN_CURSO"), QStringLiteral("YA SE ESTA ENVIANDO UNA INVITACION")));
        return false;
    }
    if (!activado) {
        m_finished(
            Outcome::Refused, telefono,
            Lng(QStringLiteral("WRN_PACIENTE_NO_NUBE"), QStringLiteral("El paciente no está activado en la nube")));
        return false;
    }
    if (!TelefonoWebValido(telefono)) {
        m_finished(Outcome::Refused, telefono,
                   Lng(QStringLiteral("ERR_TELEFONO_WEB"),
                       QStringLiteral("ERROR: HAY QUE INTRODUCIR UN NÚMERO DE TELÉFONO VÁLIDO. +34XXXXXXXXX")));
        return false;
    }
    m_telefono = telefono.trimmed();
    // Set before the first call: if that call answers at once, end() clears the flag, and setting
    // it afterwards would leave it on for good.
    m_running = true;
    sendInvite(false);
    return true;
}

void WebInvitation::sendInvite(bool afterLoads)
{
    m_calls.invitar(m_telefono, [this, afterLoads](int r, const QString& error) {
        if (!error.isEmpty() || r == 2) {
            end(Outcome::Failed, invitationError() + (error.isEmpty() ? QString() : QStringLiteral(": ") + error));
            return;
        }
        if (r == 1) {
            end(Outcome::Invited,
                Lng(QStringLiteral("MSG_INVITACION_ENVIADA"),
                    QStringLiteral("Se ha enviado la invitación al número de teléfono")));
            return;
        }
        // afterLoads limits the chain to two attempts; without it, a repeated 0 would upload and
        // invite in a loop.
        if (r != 0 || afterLoads) {
            // The loads were sent and the cloud still does not know the
            // patient, or an answer nobody expects: said, not swallowed.
            end(Outcome::Failed, invitationError());
            return;
        }
        // The cloud does not know the patient: its loads go first.
        m_calls.syncCargas([this](int s, const QString& cargasError) {
            if (!cargasError.isEmpty() || s == 2) {
                end(Outcome::Failed, invitationError());
                return;
            }
            // 1 means the loads went up and the invitation can be repeated. Any other answer left
            // at this point falls through to the latest load.
            if (s == 1) {
                sendInvite(true);
                return;
            }
            m_calls.syncRecarga([this](int t, const QString& recargaError) {
                if (!recargaError.isEmpty() || t == 2) {
                    end(Outcome::Failed, invitationError());
                    return;
                }
                if (t == 0) {
                    end(Outcome::NoLoads,
                        Lng(QStringLiteral("WRN_SIN_CARGAS_NUBE"),
                            QStringLiteral("No hay cargas de este paciente, hay que crear una carga para poder subir "
                                           "el paciente a la nube")));
                    return;
                }
                sendInvite(true);
            });
        });
    });
}

void WebInvitation::end(Outcome o, const QString& message)
{
    // Cleared before the handler runs, so that it finds running() false; an invitation started
    // from inside it would otherwise be answered with Busy.
    m_running = false;
    m_finished(o, m_telefono, message);
}

} // namespace qorv
