// The password policy's store on the real schema: the user and history rows
// it reads and writes, the users screen's save with its overwrite-by-name
// rules, the administrator test, and users added by the data module.
#include "base/ProgramFolder.h"
#include "base/TextCipher.h"
#include "base/db/Database.h"
#include "base/db/RowEdit.h"
#include "data/SecurityStore.h"
#include "settings/PasswordHash.h"
#include "settings/Seguridad.h"
#include "support/PeerProcess.h"
#include "support/data/DataFixture.h"
#include "support/data/OtherWorkstation.h"

#include <gtest/gtest.h>

using namespace qorv;

namespace {

const QDateTime kT1(QDate(2026, 1, 10), QTime(8, 0));
const QDateTime kT2(QDate(2026, 2, 10), QTime(8, 0));

class SecurityStoreTest : public test::DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        setSeguridad(nullptr);
        policy = installSeguridad(*dm);
        ASSERT_NE(policy, nullptr);
        policy->setHashIterations(1000);
    }
    void TearDown() override
    {
        setSeguridad(nullptr);
        DataModuleTest::TearDown();
    }

    int user(const QString& username, const QString& stored, int perfil = 0, int supUser = 0)
    {
        return int(insert(QStringLiteral("Usuario"),
                          {{QStringLiteral("Nombre"), username.toUpper()},
                           {QStringLiteral("username"), username},
                           {QStringLiteral("password"), stored},
                           {QStringLiteral("idPerfil"), perfil},
                           {QStringLiteral("iSupUser"), supUser},
                           {QStringLiteral("iLock"), 0},
                           {QStringLiteral("IActiv"), 1}}));
    }
    QVariant value(int id, const QString& column)
    {
        return dm->fgleerdato(QStringLiteral("SELECT \"%1\" FROM Usuario WHERE idUsuario = :id").arg(column),
                              {{QStringLiteral("id"), id}});
    }
    int historyRows(int id)
    {
        return dm
            ->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM UsuSegPasw WHERE IDUsuario = :id"),
                         {{QStringLiteral("id"), id}})
            .toInt();
    }

    TSeguridad* policy = nullptr;
    SqlSecurityPolicyStore store;
};

TEST_F(SecurityStoreTest, UserAndHistoryRows)
{
    const int ana = user(QStringLiteral("ana"), QStringLiteral("h0"));
    user(QStringLiteral("ana"), QStringLiteral("sup"), 1, 1); // a later row of the same name

    ASSERT_TRUE(store.findUser(QStringLiteral("ana")));
    EXPECT_EQ(store.findUser(QStringLiteral("ana"))->id, ana); // the first by id
    EXPECT_FALSE(store.findUser(QStringLiteral("ANA"))); // exact name
    EXPECT_FALSE(store.findUser(QString()));

    // A change writes the row and the history together; the history comes
    // latest first, rows of one moment in the order written.
    store.changePassword(ana, QStringLiteral("h1"), kT1);
    store.changePassword(ana, QStringLiteral("h2"), kT2);
    store.changePassword(ana, QStringLiteral("h3"), kT2);
    const auto u = store.findUser(QStringLiteral("ana"));
    EXPECT_EQ(u->password, QStringLiteral("h3"));
    EXPECT_EQ(u->fecPassword, kT2);
    QList<PasswordHistoryRow> h = store.history(ana);
    ASSERT_EQ(h.size(), 3);
    EXPECT_EQ(h.at(0).password, QStringLiteral("h3"));
    EXPECT_EQ(h.at(1).password, QStringLiteral("h2"));
    EXPECT_EQ(h.at(2).password, QStringLiteral("h1"));
    EXPECT_EQ(h.at(2).fecPassword, kT1);

    // Replacing stored forms touches no date and no other row, and a form
    // that is no longer the one read stays.
    store.replaceStoredForms(ana, {0, QStringLiteral("h3"), QStringLiteral("conv3")},
                             {{h.at(2).key, QStringLiteral("h1"), QStringLiteral("conv1")},
                              {h.at(1).key, QStringLiteral("h1"), QStringLiteral("conv2")}});
    EXPECT_EQ(store.findUser(QStringLiteral("ana"))->password, QStringLiteral("conv3"));
    EXPECT_EQ(store.findUser(QStringLiteral("ana"))->fecPassword, kT2);
    const QList<PasswordHistoryRow> after = store.history(ana);
    EXPECT_EQ(after.at(2).password, QStringLiteral("conv1"));
    EXPECT_EQ(after.at(2).fecPassword, kT1);
    EXPECT_EQ(after.at(1).password, QStringLiteral("h2"));

    // Locks.
    store.setLock(ana, 1);
    EXPECT_EQ(store.findUser(QStringLiteral("ana"))->iLock, 1);
}

