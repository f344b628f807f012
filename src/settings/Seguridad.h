#pragma once
// The password policy of the pharmacy and the checks made at login and when
// a password is set: one policy object for the whole run, its settings kept
// in the memo CONF.ParamSeg. The users and their password history are
// reached through a small store interface that the data module implements,
// so that this logic needs neither widgets nor the data module.
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace qorv {

// One row of Usuario as the policy sees it. A Null IActiv counts as active
// and a Null iLock as unlocked.
struct PolicyUserRow {
    int id = 0;
    QString username;
    QString password; // stored form: a hash, or the enciphered text of older versions
    QDateTime fecPassword; // invalid when empty
    int iLock = 0;
    int iActiv = 1;
};

// One row of the password history UsuSegPasw; `key` identifies the row.
struct PasswordHistoryRow {
    qint64 key = 0;
    QDateTime fecPassword;
    QString password;
};

// A stored form to be replaced by another: written only while the row still
// holds the form that was read. `key` names a history row (unused for the
// user's own row); an empty `stored` replaces nothing.
struct StoredFormChange {
    qint64 key = 0;
    QString read;
    QString stored;
};

// Where the policy reads and writes. Failures throw std::exception; each
// write leaves nothing half-written.
class SecurityPolicyStore {
public:
    virtual ~SecurityPolicyStore() = default;
    // The first user (by idUsuario) whose username equals `username` exactly.
    virtual std::optional<PolicyUserRow> findUser(const QString& username) = 0;
    virtual void setLock(int idUsuario, int iLock) = 0;
    // Sets password and FecPassword of the user's row and appends the same
    // value to the history, together.
    virtual void changePassword(int idUsuario, const QString& stored, const QDateTime& when) = 0;
    // The user's history, latest first.
    virtual QList<PasswordHistoryRow> history(int idUsuario) = 0;
    // Replaces stored forms without touching any date: the user's password
    // and each listed history row by key, each only while it still holds the
    // form read (another workstation may have changed the password since).
    virtual void replaceStoredForms(int idUsuario, const StoredFormChange& user,
                                    const QList<StoredFormChange>& rows) = 0;
    virtual QString readParamSeg() = 0;
    virtual void writeParamSeg(const QString& text) = 0;
    // Replaces ParamSeg by what `merge` makes of the text stored now, in one
    // write (nothing when it gives nothing or the same text); gives the text
    // stored afterwards. A store shared with other programs reads and writes
    // inside one write transaction.
    virtual QString updateParamSeg(const std::function<std::optional<QString>(const QString& stored)>& merge);
};

// tValid: the unit of nValid.
enum TValidUnit { kValidIlimitado = 0, kValidDias = 1, kValidMeses = 2, kValidAnos = 3 };

class TSeguridad {
public:
    explicit TSeguridad(std::unique_ptr<SecurityPolicyStore> store);

    SecurityPolicyStore& store() { return *m_store; }

    // --- Settings (ParamSeg) -------------------------------------------------
    int NmaxFallos = 3;
    int nValid = 0;
    int tValid = kValidIlimitado;
    int Minpass = 0;
    int Histpass = 0;
    int Pernull = 0;
    int IactivSeg = 0;

    void SetNmaxFallos(int v) { NmaxFallos = v; }
    void SetnValid(int v) { nValid = v; }
    void SettValid(int v) { tValid = v; }
    void SetMinpass(int v) { Minpass = v; }
    void SetHistpass(int v) { Histpass = v; }
    void SetIactivSeg(int v) { IactivSeg = v; }
    bool activa() const { return IactivSeg == 1; }

    // The seven lines "name=value" with CR LF after each.
    QString ParamSegText() const;
    // Takes the values of a ParamSeg text; keys in any letter case, a missing
    // key or a value that is not an integer keeps the value held now.
    void ParseParamSeg(const QString& text);
    // Reads ParamSeg (empty keeps the defaults above: policy off).
    void LoadFromDB();
    // Takes the policy as stored when it changed since this workstation last
    // read or saved it (another workstation saved it): called where the
    // policy is applied, at a login and a password change, so that a policy
    // switched on or tightened elsewhere applies without a restart. A policy
    // that cannot be read keeps the one held (logged). True when it changed.
    bool ReadStoredPolicy();
    // Writes the settings changed here since the last load or save over
    // ParamSeg as stored; afterwards the object holds what is stored. A
    // setting changed here and at another workstation since refuses the
    // save (RowEditRefused; nothing written, the object holds the stored
    // settings).
    void SaveToDB();

    // --- User under test and failed logins --------------------------------------
    // Failures are counted per user name: changing the name does not reset
    // the count of another, so alternating names cannot avoid the lock.
    const QString& Usuario() const { return m_usuario; }
    void SetUsuario(const QString& name) { m_usuario = name; }
    int Fallos() const { return m_fallos.value(m_usuario); }
    void SetFallos(int count);
    // One more failure of Usuario while the policy is on; at NmaxFallos the
    // account is locked. With the policy off nothing is counted.
    void IncFallos();
    // Whether Usuario's failures keep it out now: only with the policy on,
    // once they reached NmaxFallos. A count whose account an administrator
    // has unlocked since, at any workstation, ends here (cleared).
    bool IntentosAgotados();

    // --- Checks ---------------------------------------------------------------------
    // The stored form of a new password (a salted hash).
    QString Encriptar(const QString& clear) const;
    bool BloquearUsuario(const QString& name, bool unlock, QString* msg = nullptr);
    bool ValidarLogin(const QString& name, const QString& password, QString* msg);
    bool ValidarClaveNueva(const QString& name, const QString& password, QString* msg);
    bool CambiarClave(const QString& name, const QString& password, QString* msg);
    QDateTime FechaCaducidad(const QString& name);
    // Whether the policy asks `name` to change the password now.
    bool Caducada(const QString& name);
    // After a successful login: a password still in the enciphered form of
    // older versions is replaced by a hash, and so are the user's history
    // rows in that form. Dates stay as they were. False when nothing needed
    // converting or the store failed (logged; the login still stands).
    bool CompletarLogin(const QString& name, const QString& password);

    // The maker's service account whose password never expires: the
    // setting's value (letter case aside); empty means none.
    static QString CuentaServicio();

    // For tests: the clock and the cost of new hashes.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }
    QDateTime now() const { return m_now ? m_now() : QDateTime::currentDateTime(); }
    void setHashIterations(int iterations) { m_iterations = iterations; }

private:
    std::unique_ptr<SecurityPolicyStore> m_store;
    QString m_readParamSeg; // the settings as last loaded or saved
    QString m_storedParamSeg; // ParamSeg as stored then, as text
    QString m_usuario;
    QHash<QString, int> m_fallos;
    std::function<QDateTime()> m_now;
    int m_iterations;
};

// Checks of the user editor's fields, first failure wins. In `modeNew` the
// password is required; when editing, empty password fields keep the stored
// password. `policy` applies the new-password rules to a typed password
// (null: none). True and an empty message when the entry may be saved.
struct UserEntry {
    QString usuario;
    QString nombre;
    QString clave;
    QString confirmar;
};
bool ValidarDatosUsuario(const UserEntry& d, bool modeNew, TSeguridad* policy, QString* msg);

// The run's one policy object (null before the start-up installs it).
TSeguridad* Seguridad();
void setSeguridad(std::unique_ptr<TSeguridad> s);

} // namespace qorv
