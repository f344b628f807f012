#pragma once
// The password policy's store on the main database (tables Usuario,
// UsuSegPasw and the CONF row), the start-up of the run's one policy object,
// and the user rows that the users screen lists and edits.
#include "data/MemTable.h"
#include "settings/Seguridad.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <stdexcept>
#include <vector>

namespace qorv {

class TDM;

class SqlSecurityPolicyStore : public SecurityPolicyStore {
public:
    std::optional<PolicyUserRow> findUser(const QString& username) override;
    void setLock(int idUsuario, int iLock) override;
    void changePassword(int idUsuario, const QString& stored, const QDateTime& when) override;
    QList<PasswordHistoryRow> history(int idUsuario) override;
    void replaceStoredForms(int idUsuario, const StoredFormChange& user, const QList<StoredFormChange>& rows) override;
    QString readParamSeg() override;
    void writeParamSeg(const QString& text) override;
    QString updateParamSeg(const std::function<std::optional<QString>(const QString& stored)>& merge) override;
};

// Creates the policy object on the main database, reads its settings (a
// settings row that cannot be read leaves the policy off and is logged) and
// lets the data module store new users' passwords as hashes. Safe to call
// again: an existing policy object is kept.
TSeguridad* installSeguridad(TDM& dm);

// --- The users screen -----------------------------------------------------------

// A listed user; the password never leaves the store.
struct UserListRow {
    int id = 0;
    QString username;
    QString nombre;
    int idPerfil = 0;
    int iLock = 0;
    bool activo = true;
};

// The users that are not super users, by idUsuario.
std::vector<UserListRow> listUsers();
// The same as the users grid shows them: username, Nombre, password (always
// "*****"), Perfil (the profile's translated name), iSupUser, then the
// hidden idUsuario and IActiv.
MemTable userListTable(TDM& dm);
std::optional<UserListRow> userById(int id);

// What the user editor saves. `newPassword` is null when the password was
// left as it was.
struct UserSave {
    QString username;
    QString nombre;
    int idPerfil = 0;
    int iLock = 0;
    int iActiv = 1;
    std::optional<QString> newPassword;
    // The row being edited: when the name was changed and no listed user has
    // the new name, the new row keeps that row's stored password.
    int sourceId = 0;
    // That row as the editor showed it: the save then writes only the
    // fields changed from it, and refuses (UserChangedElsewhere) when
    // another workstation changed one of those fields or removed the user
    // since.
    std::optional<UserListRow> read;
};

// A user edit refused because the user changed at another workstation;
// what() is the message for the user.
class UserChangedElsewhere : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Saves as the editor does: the listed user (not a super user) with exactly
// that user name is updated, else a row is added; a typed password is stored
// as a hash, an untouched one stays as stored; with the policy on a history
// row with the stored password is appended. One transaction. Returns the
// user's id; throws DatabaseError.
int saveUser(const UserSave& user, TSeguridad& policy);

// Deactivates a user (the row stays).
void deactivateUser(int id);

// Managing users (new, edit, deactivate, policy) is for the administrator
// profile. While no user of that profile exists at all (a new installation)
// anyone may manage, or nobody could ever log in as one.
bool canManageUsers(const TDM& dm);
bool administratorExists();
// Users exist, but none has the administrator profile (FARMACEUTICO): the
// message that says one is needed. Empty when there is such a user, or no
// user at all (a new installation, which starts on the users screen).
QString pharmacistNeededMessage();

} // namespace qorv