TEST_F(SecurityStoreTest, ParamSegIsOneRowWrittenAndReadBack)
{
    policy->NmaxFallos = 4;
    policy->Minpass = 7;
    policy->IactivSeg = 1;
    policy->SaveToDB();
    policy->Minpass = 9;
    policy->SaveToDB();
    EXPECT_EQ(count(QStringLiteral("CONF")), 1);
    EXPECT_EQ(store.readParamSeg(),
              QStringLiteral("NmaxFallos=4\r\nnValid=0\r\ntValid=0\r\nMinpass=9\r\nHistpass=0\r\n"
                             "Pernull=0\r\nIactivSeg=1\r\n"));

    // The next run's policy object starts from it.
    setSeguridad(nullptr);
    TSeguridad* next = installSeguridad(*dm);
    EXPECT_EQ(next->Minpass, 9);
    EXPECT_EQ(next->NmaxFallos, 4);
    EXPECT_TRUE(next->activa());
}

TEST_F(SecurityStoreTest, SavingFollowsTheUserEditor)
{
    const int root = user(QStringLiteral("root"), QStringLiteral("sup-stored"), 1, 1);

    // New user, policy off: a hash, no history, no date of change.
    UserSave eva;
    eva.username = QStringLiteral("eva");
    eva.nombre = QStringLiteral("Eva");
    eva.idPerfil = 2;
    eva.newPassword = QStringLiteral("Eva_1");
    const int evaId = saveUser(eva, *policy);
    const QString evaStored = value(evaId, QStringLiteral("password")).toString();
    EXPECT_TRUE(verifyPasswordHash(QStringLiteral("Eva_1"), evaStored));
    EXPECT_EQ(value(evaId, QStringLiteral("idPerfil")).toInt(), 2);
    EXPECT_EQ(historyRows(evaId), 0);
    EXPECT_TRUE(value(evaId, QStringLiteral("FecPassword")).isNull());

    // Edit without a new password, policy on: same row, password kept, a
    // history row with it, the date of change untouched.
    policy->IactivSeg = 1;
    UserSave edit = eva;
    edit.nombre = QStringLiteral("Eva Diaz");
    edit.newPassword.reset();
    edit.iLock = 1;
    edit.sourceId = evaId;
    EXPECT_EQ(saveUser(edit, *policy), evaId);
    EXPECT_EQ(value(evaId, QStringLiteral("password")).toString(), evaStored);
    EXPECT_EQ(value(evaId, QStringLiteral("Nombre")).toString(), QStringLiteral("Eva Diaz"));
    EXPECT_EQ(value(evaId, QStringLiteral("iLock")).toInt(), 1);
    EXPECT_EQ(historyRows(evaId), 1);
    EXPECT_TRUE(value(evaId, QStringLiteral("FecPassword")).isNull());

    // A new name makes a new row that keeps the edited user's password; the
    // old row stays.
    UserSave renamed = edit;
    renamed.username = QStringLiteral("eva2");
    const int eva2Id = saveUser(renamed, *policy);
    EXPECT_NE(eva2Id, evaId);
    EXPECT_EQ(value(eva2Id, QStringLiteral("password")).toString(), evaStored);
    EXPECT_EQ(value(evaId, QStringLiteral("username")).toString(), QStringLiteral("eva"));

    // The name of another listed user overwrites that user's row.
    UserSave overwrite;
    overwrite.username = QStringLiteral("eva2");
    overwrite.nombre = QStringLiteral("Otra");
    overwrite.newPassword = QStringLiteral("Otra_2");
    const int before = count(QStringLiteral("Usuario"));
    EXPECT_EQ(saveUser(overwrite, *policy), eva2Id);
    EXPECT_EQ(count(QStringLiteral("Usuario")), before);
    EXPECT_TRUE(verifyPasswordHash(QStringLiteral("Otra_2"), value(eva2Id, QStringLiteral("password")).toString()));

    // A super user's name gives a separate listed row; the super user stays.
    UserSave sameAsRoot;
    sameAsRoot.username = QStringLiteral("root");
    sameAsRoot.nombre = QStringLiteral("Root");
    sameAsRoot.newPassword = QStringLiteral("Root_3");
    const int rootListed = saveUser(sameAsRoot, *policy);
    EXPECT_NE(rootListed, root);
    EXPECT_EQ(value(root, QStringLiteral("password")).toString(), QStringLiteral("sup-stored"));
    QStringList listed;
    for (const UserListRow& r : listUsers())
        listed << r.username + QLatin1Char('/') + QString::number(r.id);
    EXPECT_EQ(listed,
              (QStringList{QStringLiteral("eva/%1").arg(evaId), QStringLiteral("eva2/%1").arg(eva2Id),
                           QStringLiteral("root/%1").arg(rootListed)}));

    // A new user without any password is refused and nothing is written.
    UserSave noPassword;
    noPassword.username = QStringLiteral("nadie");
    noPassword.nombre = QStringLiteral("Nadie");
    const int users = count(QStringLiteral("Usuario"));
    const int history = count(QStringLiteral("UsuSegPasw"));
    EXPECT_THROW(saveUser(noPassword, *policy), DatabaseError);
    EXPECT_EQ(count(QStringLiteral("Usuario")), users);
    EXPECT_EQ(count(QStringLiteral("UsuSegPasw")), history);

    // Deactivated users stay listed and can no longer log in.
    deactivateUser(evaId);
    EXPECT_FALSE(userById(evaId)->activo);
    QString msg;
    EXPECT_FALSE(policy->ValidarLogin(QStringLiteral("eva"), QStringLiteral("Eva_1"), &msg));
    EXPECT_EQ(msg, QStringLiteral("Usuario Inexitente"));
}

