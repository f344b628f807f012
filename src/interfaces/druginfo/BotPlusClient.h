#pragma once
// The drug-information service (BotPlus): one SOAP 1.1 operation,
// BotPlus2Key, whose credentials travel scrambled with the Base64 form of
// the verification identity as key. The scramble carries its own key, so
// the endpoint must be https with its certificate checked. Three queries
// (INTERACCIONES, INTERACCIONESINFO, MENSAJES) fill plain records; the
// program-wide state tells the screens whether the service answers. Calls
// block the calling thread: screens run them off theirs.
#include "rules/DrugInformation.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace qorv {

struct BotPlusSettings {
    int activo = 0; // Bot_activo
    QString url; // Bot_url
    QString user; // Bot_user
    QString idVerifUser; // Bot_IDVerifUser
    QString key; // Bot_key, deciphered
    // Fixed by the service; installation values of Qorv.ini [INSTALACION]
    // (Bot_namespace, Bot_alfabeto) with placeholder defaults.
    QString serviceNamespace;
    QString alphabet;
    int retryMinutes = 5; // [INSTALACION] Bot_reintento
    int timeoutMs = 20000; // the longest call
    // The four credentials and the address hold values.
    bool complete() const;
    static BotPlusSettings fromPreferences();
};

// The scramble's pieces, as the service undoes them.
QString BotPlus_EncodeBase64(const QString& text);
// The Base64 form of the verification identity without its "=" signs: the
// idVerifUser sent and the key of every scramble.
QString BotPlus_VerifKey(const QString& idVerifUser);
int BotPlus_IndexInAlphabet(QChar c, const QString& alphabet);
int BotPlus_Mod(int a, int b);
QString BotPlus_Scramble(const QString& text, const QString& key, const QString& alphabet);
// 1 strongest; a text outside the table is weaker than all six (11).
int BotPlus_SignificanceCode(const QString& significance);
// SIGNIF and VALORSIGNIF: split at the first "/".
std::pair<QString, QString> BotPlus_SplitSignificance(const QString& significance);

// The request of one query: the envelope and its SOAPAction.
QByteArray BotPlus_Envelope(const BotPlusSettings& settings, const QString& serviceName, const QStringList& params);
QByteArray BotPlus_SoapAction(const BotPlusSettings& settings);

using BotPlusRecord = QHash<QString, QString>;

// A reply that is not well-formed once wrapped: "XML Load error:" and why.
class BotPlusXmlError : public std::runtime_error {
public:
    explicit BotPlusXmlError(const QString& text)
        : std::runtime_error(text.toStdString())
    {
    }
};

// The reply is one of the two refusals (whole text, any letter case).
bool BotPlus_IsRefusal(const QString& reply);
// The records "WS/Registro" of a reply, each element's text by its name.
// Throws BotPlusXmlError.
QList<BotPlusRecord> BotPlus_ParseRecords(const QString& reply);

// BotPlusEstado: available or not, for the whole program. A failure is
// tried again once the settings' retry bound has passed.
class BotPlusState {
public:
    static BotPlusState& program();
    // At start and whenever the settings are stored.
    void reset(bool complete);
    void setActive(bool active);
    // BotPlus_IsActive: available, or failed longer ago than the bound.
    bool isActive(int retryMinutes) const;
    // What the screens show: the last call's outcome.
    bool lastKnown() const;
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };

private:
    mutable QMutex m_mutex;
    bool m_active = true; // until a call fails
    QDateTime m_failedAt;
};

class BotPlusClient : public DrugInteractionService {
public:
    using SettingsSource = std::function<BotPlusSettings()>;
    explicit BotPlusClient(SettingsSource settings = &BotPlusSettings::fromPreferences,
                           BotPlusState* state = &BotPlusState::program());

    // A refusal reply, in the calling thread (the screen shows
    // "BotPlus error : " and the reply once the call is back).
    std::function<void(const QString& message)> onRefusal;

    // One query: the records of its reply; none when the state is not
    // available, the call failed or was refused. Throws BotPlusXmlError.
    QList<BotPlusRecord> query(const QString& serviceName, const QStringList& params);

    // DrugInfoService
    bool habilitado() const override;
    QList<Message> mensajes(const QString& codigo) override;
    // DrugInteractionService
    bool disponible() const override;
    QList<Interaccion> interacciones(const QStringList& codigos) override;
    QList<InteraccionInfo> interaccionInfo(const QStringList& principiosActivos) override;
    // Available again exactly when the four settings hold values.
    void ajustesGuardados() override;

private:
    SettingsSource m_settings;
    BotPlusState* m_state;
};

// Screens run the calls through inBackground (base/net/BackgroundCall.h)
// with this kind; each call is bounded by the settings' time-out.
extern const QString kDrugInfoCalls;

} // namespace qorv
