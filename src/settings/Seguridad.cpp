/*
 * Applies the password policy and checks, changes and expires user passwords through a
 * SecurityPolicyStore. The policy is a set of integers kept as name=value lines in one stored
 * text; the object remembers that text as last read, so that it can notice and merge changes made
 * at other stations. Failed attempts are counted in memory per user, and reaching the limit locks
 * the account in the store. New passwords are stored as hashes, and CompletarLogin converts
 * entries left in the older enciphered form. One shared instance is reached through Seguridad()
 * and has to be set first.
 */
#include "settings/Seguridad.h"

#include "base/IniFile.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/SharedChecks.h"
#include "base/TextCipher.h"
#include "base/db/RowEdit.h"
#include "settings/PasswordHash.h"
#include "settings/Settings.h"

#include <QStringList>

#include <exception>

namespace qorv {
namespace {

// The maker's service account: its password never expires. Its name is a
// setting of the shared INI so that no account name is built into the code.
const IniKey& serviceAccountKey()
{
    static const IniKey key{IniScope::Shared, QStringLiteral("VERSION"), QStringLiteral("CUENTASERVICIO"),
                            QStringLiteral("Xolt")};
    return key;
}

QString msgUsuarioInexistente()
{
    return Lng(QStringLiteral("ERR_SEG_USUARIO_INEXISTENTE"), QStringLiteral("Usuario Inexitente"));
}

QString msgProblemasDb()
{
    return Lng(QStringLiteral("ERR_SEG_PROBLEMAS_ACT_DB"),
               QStringLiteral("Problemas Actualizacion de la Base de datos"));
}

// Lets callers pass a null msg when they need only the result. The methods below clear the message
// at their start, so a text left from an earlier call is not taken for a new error.
void setMsg(QString* msg, const QString& text)
{
    if (msg)
        *msg = text;
}

// The zero date of the stored dates: a password without a date of change
// counts from it and so has expired.
QDateTime zeroDate()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

// Ties a name in the stored text to its field by member pointer, so the same row works on this
// object and on the temporary ones used for merging.
struct ParamName {
    const char* name;
    int TSeguridad::*field;
};

// Writing, parsing, reloading and merging all loop over this list. A new policy setting therefore
// needs its row here, and the order of the rows is the order of the lines written.
const ParamName kParams[] = {
    {"NmaxFallos", &TSeguridad::NmaxFallos}, {"nValid", &TSeguridad::nValid},     {"tValid", &TSeguridad::tValid},
    {"Minpass", &TSeguridad::Minpass},       {"Histpass", &TSeguridad::Histpass}, {"Pernull", &TSeguridad::Pernull},
    {"IactivSeg", &TSeguridad::IactivSeg},
};

// The clear text of a value in the enciphered form of older versions.
std::optional<QString> legacyClear(const QString& stored)
{
    // DescifrarTexto reports failure through a special return value, which is turned into nullopt
    // here so that it cannot be hashed as if it were a password.
    const QString clear = DescifrarTexto(stored);
    if (clear == cipherFailureValue())
        return std::nullopt;
    return clear;
}

std::unique_ptr<TSeguridad>& instance()
{
    static std::unique_ptr<TSeguridad> s;
    return s;
}

} // namespace

// Takes ownership of the store. A null store is enough for the temporary objects that only parse
// and write policy text, but LoadFromDB, SaveToDB and the user checks need a real one.
TSeguridad::TSeguridad(std::unique_ptr<SecurityPolicyStore> store)
    : m_store(std::move(store))
    , m_iterations(kPasswordHashIterations)
{
    // Until something is loaded, the built-in defaults are the baseline against which SaveToDB
    // finds local changes.
    m_readParamSeg = ParamSegText();
}

QString TSeguridad::ParamSegText() const
{
    QStringList lines;
    for (const auto& p : kParams)
        lines << QLatin1String(p.name) + QLatin1Char('=') + QString::number(this->*p.field);
    return memoText(lines);
}

// Changes only the fields named in the text; the others keep their values, so a caller that wants
// defaults for missing keys must start from a fresh object. Names ignore case and outer blanks:
// "minpass =8" sets Minpass to 8. If a name is repeated, the last readable line wins.
void TSeguridad::ParseParamSeg(const QString& text)
{
    for (const QString& line : memoLines(text)) {
        // A line without "=" gives -1 and one that starts with it gives 0; neither has a name, so
        // both are skipped.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString name = line.left(eq).trimmed();
        int value = 0;
        if (!parseIniInteger(line.mid(eq + 1), &value))
            continue;
        for (const auto& p : kParams) {
            if (name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0)
                this->*p.field = value;
        }
    }
}

// Lets merge decide on the text as it is stored at this moment, not as it was at loading. Returns
// what is stored afterwards: a nullopt from merge, or a text equal to the stored one, leads to no
// write.
QString SecurityPolicyStore::updateParamSeg(const std::function<std::optional<QString>(const QString& stored)>& merge)
{
    const QString stored = readParamSeg();
    const std::optional<QString> text = merge(stored);
    if (!text || *text == stored)
        return stored;
    writeParamSeg(*text);
    return *text;
}

void TSeguridad::LoadFromDB()
{
    // Two forms are remembered. The raw text is compared in ReadStoredPolicy to notice a change,
    // while m_readParamSeg, written out again from the fields, has a line for every setting and is
    // the baseline of the merge in SaveToDB.
    m_storedParamSeg = m_store->readParamSeg();
    ParseParamSeg(m_storedParamSeg);
    m_readParamSeg = ParamSegText();
}

// Takes over a policy changed at another station and returns true only then. A missing store, a
// failed read or an unchanged text leaves the fields alone. When the text has changed, all fields
// are replaced, including edits not yet saved.
bool TSeguridad::ReadStoredPolicy()
{
    if (!m_store)
        return false;
    QString stored;
    try {
        stored = m_store->readParamSeg();
    } catch (const std::exception& e) {
        LogWrite(QStringLiteral(": ERROR: SEGURIDAD: no se ha podido leer ParamSeg: ") + QString::fromUtf8(e.what()));
        return false;
    }
    if (stored == m_storedParamSeg)
        return false;
    // A key missing from what is stored now has its default, as at a start.
    TSeguridad now(nullptr);
    now.ParseParamSeg(stored);
    for (const auto& p : kParams)
        this->*p.field = now.*p.field;
    m_storedParamSeg = stored;
    m_readParamSeg = ParamSegText();
    LogWrite(QStringLiteral("SEGURIDAD: parametros cambiados en otro puesto: ") + m_readParamSeg.simplified());
    return true;
}

// Merges three states of each setting: as last read, as set here and as stored now. With Minpass
// read as 6 and set here to 8, a stored 6 becomes 8, a stored 8 needs nothing, and a stored 7 is a
// conflict. One conflict stops the whole save and ends in RowEditRefused. If the store itself
// throws, the baselines are untouched and the save can be repeated.
void TSeguridad::SaveToDB()
{
    QStringList conflicts;
    const QString after = m_store->updateParamSeg([&](const QString& stored) -> std::optional<QString> {
        TSeguridad read(nullptr), now(nullptr);
        read.ParseParamSeg(m_readParamSeg);
        now.ParseParamSeg(stored);
        for (const auto& p : kParams) {
            const int here = this->*p.field;
            // A setting not changed here keeps the stored value, so changes to different settings
            // at two stations both survive.
            if (here == read.*p.field || here == now.*p.field)
                continue;
            if (now.*p.field != read.*p.field)
                conflicts << QLatin1String(p.name);
            now.*p.field = here;
        }
        if (!conflicts.isEmpty())
            return std::nullopt;
        return now.ParamSegText();
    });
    // Both outcomes leave the object with the stored settings.
    ParseParamSeg(after);
    m_storedParamSeg = after;
    m_readParamSeg = ParamSegText();
    if (!conflicts.isEmpty()) {
        LogWrite(QStringLiteral("SEGURIDAD: cambiado en otro puesto, no se ha guardado nada: ")
                 + conflicts.join(QStringLiteral(", ")));
        throw RowEditRefused(
            RowEditOutcome::ChangedElsewhere,
            Lng(QStringLiteral("WRN_SEGURIDAD_CAMBIADA_EN_OTRO_PUESTO"),
                QStringLiteral("LOS PARAMETROS DE SEGURIDAD SE HAN CAMBIADO EN OTRO PUESTO DESDE QUE SE "
                               "LEYERON Y NO SE HA GUARDADO NADA. SE MUESTRAN COMO ESTAN AHORA: REPITA EL "
                               "CAMBIO SI HACE FALTA.")));
    }
}

void TSeguridad::SetFallos(int count)
{
    if (count == 0)
        m_fallos.remove(m_usuario);
    else
        m_fallos.insert(m_usuario, count);
}

void TSeguridad::IncFallos()
{
    // With the policy off no lock is set: a count would only refuse the
    // right password later, with nothing stored to say why.
    if (!activa())
        return;
    const int n = Fallos() + 1;
    // Counted before the comparison: with NmaxFallos at 3, the third failure locks the account.
    m_fallos.insert(m_usuario, n);
    if (n >= NmaxFallos)
        BloquearUsuario(m_usuario, false);
}

// Tells whether the current user has used up the attempts. A count at the limit is checked against
// the store, and an account found unlocked has its count cleared and may try again. If the user is
// not found or the store fails, the answer stays true.
bool TSeguridad::IntentosAgotados()
{
    const int n = Fallos();
    if (!activa() || n < NmaxFallos)
        return false;
    // The count that reached the limit locked the account; the account
    // found unlocked was unlocked since.
    if (n > 0) {
        try {
            const auto u = m_store->findUser(m_usuario);
            if (u && u->iLock == 0) {
                SetFallos(0);
                return false;
            }
        } catch (const std::exception& e) {
            LogWrite(QStringLiteral(": ERROR: SEGURIDAD: ") + QString::fromUtf8(e.what()));
        }
    }
    return true;
}

QString TSeguridad::Encriptar(const QString& clear) const
{
    return hashPassword(clear, m_iterations);
}

// Sets or clears the stored lock. With IactivSeg at 0 it returns true without touching the store,
// so true does not prove that a lock was written. Unlocking leaves the failure count alone;
// IntentosAgotados clears it later.
bool TSeguridad::BloquearUsuario(const QString& name, bool unlock, QString* msg)
{
    setMsg(msg, QString());
    if (IactivSeg == 0)
        return true;
    try {
        const auto u = m_store->findUser(name);
        if (!u) {
            setMsg(msg, msgUsuarioInexistente());
            return false;
        }
        m_store->setLock(u->id, unlock ? 0 : 1);
        if (!unlock)
            LogWrite(QStringLiteral("SEGURIDAD: cuenta bloqueada: ") + name);
        return true;
    } catch (const std::exception& e) {
        LogWrite(QStringLiteral(": ERROR: SEGURIDAD: ") + QString::fromUtf8(e.what()));
        setMsg(msg, msgProblemasDb());
        return false;
    }
}

// Only checks: it neither counts a failure nor looks at expiry, which are left to IncFallos and
// Caducada. The lock is tested before the password, so a locked account gets the same answer for a
// right and a wrong one. Errors of the store are not caught here and reach the caller.
bool TSeguridad::ValidarLogin(const QString& name, const QString& password, QString* msg)
{
    setMsg(msg, QString());
    const auto u = m_store->findUser(name);
    if (!u || u->iActiv == 0) {
        // An inactive user is reported as not existing.
        setMsg(msg, msgUsuarioInexistente());
        return false;
    }
    if (u->iLock == 1) {
        setMsg(msg,
               Lng(QStringLiteral("ERR_SEG_CUENTA_USUARIO_BLOQUEDA"),
                   QStringLiteral("Cuenta de usuario Bloqueado. Pongase en contacto con el administrador")));
        return false;
    }
    if (!passwordMatches(password, u->password)) {
        setMsg(msg, Lng(QStringLiteral("ERR_SEG_CONTRASENA_INCORRECTA"), QStringLiteral("Contraseña Incorrecta")));
        return false;
    }
    return true;
}

bool TSeguridad::ValidarClaveNueva(const QString& name, const QString& password, QString* msg)
{
    setMsg(msg, QString());
    if (IactivSeg == 0)
        return true;
    // Every string contains the empty string, so without the first test an empty name would refuse
    // every password.
    if (!name.isEmpty() && password.contains(name, Qt::CaseSensitive)) {
        setMsg(msg,
               Lng(QStringLiteral("ERR_SEG_USUARIO_EN_CONTRASENA"),
                   QStringLiteral("La Contraseña no puede contener en nombre de usuario")));
        return false;
    }
    if (password.size() < Minpass) {
        setMsg(
            msg,
            Lng(QStringLiteral("ERR_SEG_TAMANO_CONTASENA"), QStringLiteral("La longitud de la contraseña MENOR que : "))
                + QLatin1Char(' ') + QString::number(Minpass));
        return false;
    }
    if (Histpass > 0) {
        if (const auto u = m_store->findUser(name)) {
            const QList<PasswordHistoryRow> rows = m_store->history(u->id);
            // Stops at whichever ends first: with Histpass 5 and three rows, three are compared.
            // The rows hold stored forms, so passwordMatches is needed instead of a text
            // comparison.
            for (int i = 0; i < rows.size() && i < Histpass; ++i) {
                if (passwordMatches(password, rows.at(i).password)) {
                    setMsg(msg,
                           Lng(QStringLiteral("ERR_SEG_CONTRASENA_YA_UTILIZADA"),
                               QStringLiteral("Contraseña ya utilizada. Ultimos Cambios : "))
                               + QLatin1Char(' ') + QString::number(Histpass));
                    return false;
                }
            }
        }
    }
    return true;
}

// Stores the hash and the time of change together, the time being what FechaCaducidad counts from.
// The policy is not applied here; ValidarClaveNueva has to be called before.
bool TSeguridad::CambiarClave(const QString& name, const QString& password, QString* msg)
{
    setMsg(msg, QString());
    try {
        const auto u = m_store->findUser(name);
        if (!u) {
            setMsg(msg, msgUsuarioInexistente());
            return false;
        }
        const QString stored = Encriptar(password);
        // An empty hash means that hashing failed. The throw goes to the catch below, so nothing
        // is stored and the caller gets the general database message.
        if (stored.isEmpty())
            throw std::runtime_error("password hash failed");
        m_store->changePassword(u->id, stored, now());
        LogWrite(QStringLiteral("SEGURIDAD: contraseña cambiada: ") + name);
        return true;
    } catch (const std::exception& e) {
        LogWrite(QStringLiteral(": ERROR: SEGURIDAD: ") + QString::fromUtf8(e.what()));
        setMsg(msg, msgProblemasDb());
        return false;
    }
}

// Works out the moment after which the password counts as expired. Cases without expiry return 100
// days from now, which is always ahead; an unknown user gets yesterday and an unknown tValid the
// zero date, both expired.
QDateTime TSeguridad::FechaCaducidad(const QString& name)
{
    const QDateTime t = now();
    const auto u = m_store->findUser(name);
    if (!u)
        return t.addDays(-1);
    const QString service = CuentaServicio();
    if (!service.isEmpty() && name.compare(service, Qt::CaseInsensitive) == 0)
        return t.addDays(100);
    // Without a date of change and with 90 days of validity, the result is 30 March 1900, long
    // past.
    const QDateTime base = u->fecPassword.isValid() ? u->fecPassword : zeroDate();
    switch (tValid) {
    case kValidIlimitado:
        return t.addDays(100);
    case kValidDias:
        return base.addDays(nValid);
    case kValidMeses:
        return base.addMonths(nValid);
    case kValidAnos:
        return base.addMonths(nValid * 12);
    default:
        return zeroDate();
    }
}

bool TSeguridad::Caducada(const QString& name)
{
    return now() > FechaCaducidad(name);
}

// Run after a login, it replaces older stored forms of the password and its history with hashes.
// True means that something was converted; false also covers having nothing to convert, so it must
// not be read as a refused login.
bool TSeguridad::CompletarLogin(const QString& name, const QString& password)
{
    try {
        const auto u = m_store->findUser(name);
        if (!u || !passwordMatches(password, u->password))
            return false;
        // An empty new form marks the user's own password as needing no change, because it is
        // already a hash.
        StoredFormChange user{0, u->password, QString()};
        if (!isPasswordHash(u->password)) {
            user.stored = Encriptar(password);
            if (user.stored.isEmpty())
                return false;
        }
        QList<StoredFormChange> converted;
        for (const PasswordHistoryRow& h : m_store->history(u->id)) {
            if (isPasswordHash(h.password))
                continue;
            const auto clear = legacyClear(h.password);
            // An entry that cannot be deciphered stays as it is and does not stop the others.
            if (!clear)
                continue;
            const StoredFormChange c{h.key, h.password, Encriptar(*clear)};
            // Nothing has been written yet, so a failed hash leaves the user and the whole history
            // as they were.
            if (c.stored.isEmpty())
                return false;
            converted.append(c);
        }
        if (user.stored.isEmpty() && converted.isEmpty())
            return false;
        m_store->replaceStoredForms(u->id, user, converted);
        LogWrite(QStringLiteral("SEGURIDAD: contraseñas de ") + name + QStringLiteral(" guardadas como hash"));
        return true;
    } catch (const std::exception& e) {
        LogWrite(QStringLiteral(": ERROR: SEGURIDAD: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

QString TSeguridad::CuentaServicio()
{
    return serviceAccountKey().read().trimmed();
}

// Checks the fields of the user form in order and reports the first problem only. A null policy
// skips the password rules but not the required fields or the confirmation.
bool ValidarDatosUsuario(const UserEntry& d, bool modeNew, TSeguridad* policy, QString* msg)
{
    setMsg(msg, QString());
    if (d.usuario.trimmed().isEmpty()) {
        setMsg(msg, Lng(QStringLiteral("ERR_USUARIO_OBLIGATORIO"), QStringLiteral("Usuario es un campo obligatorio.")));
        return false;
    }
    if (d.nombre.trimmed().isEmpty()) {
        setMsg(msg, Lng(QStringLiteral("ERR_NOMBRE_OBLIGATORIO"), QStringLiteral("NOMBRE ES UN CAMPO OBLIGATORIO")));
        return false;
    }
    // Editing with both password fields left empty keeps the stored password.
    const bool typed = modeNew || !d.clave.isEmpty() || !d.confirmar.isEmpty();
    if (!typed)
        return true;
    if (d.clave.trimmed().isEmpty()) {
        setMsg(msg, Lng(QStringLiteral("ERR_CLAVE_OBLIGATORIO"), QStringLiteral("Clave es un campo obligatorio.")));
        return false;
    }
    if (d.clave.trimmed() != d.confirmar.trimmed()) {
        setMsg(msg,
               Lng(QStringLiteral("ERR_CLAVE_CONFIRM_NO_CORRECTA"),
                   QStringLiteral("La confirmación de la clave no es correcta.")));
        return false;
    }
    if (policy) {
        policy->SetUsuario(d.usuario);
        QString m;
        if (!policy->ValidarClaveNueva(d.usuario, d.clave, &m)) {
            setMsg(msg, m);
            return false;
        }
    }
    return true;
}

// Returns null until setSeguridad has been given an object. The caller does not own the result.
TSeguridad* Seguridad()
{
    return instance().get();
}

void setSeguridad(std::unique_ptr<TSeguridad> s)
{
    // Destroys the previous object, so pointers obtained earlier from Seguridad() must not be used
    // after this.
    instance() = std::move(s);
}

} // namespace qorv