// Two administrators with one user open: a save writes only the fields its
// editor changed, so another's change of other fields stays; a field both
// changed (a profile lowered elsewhere) is not put back, and a user removed
// meanwhile is not created again: refused, nothing written.
TEST_F(SecurityStoreTest, AnEditNeverRevertsWhatAnotherWorkstationSaved)
{
    const int eva = user(QStringLiteral("eva"), QStringLiteral("stored"), 1);
    test::OtherWorkstation other;
    const QVariantMap where{{QStringLiteral("id"), eva}};
    const auto opened = [&] {
        const std::optional<UserListRow> u = userById(eva);
        EXPECT_TRUE(u);
        UserSave s;
        s.username = u->username;
        s.nombre = u->nombre;
        s.idPerfil = u->idPerfil;
        s.iLock = u->iLock;
        s.iActiv = u->activo ? 1 : 0;
        s.sourceId = eva;
        s.read = u;
        return s;
    };

    UserSave a = opened();
    other.exec(QStringLiteral("UPDATE Usuario SET idPerfil = 2 WHERE idUsuario = :id"), where);
    a.nombre = QStringLiteral("EVA DIAZ");
    EXPECT_EQ(saveUser(a, *policy), eva);
    EXPECT_EQ(value(eva, QStringLiteral("Nombre")).toString(), QStringLiteral("EVA DIAZ"));
    EXPECT_EQ(value(eva, QStringLiteral("idPerfil")).toInt(), 2) << "the profile set elsewhere stays";

    UserSave b = opened();
    other.exec(QStringLiteral("UPDATE Usuario SET idPerfil = 0, IActiv = 0 WHERE idUsuario = :id"), where);
    b.iLock = 1;
    b.idPerfil = 1;
    EXPECT_THROW(saveUser(b, *policy), UserChangedElsewhere);
    EXPECT_EQ(value(eva, QStringLiteral("idPerfil")).toInt(), 0);
    EXPECT_EQ(value(eva, QStringLiteral("IActiv")).toInt(), 0);
    EXPECT_EQ(value(eva, QStringLiteral("iLock")).toInt(), 0) << "nothing of the refused save is written";
    // Only the lock changed here: stored, and the deactivation stays.
    UserSave lockOnly = opened();
    other.exec(QStringLiteral("UPDATE Usuario SET IActiv = 1 WHERE idUsuario = :id"), where);
    lockOnly.iLock = 1;
    EXPECT_EQ(saveUser(lockOnly, *policy), eva);
    EXPECT_EQ(value(eva, QStringLiteral("iLock")).toInt(), 1);
    EXPECT_EQ(value(eva, QStringLiteral("IActiv")).toInt(), 1);

    UserSave c = opened();
    other.exec(QStringLiteral("DELETE FROM Usuario WHERE idUsuario = :id"), where);
    c.nombre = QStringLiteral("EVA");
    EXPECT_THROW(saveUser(c, *policy), UserChangedElsewhere);
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Usuario WHERE username = 'eva'")).toInt(), 0);
}

