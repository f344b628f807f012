/*
 * Reads and writes users, their password history and the password policy's settings in the main
 * database. The policy object works through SqlSecurityPolicyStore, which installSeguridad hands
 * it at start-up; the users screen uses the free functions further down. Both sides write Usuario
 * and append to UsuSegPasw, and the hashing is the policy's: saveUser asks it for the hash,
 * changePassword receives the stored form ready made. Writes that belong together, or that depend
 * on a read, share one transaction.
 */
#include "data/SecurityStore.h"
#include "base/Language.h"

#include "data/AccessRights.h"

#include "base/Log.h"
#include "base/db/Database.h"
#include "data/DataModule.h"

#include <QSqlQuery>

namespace qorv {
namespace {

QSqlDatabase mainDb()
{
    return threadDatabase(DatabaseKind::Main);
}

// A Null column takes the caller's default: an unset IActiv reads as 1 (active), an unset iLock as
// 0. Text that is no number gives 0, not the default.
int intOr(const QVariant& v, int def)
{
    return v.isNull() ? def : v.toInt();
}

// Reads by position: indexes 0 to 5 follow the column order of kListColumns, so the two must
// change together.
UserListRow listRow(const QSqlQuery& q)
{
    UserListRow r;
    r.id = q.value(0).toInt();
    r.username = q.value(1).toString();
    r.nombre = q.value(2).toString();
    r.idPerfil = intOr(q.value(3), 0);
    r.iLock = intOr(q.value(4), 0);
    r.activo = intOr(q.value(5), 1) != 0;
    return r;
}

// Ends with a blank because callers append their WHERE clause. The password column is left out, so
// it cannot reach a UserListRow.
const QString kListColumns = QStringLiteral(
    "SELECT idUsuario, username, Nombre, idPerfil, iLock, IActiv FROM Usuario ");

} // namespace

// Finds super users too, unlike the lookup in saveUser. Should several rows share the name, the
// lowest idUsuario wins.
std::optional<PolicyUserRow> SqlSecurityPolicyStore::findUser(const QString& username)
{
    QSqlQuery q = runQuery(
        mainDb(),
        QStringLiteral("SELECT idUsuario, username, password, FecPassword, iLock, IActiv FROM Usuario "
                       "WHERE username = :u ORDER BY idUsuario LIMIT 1"),
        {{QStringLiteral("u"), username}});
    if (!q.next())
        return std::nullopt;
    PolicyUserRow u;
    u.id = q.value(0).toInt();
    u.username = q.value(1).toString();
    u.password = q.value(2).toString();
    u.fecPassword = dbToDateTime(q.value(3));
    u.iLock = intOr(q.value(4), 0);
    u.iActiv = intOr(q.value(5), 1);
    return u;
}

void SqlSecurityPolicyStore::setLock(int idUsuario, int iLock)
{
    updateRows(mainDb(), DatabaseKind::Main, QStringLiteral("Usuario"), {{QStringLiteral("iLock"), iLock}},
               QStringLiteral("idUsuario = :id"), {{QStringLiteral("id"), idUsuario}});
}

// The user row and the history row get the same stored form and the same moment, and are committed
// together: a password in use that the history does not know would escape a check against earlier
// passwords.
void SqlSecurityPolicyStore::changePassword(int idUsuario, const QString& stored, const QDateTime& when)
{
    QSqlDatabase db = mainDb();
    Transaction t(db);
    updateRows(db, DatabaseKind::Main, QStringLiteral("Usuario"),
               {{QStringLiteral("password"), stored}, {QStringLiteral("FecPassword"), when}},
               QStringLiteral("idUsuario = :id"), {{QStringLiteral("id"), idUsuario}});
    insertRow(db, DatabaseKind::Main, QStringLiteral("UsuSegPasw"),
              {{QStringLiteral("IDUsuario"), idUsuario},
               {QStringLiteral("FecPassword"), when},
               {QStringLiteral("Password"), stored}});
    t.commit();
}

QList<PasswordHistoryRow> SqlSecurityPolicyStore::history(int idUsuario)
{
    // rowid keeps rows of the same moment in the order they were written.
    QSqlQuery q = runQuery(mainDb(),
                           QStringLiteral("SELECT rowid, FecPassword, Password FROM UsuSegPasw WHERE IDUsuario = :id "
                                          "ORDER BY FecPassword DESC, rowid DESC"),
                           {{QStringLiteral("id"), idUsuario}});
    QList<PasswordHistoryRow> out;
    while (q.next())
        out.append(PasswordHistoryRow{q.value(0).toLongLong(), dbToDateTime(q.value(1)), q.value(2).toString()});
    return out;
}

// Replaces stored forms without touching FecPassword, so the passwords keep their age. Each update
// also requires the column to hold the text that was read: if the password changed in between, no
// row matches and the newer one stays. An empty new form skips its row.
void SqlSecurityPolicyStore::replaceStoredForms(int idUsuario, const StoredFormChange& user,
                                                const QList<StoredFormChange>& rows)
{
    QSqlDatabase db = mainDb();
    Transaction t(db);
    if (!user.stored.isEmpty())
        updateRows(db, DatabaseKind::Main, QStringLiteral("Usuario"), {{QStringLiteral("password"), user.stored}},
                   QStringLiteral("idUsuario = :id AND password = :leida"),
                   {{QStringLiteral("id"), idUsuario}, {QStringLiteral("leida"), user.read}});
    for (const auto& r : rows)
        if (!r.stored.isEmpty())
            updateRows(
                db, DatabaseKind::Main, QStringLiteral("UsuSegPasw"), {{QStringLiteral("Password"), r.stored}},
                QStringLiteral("rowid = :k AND IDUsuario = :id AND Password = :leida"),
                {{QStringLiteral("k"), r.key}, {QStringLiteral("id"), idUsuario}, {QStringLiteral("leida"), r.read}});
    t.commit();
}

QString SqlSecurityPolicyStore::readParamSeg()
{
    QSqlQuery q = runQuery(mainDb(), QStringLiteral("SELECT ParamSeg FROM CONF LIMIT 1"));
    return q.next() ? q.value(0).toString() : QString();
}

void SqlSecurityPolicyStore::writeParamSeg(const QString& text)
{
    QSqlDatabase db = mainDb();
    Transaction t(db);
    // There is no WHERE, so each CONF row gets the text. SQLite counts matched rows even when the
    // value is the same; zero therefore means an empty table, and the row is added.
    QSqlQuery q = runQuery(db, QStringLiteral("UPDATE CONF SET ParamSeg = :p"), {{QStringLiteral("p"), text}});
    if (q.numRowsAffected() <= 0)
        runQuery(db, QStringLiteral("INSERT INTO CONF (Param, Medicos, ParamSeg) VALUES ('', '', :p)"),
                 {{QStringLiteral("p"), text}});
    t.commit();
}

// The read, the merge and the write share one transaction. When merge gives nothing, or the same
// text, the function returns before the commit with nothing written. The result is the text that
// stands afterwards.
QString
SqlSecurityPolicyStore::updateParamSeg(const std::function<std::optional<QString>(const QString& stored)>& merge)
{
    QSqlDatabase db = mainDb();
    Transaction t(db);
    const QString stored = readParamSeg();
    const std::optional<QString> text = merge(stored);
    if (!text || *text == stored)
        return stored;
    writeParamSeg(*text);
    t.commit();
    return *text;
}

TSeguridad* installSeguridad(TDM& dm)
{
    if (!Seguridad()) {
        auto s = std::make_unique<TSeguridad>(std::make_unique<SqlSecurityPolicyStore>());
        // A failed load is only logged. The object is installed all the same, because the encoder
        // below needs one to hash passwords.
        try {
            s->LoadFromDB();
        } catch (const std::exception& e) {
            LogWrite(QStringLiteral(": ERROR: SEGURIDAD: no se ha podido leer ParamSeg: ")
                     + QString::fromUtf8(e.what()));
        }
        setSeguridad(std::move(s));
    }
    // A user row must never be written without a hash: an empty password
    // field would let the account in with an empty password.
    dm.setPasswordEncoder([](const QString& clear) {
        // Looked up at each call, not captured, so the encoder follows the policy object set at
        // that time. Without one the text is empty and the user is refused.
        TSeguridad* s = Seguridad();
        const QString stored = s ? s->Encriptar(clear) : QString();
        if (stored.isEmpty())
            throw DatabaseError(QStringLiteral("the password could not be stored as a hash: the user was not stored"));
        return stored;
    });
    return Seguridad();
}

// COALESCE makes a Null iSupUser count as 0; a plain iSupUser = 0 would drop those users from the
// list.
std::vector<UserListRow> listUsers()
{
    QSqlQuery q = runQuery(mainDb(),
                           kListColumns + QStringLiteral("WHERE COALESCE(iSupUser, 0) = 0 ORDER BY idUsuario"));
    std::vector<UserListRow> out;
    while (q.next())
        out.push_back(listRow(q));
    return out;
}

// A profile number outside 0 to 2 shows an empty name instead of being passed to PerfilNombre:
// idPerfil 3 gives an empty cell.
MemTable userListTable(TDM& dm)
{
    MemTable t(QStringLiteral("cdsUsuarios"));
    for (const char* name : {"username", "Nombre", "password", "Perfil"})
        t.addField(QLatin1String(name), FieldType::WideText);
    for (const char* name : {"iSupUser", "idUsuario", "IActiv"})
        t.addField(QLatin1String(name), FieldType::Integer);
    t.createDataSet();
    for (const UserListRow& u : listUsers()) {
        t.append(
            {{QStringLiteral("username"), u.username},
             {QStringLiteral("Nombre"), u.nombre},
             {QStringLiteral("password"), QStringLiteral("*****")},
             {QStringLiteral("Perfil"), u.idPerfil >= 0 && u.idPerfil <= 2 ? dm.PerfilNombre(u.idPerfil) : QString()},
             {QStringLiteral("iSupUser"), 0},
             {QStringLiteral("idUsuario"), u.id},
             {QStringLiteral("IActiv"), u.activo ? 1 : 0}});
    }
    return t;
}

std::optional<UserListRow> userById(int id)
{
    QSqlQuery q = runQuery(mainDb(), kListColumns + QStringLiteral("WHERE idUsuario = :id"),
                           {{QStringLiteral("id"), id}});
    if (!q.next())
        return std::nullopt;
    return listRow(q);
}

// Finds the listed user by name, updates or inserts it, then appends the history row; an exception
// on the way leaves before the commit. With `read` set, an update of that same row writes just the
// edited fields; without it, all fields are written as given.
int saveUser(const UserSave& user, TSeguridad& policy)
{
    QString newStored;
    if (user.newPassword) {
        // Hashed before the transaction opens, so a failed hash leaves the database untouched. A
        // typed but empty password is hashed too.
        newStored = policy.Encriptar(*user.newPassword);
        if (newStored.isEmpty())
            throw DatabaseError(QStringLiteral("password hash failed"));
    }
    QSqlDatabase db = mainDb();
    Transaction t(db);
    QSqlQuery q = runQuery(db,
                           QStringLiteral("SELECT idUsuario, password FROM Usuario WHERE username = :u "
                                          "AND COALESCE(iSupUser, 0) = 0 ORDER BY idUsuario LIMIT 1"),
                           {{QStringLiteral("u"), user.username}});
    int id = 0;
    // Becomes the hash for the history row: the new one, else that of the row found, else the one
    // copied from sourceId.
    QString stored = newStored;
    QVariantMap values{{QStringLiteral("Nombre"), user.nombre},     {QStringLiteral("username"), user.username},
                       {QStringLiteral("idPerfil"), user.idPerfil}, {QStringLiteral("iSupUser"), 0},
                       {QStringLiteral("iLock"), user.iLock},       {QStringLiteral("IActiv"), user.iActiv}};
    if (!newStored.isEmpty())
        values.insert(QStringLiteral("password"), newStored);
    if (q.next()) {
        id = q.value(0).toInt();
        if (stored.isEmpty())
            stored = q.value(1).toString();
        q.finish();
        if (user.read && user.read->id == id) {
            // A profile, lock or activity another administrator set since
            // the editor read the user is not put back from its copy.
            const std::optional<UserListRow> now = userById(id);
            const UserListRow& was = *user.read;
            const struct {
                const char* column;
                QVariant edited, read, stored;
            } fields[] = {
                {"Nombre", user.nombre, was.nombre, now ? QVariant(now->nombre) : QVariant()},
                {"idPerfil", user.idPerfil, was.idPerfil, now ? QVariant(now->idPerfil) : QVariant()},
                {"iLock", user.iLock, was.iLock, now ? QVariant(now->iLock) : QVariant()},
                {"IActiv", user.iActiv, was.activo ? 1 : 0, now ? QVariant(now->activo ? 1 : 0) : QVariant()},
            };
            // The lookup already matched the name and an iSupUser of 0 or Null, so neither is an
            // edit. Left in, they would keep `values` from ever being empty, and a save without
            // edits would still write.
            values.remove(QStringLiteral("username"));
            values.remove(QStringLiteral("iSupUser"));
            for (const auto& f : fields) {
                const QString column = QLatin1String(f.column);
                // Compared as text, so one test serves names and numbers. With idPerfil read as 2:
                // edited 2 is dropped and the stored value stays; edited 1 is written while the
                // row still holds 2; edited 1 is refused when the row now holds 0.
                if (f.edited.toString() == f.read.toString()) {
                    values.remove(column);
                    continue;
                }
                if (f.stored.toString() != f.read.toString())
                    throw UserChangedElsewhere(
                        Lng(QStringLiteral("WRN_USUARIO_CAMBIADO_EN_OTRO_PUESTO"),
                            QStringLiteral(
                                "ESTE USUARIO SE HA CAMBIADO EN OTRO PUESTO DESDE QUE SE ABRIO Y NO SE HA "
                                "GUARDADO NADA. SE MUESTRA COMO ESTA AHORA: REPITA EL CAMBIO SI HACE FALTA."))
                            .toStdString());
            }
        }
        if (!values.isEmpty())
            updateRows(db, DatabaseKind::Main, QStringLiteral("Usuario"), values, QStringLiteral("idUsuario = :id"),
                       {{QStringLiteral("id"), id}});
    } else {
        q.finish();
        // The user being edited, removed meanwhile, is not created again.
        if (user.read && user.read->username == user.username)
            throw UserChangedElsewhere(
                Lng(QStringLiteral("WRN_USUARIO_BORRADO_EN_OTRO_PUESTO"),
                    QStringLiteral("ESTE USUARIO SE HA BORRADO EN OTRO PUESTO Y NO SE HA GUARDADO NADA."))
                    .toStdString());
        // No listed user has this name, so an untouched password is copied from the sourceId row.
        // If that row is gone too, `stored` stays empty and the check below refuses the user.
        if (stored.isEmpty() && user.sourceId > 0) {
            QSqlQuery src = runQuery(db, QStringLiteral("SELECT password FROM Usuario WHERE idUsuario = :id"),
                                     {{QStringLiteral("id"), user.sourceId}});
            if (src.next())
                stored = src.value(0).toString();
            values.insert(QStringLiteral("password"), stored);
        }
        if (stored.isEmpty())
            throw DatabaseError(QStringLiteral("a new user needs a password"));
        id = int(insertRow(db, DatabaseKind::Main, QStringLiteral("Usuario"), values));
    }
    // Runs after updates and inserts alike. When the password was not changed, the old hash is
    // appended again with the policy's current time.
    if (policy.activa())
        insertRow(db, DatabaseKind::Main, QStringLiteral("UsuSegPasw"),
                  {{QStringLiteral("IDUsuario"), id},
                   {QStringLiteral("FecPassword"), policy.now()},
                   {QStringLiteral("Password"), stored}});
    t.commit();
    return id;
}

void deactivateUser(int id)
{
    updateRows(mainDb(), DatabaseKind::Main, QStringLiteral("Usuario"), {{QStringLiteral("IActiv"), 0}},
               QStringLiteral("idUsuario = :id"), {{QStringLiteral("id"), id}});
}

// Super users are left out of the count: a database that holds no others gives an empty message,
// like one without users.
QString pharmacistNeededMessage()
{
    if (administratorExists())
        return {};
    QSqlQuery q = runQuery(mainDb(), QStringLiteral("SELECT COUNT(*) FROM Usuario WHERE COALESCE(iSupUser, 0) = 0"));
    if (!q.next() || q.value(0).toInt() == 0)
        return {};
    return Lng(
        QStringLiteral("WRN_FALTA_FARMACEUTICO"),
        QStringLiteral("NINGÚN USUARIO TIENE EL PERFIL FARMACEUTICO, EL ÚNICO QUE ADMINISTRA USUARIOS Y PACIENTES. "
                       "AÑADA UN USUARIO FARMACEUTICO EN LA PANTALLA DE USUARIOS."));
}

bool administratorExists()
{
    QSqlQuery q = runQuery(mainDb(), QStringLiteral("SELECT COUNT(*) FROM Usuario WHERE idPerfil = 1"));
    return q.next() && q.value(0).toInt() > 0;
}

bool canManageUsers(const TDM& dm)
{
    return Puede(dm, Derecho::GestionarUsuarios);
}

} // namespace qorv