TEST_F(SecurityStoreTest, DataModuleUsersGetAHashOrAreNotStored)
{
    const int id = dm->Usuario_Add(QStringLiteral("Luis"), QStringLiteral("luis"), QStringLiteral("Luis_1"), false);
    EXPECT_TRUE(verifyPasswordHash(QStringLiteral("Luis_1"), value(id, QStringLiteral("password")).toString()));

    // Without a policy object no hash can be made: an empty password field
    // would match an empty password, so the user is not stored at all.
    ASSERT_TRUE(passwordMatches(QString(), QString()));
    setSeguridad(nullptr);
    const int users = count(QStringLiteral("Usuario"));
    EXPECT_THROW(dm->Usuario_Add(QStringLiteral("Eva"), QStringLiteral("eva"), QString(), true), DatabaseError);
    EXPECT_EQ(count(QStringLiteral("Usuario")), users);
}

TEST_F(SecurityStoreTest, ManagingUsersNeedsTheAdministratorOnceOneExists)
{
    EXPECT_TRUE(canManageUsers(*dm)); // a new installation
    user(QStringLiteral("aux"), QStringLiteral("x"), 0);
    user(QStringLiteral("carga"), QStringLiteral("x"), 2);
    EXPECT_FALSE(administratorExists());
    EXPECT_TRUE(canManageUsers(*dm));

    user(QStringLiteral("farma"), QStringLiteral("x"), 1);
    EXPECT_TRUE(administratorExists());
    EXPECT_FALSE(canManageUsers(*dm)); // nobody logged in
    const struct {
        const char* name;
        bool manages;
    } cases[] = {{"aux", false}, {"carga", false}, {"farma", true}};
    for (const auto& c : cases) {
        ASSERT_TRUE(dm->Usuario_CheckLogin(QString::fromLatin1(c.name), QString()));
        EXPECT_EQ(canManageUsers(*dm), c.manages) << c.name;
    }
}

// A user logs in with a password stored the older way while the password is
// changed on another workstation: the change is not overwritten by the
// stored form of the password that was typed.
TEST_F(SecurityStoreTest, ALoginDoesNotUndoAPasswordChangedMeanwhile)
{
    const int ana = user(QStringLiteral("ana"), CifrarTexto(QStringLiteral("Antigua1")));
    ASSERT_TRUE(policy->ValidarLogin(QStringLiteral("ana"), QStringLiteral("Antigua1"), nullptr));
    const QString nueva = policy->Encriptar(QStringLiteral("Nueva_22"));
    test::OtherWorkstation otro;
    {
        test::AtNextBegin entre(dm->mainDb(), [&] {
            otro.exec(QStringLiteral("UPDATE Usuario SET password = :p WHERE idUsuario = :id"),
                      {{QStringLiteral("p"), nueva}, {QStringLiteral("id"), ana}});
        });
        policy->CompletarLogin(QStringLiteral("ana"), QStringLiteral("Antigua1"));
        EXPECT_TRUE(entre.fired());
    }
    EXPECT_EQ(value(ana, QStringLiteral("password")).toString(), nueva);
    EXPECT_TRUE(policy->ValidarLogin(QStringLiteral("ana"), QStringLiteral("Nueva_22"), nullptr));
    EXPECT_FALSE(policy->ValidarLogin(QStringLiteral("ana"), QStringLiteral("Antigua1"), nullptr));
}

// Another workstation: its own policy object, read at its start, takes the
// settings of its arguments ("name=value") and saves them.
TEST(SecurityPolicyPeer, Run)
{
    if (test::peerRole().isEmpty()) {
        GTEST_SKIP() << "run by the two-program tests only";
    }
    setExecutableNameOverride(QStringLiteral("Qorv"));
    {
        TDM other;
        ASSERT_EQ(other.Open(), OpenStatus::Opened);
        setSeguridad(nullptr);
        TSeguridad* s = installSeguridad(other);
        ASSERT_NE(s, nullptr);
        s->ParseParamSeg(test::peerArguments().join(QStringLiteral("\r\n")));
        s->SaveToDB();
        setSeguridad(nullptr);
    }
    setExecutableNameOverride(QString());
}

// Both workstations read the policy at their start; the other one saves a
// change, then this one saves its own: a setting each are both kept, the
// same setting changed both ways is refused and the stored one shown.
TEST_F(SecurityStoreTest, APolicySavedHereKeepsWhatAnotherWorkstationSaved)
{
    struct Case {
        const char* what;
        QStringList there;
        int minpassHere, nmaxHere; // this workstation's change
        bool refused;
        int minpass, nmax; // stored afterwards, and held here
    };
    const Case cases[] = {
        {"a setting each", {QStringLiteral("Minpass=8")}, 0, 5, false, 8, 5},
        {"nothing changed here", {QStringLiteral("Minpass=9")}, 8, 5, false, 9, 5},
        {"the same setting, two values", {QStringLiteral("Minpass=4")}, 6, 5, true, 4, 5},
        {"the same setting, the same value",
         {QStringLiteral("Minpass=7"), QStringLiteral("NmaxFallos=2")},
         7,
         2,
         false,
         7,
         2},
    };
    for (const Case& c : cases) {
        setSeguridad(nullptr);
        policy = installSeguridad(*dm);
        QString said;
        ASSERT_TRUE(test::runPeer(QStringLiteral("SecurityPolicyPeer.Run"), QStringLiteral("save"), c.there, &said))
            << c.what << said.toStdString();
        policy->SetMinpass(c.minpassHere == 0 ? policy->Minpass : c.minpassHere);
        policy->SetNmaxFallos(c.nmaxHere);
        bool refused = false;
        try {
            policy->SaveToDB();
        } catch (const RowEditRefused& e) {
            refused = true;
            EXPECT_TRUE(e.message().contains(QStringLiteral("OTRO PUESTO"))) << c.what;
        }
        EXPECT_EQ(refused, c.refused) << c.what;
        TSeguridad stored(std::make_unique<SqlSecurityPolicyStore>());
        stored.LoadFromDB();
        EXPECT_EQ(stored.Minpass, c.minpass) << c.what;
        EXPECT_EQ(stored.NmaxFallos, c.nmax) << c.what;
        EXPECT_EQ(policy->Minpass, c.minpass) << c.what;
        EXPECT_EQ(policy->NmaxFallos, c.nmax) << c.what;
    }
}

} // namespace
