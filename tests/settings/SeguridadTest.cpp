// The password policy: new-password rules, login checks, the failure count
// and lock-out, expiry, password changes and the replacement of enciphered
// passwords of older versions by hashes. The store is an in-memory fake.
#include "base/IniFile.h"
#include "base/TextCipher.h"
#include "settings/PasswordHash.h"
#include "settings/Seguridad.h"
#include "settings/Settings.h"
#include "support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qorv {
namespace {

// Keeps users and history rows in two lists and hands out copies, so a row fetched before a write
// does not show that write; tests that check a change call findUser or history again. The writes
// that can be made to fail throw before they touch anything, which lets a test check that a failed
// write leaves the rows as they were.
class FakeStore : public SecurityPolicyStore {
public:
    QList<PolicyUserRow> users;
    // The rows of all users share one list, in the order they were added; history() picks out one
    // user's rows and sorts them.
    QList<std::pair<int, PasswordHistoryRow>> hist; // user id, row
    QString paramSeg;
    // Obeyed by setLock, changePassword and replaceStoredForms. writeParamSeg ignores it and
    // stores the text in either case.
    bool failWrites = false;
    // One counter for all users, so a key alone identifies a history row. replaceStoredForms
    // relies on this and never compares the user id of a history row.
    qint64 nextKey = 1;

    // The name must match exactly, letter case included: with "ana" stored, "ANA" finds nothing.
    // The login and expiry tables both build on this.
    std::optional<PolicyUserRow> findUser(const QString& username) override
    {
        for (const auto& u : users)
            if (u.username == username)
                return u;
        return std::nullopt;
    }
    // Returns a pointer into the list, so that writes reach the stored row. An unknown id gives
    // null, and the callers below use the result unchecked: the id has to be that of a row in
    // users. The pointer should not be kept across an append, which may move the rows.
    PolicyUserRow* byId(int id)
    {
        for (auto& u : users)
            if (u.id == id)
                return &u;
        return nullptr;
    }
    void setLock(int id, int iLock) override
    {
        if (failWrites)
            throw std::runtime_error("disk full");
        byId(id)->iLock = iLock;
    }
    // The user row and the new history row receive the same stored text and the same date, as if
    // written in one transaction: the failure check comes before the first assignment, so either
    // both are written or neither is.
    void changePassword(int id, const QString& stored, const QDateTime& when) override
    {
        if (failWrites)
            throw std::runtime_error("disk full");
        byId(id)->password = stored;
        byId(id)->fecPassword = when;
        addHistory(id, stored, when);
    }
    // Gives one user's rows, newest first. The order matters because the history rule looks only
    // at the latest Histpass changes.
    QList<PasswordHistoryRow> history(int id) override
    {
        QList<PasswordHistoryRow> out;
        for (const auto& [uid, h] : hist)
            if (uid == id)
                out.append(h);
        // Rows with equal dates keep the order in which they were added, so the result is the same
        // on every run.
        std::stable_sort(out.begin(), out.end(), [](const PasswordHistoryRow& a, const PasswordHistoryRow& b) {
            return a.fecPassword > b.fecPassword;
        });
        return out;
    }
    // Replaces a stored form only where the row still holds the text that was read earlier; a
    // password changed in the meantime is left alone. An empty new form means that this row needs
    // no replacement. Dates are not touched, so a conversion never prolongs the life of a
    // password.
    void replaceStoredForms(int id, const StoredFormChange& user, const QList<StoredFormChange>& rows) override
    {
        if (failWrites)
            throw std::runtime_error("disk full");
        if (!user.stored.isEmpty() && byId(id)->password == user.read)
            byId(id)->password = user.stored;
        for (const auto& r : rows)
            for (auto& [uid, h] : hist)
                if (h.key == r.key && h.password == r.read && !r.stored.isEmpty())
                    h.password = r.stored;
    }
    QString readParamSeg() override { return paramSeg; }
    void writeParamSeg(const QString& text) override { paramSeg = text; }

    // Also called directly by tests, to plant rows with earlier dates or in the enciphered form
    // without changing the user's current password.
    void addHistory(int id, const QString& stored, const QDateTime& when)
    {
        hist.append({id, PasswordHistoryRow{nextKey++, when, stored}});
    }
};

// Every test that does not set its own clock runs at this moment, so dates can be compared for
// equality and no result depends on the day of the run.
const QDateTime kNow(QDate(2026, 3, 15), QTime(10, 0));

class SeguridadTest : public test::ProgramFolderTest {
protected:
    void SetUp() override
    {
        auto s = std::make_unique<FakeStore>();
        // Taken before the move, since afterwards s is empty. The store belongs to seg; this
        // pointer only lets the tests look into it and change it, and is valid as long as seg
        // keeps the store.
        store = s.get();
        seg = std::make_unique<TSeguridad>(std::move(s));
        seg->setClock([] { return kNow; });
        // The time for a hash grows with its iterations, and the tests hash many passwords.
        // addUser uses the same number for the rows it plants.
        seg->setHashIterations(1000);
    }

    // Writes the user row directly and adds no history, so a new user's password is unknown to the
    // history rule until a test plants a row for it. Ids are the list size plus one: 1, 2, 3,
    // unique as long as rows are only appended. With legacy set the password is enciphered instead
    // of hashed.
    int addUser(const QString& name, const QString& clear, QDateTime fec = kNow, bool legacy = false)
    {
        PolicyUserRow u;
        u.id = store->users.size() + 1;
        u.username = name;
        u.password = legacy ? CifrarTexto(clear) : hashPassword(clear, 1000);
        u.fecPassword = fec;
        store->users.append(u);
        return u.id;
    }
    // Sets only the switch and the failure limit. A test that depends on Minpass or Histpass has
    // to set them itself.
    void policyOn(int maxFallos = 3)
    {
        seg->IactivSeg = 1;
        seg->NmaxFallos = maxFallos;
    }
    // One "Aceptar" of the login dialog as far as the policy counts it.
    bool attempt(const QString& name, const QString& pw)
    {
        // IncFallos takes no name: it counts for the name set last. Without this call a failure
        // would go to the account tried before.
        seg->SetUsuario(name);
        QString msg;
        const bool ok = seg->ValidarLogin(name, pw, &msg);
        // Only a failure is counted here; a success leaves the count of that name as it was.
        if (!ok)
            seg->IncFallos();
        return ok;
    }

    FakeStore* store = nullptr;
    std::unique_ptr<TSeguridad> seg;
};

TEST_F(SeguridadTest, NewPasswordRules)
{
    // The current password is not in the history, as addUser plants no row. The three rows added
    // next are, newest first, "cuarta", "tercera" and "segunda", at 5, 10 and 20 days.
    const int id = addUser(QStringLiteral("ana"), QStringLiteral("primera"), kNow.addDays(-30));
    store->addHistory(id, hashPassword(QStringLiteral("segunda"), 1000), kNow.addDays(-20));
    store->addHistory(id, CifrarTexto(QStringLiteral("tercera")), kNow.addDays(-10)); // older version's form
    store->addHistory(id, hashPassword(QStringLiteral("cuarta"), 1000), kNow.addDays(-5));

    // The texts are compared character by character, double blanks included. The number at the end
    // is the value of the setting: Minpass 6 and Histpass 3 in the refused cases below.
    const QString inName = QStringLiteral("La Contraseña no puede contener en nombre de usuario");
    const QString tooShort = QStringLiteral("La longitud de la contraseña MENOR que :  6");
    const QString used = QStringLiteral("Contraseña ya utilizada. Ultimos Cambios :  3");
    const struct {
        int activa, minpass, histpass;
        const char* name;
        const char* pw;
        QString expected; // empty: accepted
    } cases[] = {
        {1, 6, 3, "ana", "xxanaxx", inName},
        {1, 6, 3, "ana", "xxANAxx", {}}, // letter case counts
        {1, 0, 0, "", "cualquiera", {}}, // an empty name never occurs
        {1, 6, 3, "ana", "corta", tooShort},
        {1, 6, 3, "ana", "ana", inName}, // first failing rule wins
        {1, 6, 3, "ana", "cuarta", used}, // latest
        {1, 6, 3, "ana", "tercera", used}, // enciphered history row
        {1, 6, 3, "ana", "segunda", used},
        {1, 6, 2, "ana", "segunda", {}}, // used longer ago than Histpass
        {1, 6, 0, "ana", "cuarta", {}}, // no history check
        {1, 0, 3, "ana", "", {}}, // Minpass 0 allows an empty password
        {1, 6, 3, "nadie", "cuarta", {}}, // no user: no history
        {0, 6, 3, "ana", "ana", {}}, // policy off: no rule
    };
    // The table also fixes the order of the rules. "ana" is both the user name and shorter than 6,
    // and the name message is expected, so that rule comes before the length. With Histpass 2 only
    // "cuarta" and "tercera" are looked at and "segunda" may be used again.
    for (const auto& c : cases) {
        seg->IactivSeg = c.activa;
        seg->Minpass = c.minpass;
        seg->Histpass = c.histpass;
        // A new text for each case: an accepted password must leave the message empty, and a text
        // left from the case before would hide a missing one.
        QString msg;
        const bool ok = seg->ValidarClaveNueva(QString::fromUtf8(c.name), QString::fromUtf8(c.pw), &msg);
        EXPECT_EQ(ok, c.expected.isEmpty()) << c.name << " / " << c.pw;
        EXPECT_EQ(msg, c.expected) << c.name << " / " << c.pw;
    }
}

TEST_F(SeguridadTest, LoginChecksWithPolicyOnOrOff)
{
    addUser(QStringLiteral("ana"), QStringLiteral("Clave1"));
    // The only user here with an enciphered password, at index 1. The last check of the test looks
    // at this row again to see that logging in did not convert it.
    addUser(QStringLiteral("vieja"), QStringLiteral("Clave2"), kNow, true);
    // An empty password is stored as a hash like any other. It is matched by an empty entry but
    // not by a blank, so the entry is not trimmed.
    addUser(QStringLiteral("vacia"), QString());
    addUser(QStringLiteral("baja"), QStringLiteral("Clave3"));
    // An inactive user gets the same message as a name that does not exist, even with the right
    // password.
    store->users.last().iActiv = 0;
    addUser(QStringLiteral("bloq"), QStringLiteral("Clave4"));
    // Locked with the right password in the table, so that only the lock can be the reason for the
    // refusal.
    store->users.last().iLock = 1;

    const QString noUser = QStringLiteral("Usuario Inexitente");
    const QString locked = QStringLiteral("Cuenta de usuario Bloqueado. Pongase en contacto con el administrador");
    const QString wrong = QStringLiteral("Contraseña Incorrecta");
    const struct {
        const char* name;
        const char* pw;
        QString expected;
    } cases[] = {
        {"ana", "Clave1", {}},     {"ana", "clave1", wrong}, {"ana", "", wrong},         {"", "Clave1", noUser},
        {"ANA", "Clave1", noUser}, {"nadie", "x", noUser},   {"vieja", "Clave2", {}},    {"vieja", "Clave", wrong},
        {"vacia", "", {}},         {"vacia", " ", wrong},    {"baja", "Clave3", noUser}, {"bloq", "Clave4", locked},
    };
    // Every case must give the same result with the policy on and off. A lock set earlier
    // therefore still holds after the policy is switched off.
    for (int activa : {1, 0}) {
        seg->IactivSeg = activa;
        for (const auto& c : cases) {
            QString msg;
            EXPECT_EQ(seg->ValidarLogin(QString::fromUtf8(c.name), QString::fromUtf8(c.pw), &msg), c.expected.isEmpty())
                << c.name << " policy " << activa;
            EXPECT_EQ(msg, c.expected) << c.name;
        }
    }
    // Checking changes nothing stored.
    EXPECT_FALSE(isPasswordHash(store->users.at(1).password));
}

TEST_F(SeguridadTest, FailuresLockTheAccountOfTheNameTried)
{
    addUser(QStringLiteral("ana"), QStringLiteral("buena"));
    addUser(QStringLiteral("luis"), QStringLiteral("buena"));
    policyOn(3);

    // Alternating names does not restart the count of either.
    EXPECT_FALSE(attempt(QStringLiteral("ana"), QStringLiteral("mala")));
    EXPECT_FALSE(attempt(QStringLiteral("ana"), QStringLiteral("mala")));
    EXPECT_FALSE(attempt(QStringLiteral("luis"), QStringLiteral("mala")));
    // Two failures against a limit of 3: not locked yet. The third one, after the failure of the
    // other name, locks the account.
    EXPECT_EQ(store->findUser(QStringLiteral("ana"))->iLock, 0);
    EXPECT_FALSE(attempt(QStringLiteral("ana"), QStringLiteral("mala")));
    // The count is kept per name: returning to "ana" after "luis" shows her own 3 failures and
    // does not start again at 0.
    seg->SetUsuario(QStringLiteral("ana"));
    EXPECT_EQ(seg->Fallos(), 3);
    EXPECT_EQ(store->findUser(QStringLiteral("ana"))->iLock, 1);
    EXPECT_EQ(store->findUser(QStringLiteral("luis"))->iLock, 0);

    // Locked: even the right password is refused with the lock message.
    QString msg;
    EXPECT_FALSE(seg->ValidarLogin(QStringLiteral("ana"), QStringLiteral("buena"), &msg));
    EXPECT_EQ(msg, QStringLiteral("Cuenta de usuario Bloqueado. Pongase en contacto con el administrador"));

    // Reset: the administrator unlocks, the count of that name is cleared.
    EXPECT_TRUE(seg->BloquearUsuario(QStringLiteral("ana"), true));
    // Clears the count of the name set last, here "ana". Unlocking the row and clearing the count
    // are two separate steps, and the 1 failure of "luis" has to survive both.
    seg->SetFallos(0);
    EXPECT_EQ(seg->Fallos(), 0);
    EXPECT_TRUE(attempt(QStringLiteral("ana"), QStringLiteral("buena")));
    seg->SetUsuario(QStringLiteral("luis"));
    EXPECT_EQ(seg->Fallos(), 1);
}

TEST_F(SeguridadTest, NoLockWithPolicyOffAndLimitZero)
{
    addUser(QStringLiteral("ana"), QStringLiteral("buena"));
    seg->IactivSeg = 0;
    // With a limit of 1 a single counted failure would lock the account, so the unlocked row below
    // shows that nothing is counted while the policy is off.
    seg->NmaxFallos = 1;
    EXPECT_FALSE(attempt(QStringLiteral("ana"), QStringLiteral("mala")));
    EXPECT_EQ(store->findUser(QStringLiteral("ana"))->iLock, 0);
    EXPECT_FALSE(seg->IntentosAgotados()); // nothing counted: nothing refused later

    policyOn(0);
    // A name without any failure: 0 failures already reach a limit of 0.
    seg->SetUsuario(QStringLiteral("otro"));
    EXPECT_TRUE(seg->IntentosAgotados()); // the dialog refuses the first attempt

    // A lock that cannot be stored is reported and leaves the row as it was.
    policyOn(3);
    // From here the store throws on a write. The policy has to catch that and turn it into a
    // result of false and a message.
    store->failWrites = true;
    QString msg;
    // The second argument is true to unlock and false to lock, the opposite of what the method's
    // name suggests.
    EXPECT_FALSE(seg->BloquearUsuario(QStringLiteral("ana"), false, &msg));
    EXPECT_EQ(msg, QStringLiteral("Problemas Actualizacion de la Base de datos"));
    EXPECT_EQ(store->findUser(QStringLiteral("ana"))->iLock, 0);
}

// tValid selects the unit in which nValid counts: 1 days, 2 months, 3 years. With 0 the expected
// date lies 100 days ahead of the clock, so the password does not expire; any unknown unit, here
// 7, gives the zero date.
TEST_F(SeguridadTest, ExpiryInDaysMonthsAndYears)
{
    // The last day of a long month shows how months are added: one month later there is no 31st,
    // so the date falls back to 28 February, while 10 days give 10 February.
    const QDateTime jan31(QDate(2025, 1, 31), QTime(9, 0));
    addUser(QStringLiteral("ana"), QStringLiteral("x"), jan31);
    addUser(QStringLiteral("sinfecha"), QStringLiteral("x"), QDateTime());
    addUser(QStringLiteral("xolt"), QStringLiteral("x"), QDateTime());
    // A second spelling needs a row of its own, because the store finds names only in their exact
    // letter case.
    addUser(QStringLiteral("XOLT"), QStringLiteral("x"), QDateTime());
    // The date that takes the place of a missing one. A user without a stored date expires nValid
    // units after it, which is long past; 10 days give 9 January 1900.
    const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0));
    const struct {
        int tValid, nValid;
        const char* name;
        QDateTime expected;
    } cases[] = {
        {1, 10, "ana", QDateTime(QDate(2025, 2, 10), QTime(9, 0))},
        {2, 1, "ana", QDateTime(QDate(2025, 2, 28), QTime(9, 0))}, // calendar months
        {2, 13, "ana", QDateTime(QDate(2026, 2, 28), QTime(9, 0))},
        {3, 1, "ana", QDateTime(QDate(2026, 1, 31), QTime(9, 0))},
        {3, 2, "ana", QDateTime(QDate(2027, 1, 31), QTime(9, 0))},
        {0, 5, "ana", kNow.addDays(100)},
        {7, 5, "ana", zero},
        {1, 10, "sinfecha", zero.addDays(10)},
        {1, 10, "nadie", kNow.addDays(-1)},
        {1, 10, "xolt", kNow.addDays(100)}, // the service account, any letter case
        {3, 1, "XOLT", kNow.addDays(100)},
    };
    for (const auto& c : cases) {
        seg->tValid = c.tValid;
        seg->nValid = c.nValid;
        EXPECT_EQ(seg->FechaCaducidad(QString::fromUtf8(c.name)), c.expected) << c.name << " " << c.tValid;
    }

    seg->tValid = 3;
    seg->nValid = 1;
    // The password dates from 31 January 2025, 9:00, and is valid for one year. The clock is set
    // to exactly the end of that year and then one minute past it, to pin the comparison as "later
    // than", not "at or later than".
    seg->setClock([] { return QDateTime(QDate(2026, 1, 31), QTime(9, 0)); });
    EXPECT_FALSE(seg->Caducada(QStringLiteral("ana"))); // at the moment itself: not yet
    seg->setClock([] { return QDateTime(QDate(2026, 1, 31), QTime(9, 1)); });
    EXPECT_TRUE(seg->Caducada(QStringLiteral("ana")));
    EXPECT_TRUE(seg->Caducada(QStringLiteral("sinfecha")));
}

TEST_F(SeguridadTest, ServiceAccountIsASetting)
{
    addUser(QStringLiteral("Xolt"), QStringLiteral("x"), QDateTime());
    addUser(QStringLiteral("tecnico"), QStringLiteral("x"), QDateTime());
    // Neither user has a date, so with 30 days of validity both would be expired; only the service
    // account is exempt.
    seg->tValid = 1;
    seg->nValid = 30;
    EXPECT_FALSE(seg->Caducada(QStringLiteral("Xolt")));
    EXPECT_TRUE(seg->Caducada(QStringLiteral("tecnico")));

    // seg exists already and is not told of the change: the name must be read from the ini when it
    // is needed. The setting replaces the built-in name instead of adding to it, so "Xolt" expires
    // from now on.
    ASSERT_TRUE(IniKey({IniScope::Shared, QStringLiteral("VERSION"), QStringLiteral("CUENTASERVICIO"), {}})
                    .write(QStringLiteral("tecnico")));
    EXPECT_EQ(TSeguridad::CuentaServicio(), QStringLiteral("tecnico"));
    EXPECT_TRUE(seg->Caducada(QStringLiteral("Xolt")));
    EXPECT_FALSE(seg->Caducada(QStringLiteral("tecnico")));
}

TEST_F(SeguridadTest, ChangePasswordStoresAHashAndAHistoryRow)
{
    // Two years old, so that the new date can be told from the one stored before.
    addUser(QStringLiteral("ana"), QStringLiteral("vieja"), kNow.addYears(-2));
    QString msg;
    ASSERT_TRUE(seg->CambiarClave(QStringLiteral("ana"), QStringLiteral("Nueva_1"), &msg)) << msg.toStdString();
    const auto u = store->findUser(QStringLiteral("ana"));
    EXPECT_TRUE(isPasswordHash(u->password));
    EXPECT_TRUE(verifyPasswordHash(QStringLiteral("Nueva_1"), u->password));
    EXPECT_EQ(u->fecPassword, kNow);
    // Only the new password enters the history. The one it replaces, "vieja", had no row and gets
    // none.
    ASSERT_EQ(store->history(u->id).size(), 1);
    EXPECT_EQ(store->history(u->id).first().password, u->password);
    EXPECT_EQ(store->history(u->id).first().fecPassword, kNow);

    // History is written whatever the policy, and compares hashes.
    policyOn();
    // The row written while the policy was off counts as soon as it is on: one change back is the
    // password just set.
    seg->Histpass = 1;
    EXPECT_FALSE(seg->ValidarClaveNueva(QStringLiteral("ana"), QStringLiteral("Nueva_1"), &msg));

    EXPECT_FALSE(seg->CambiarClave(QStringLiteral("nadie"), QStringLiteral("x"), &msg));
    EXPECT_EQ(msg, QStringLiteral("Usuario Inexitente"));
    store->failWrites = true;
    EXPECT_FALSE(seg->CambiarClave(QStringLiteral("ana"), QStringLiteral("Otra_2"), &msg));
    EXPECT_EQ(msg, QStringLiteral("Problemas Actualizacion de la Base de datos"));
    // After the failed write the earlier password still holds.
    EXPECT_TRUE(verifyPasswordHash(QStringLiteral("Nueva_1"), store->findUser(QStringLiteral("ana"))->password));
}

TEST_F(SeguridadTest, LegacyPasswordIsReplacedByAHashAtLogin)
{
    // Three days before the clock, so that a conversion which wrongly set the date to now would be
    // noticed.
    const QDateTime fec = kNow.addDays(-3);
    const int id = addUser(QStringLiteral("ana"), QStringLiteral("Antigua1"), fec, true);
    store->addHistory(id, CifrarTexto(QStringLiteral("Previa0")), fec.addDays(-40));
    // The current password stands in the history too, as after a normal change. The user row and
    // both history rows have to be converted.
    store->addHistory(id, CifrarTexto(QStringLiteral("Antigua1")), fec);
    const QString legacy = store->users.first().password;

    // A wrong password converts nothing.
    EXPECT_FALSE(seg->CompletarLogin(QStringLiteral("ana"), QStringLiteral("otra")));
    // CompletarLogin checks the password itself and does not rely on an earlier ValidarLogin.
    EXPECT_EQ(store->users.first().password, legacy);

    ASSERT_TRUE(seg->ValidarLogin(QStringLiteral("ana"), QStringLiteral("Antigua1"), nullptr));
    // ValidarLogin only checks; this second call does the replacement. It returns true when
    // something was replaced, and false further down when everything is a hash already.
    EXPECT_TRUE(seg->CompletarLogin(QStringLiteral("ana"), QStringLiteral("Antigua1")));
    const auto u = store->findUser(QStringLiteral("ana"));
    EXPECT_TRUE(isPasswordHash(u->password));
    EXPECT_EQ(u->fecPassword, fec); // the date of the change stays
    for (const auto& h : store->history(id))
        EXPECT_TRUE(isPasswordHash(h.password));
    EXPECT_TRUE(seg->ValidarLogin(QStringLiteral("ana"), QStringLiteral("Antigua1"), nullptr));
    // The enciphered text read from an old database must not itself work as a password.
    EXPECT_FALSE(seg->ValidarLogin(QStringLiteral("ana"), legacy, nullptr));

    // The converted history still refuses earlier passwords.
    policyOn();
    // More than the two rows there are, so both are compared. "Previa0" is the older one and is
    // found through its new hash.
    seg->Histpass = 5;
    EXPECT_FALSE(seg->ValidarClaveNueva(QStringLiteral("ana"), QStringLiteral("Previa0"), nullptr));

    // Once converted, nothing more to do.
    const QString hashed = u->password;
    EXPECT_FALSE(seg->CompletarLogin(QStringLiteral("ana"), QStringLiteral("Antigua1")));
    EXPECT_EQ(store->findUser(QStringLiteral("ana"))->password, hashed);
}

TEST_F(SeguridadTest, ParamSegFormatAndReading)
{
    seg->NmaxFallos = 5;
    seg->nValid = 90;
    seg->tValid = 1;
    seg->Minpass = 8;
    seg->Histpass = 4;
    seg->Pernull = 2;
    seg->IactivSeg = 1;
    seg->SaveToDB();
    // Pins the exact text: the order of the keys, no blanks, and CR LF after every line, the last
    // one included.
    EXPECT_EQ(store->paramSeg,
              QStringLiteral("NmaxFallos=5\r\nnValid=90\r\ntValid=1\r\nMinpass=8\r\nHistpass=4\r\n"
                             "Pernull=2\r\nIactivSeg=1\r\n"));

    // Has an empty store of its own; the text is handed over through ParseParamSeg, not by way of
    // a shared store.
    TSeguridad other(std::make_unique<FakeStore>());
    EXPECT_EQ(other.IactivSeg, 0); // nothing stored: policy off
    other.ParseParamSeg(store->paramSeg);
    EXPECT_EQ(other.ParamSegText(), store->paramSeg);

    // Letter case, blanks and bare LF are accepted; bad values keep what was held.
    other.ParseParamSeg(QStringLiteral("nmaxfallos = 7\nMINPASS=x\nbasura\nIactivSeg=0"));
    // Of the four lines two take effect. "MINPASS=x" is no number and leaves the 8 read before,
    // and "basura" has no equals sign and is skipped without stopping the lines after it.
    EXPECT_EQ(other.NmaxFallos, 7);
    EXPECT_EQ(other.Minpass, 8);
    EXPECT_EQ(other.IactivSeg, 0);
}

// The checks run in a fixed order and the first failure gives the message: user, name, password,
// confirmation, then the policy's rules. Fields with only blanks count as empty. When editing, an
// empty password passes only if the confirmation is empty too.
TEST_F(SeguridadTest, UserEditorChecks)
{
    addUser(QStringLiteral("ana"), QStringLiteral("x"));
    policyOn();
    // The length rule is the policy's own; it reaches the editor's check through the seg pointer
    // passed below.
    seg->Minpass = 6;
    const struct {
        bool modeNew;
        const char *usuario, *nombre, *clave, *confirmar;
        QString expected;
    } cases[] = {
        {true, " ", "Ana", "abcdef", "abcdef", QStringLiteral("Usuario es un campo obligatorio.")},
        {true, "ana", " ", "abcdef", "abcdef", QStringLiteral("NOMBRE ES UN CAMPO OBLIGATORIO")},
        {true, "ana", "Ana", "  ", "  ", QStringLiteral("Clave es un campo obligatorio.")},
        {true, "ana", "Ana", "abcdef", "abcdeg", QStringLiteral("La confirmación de la clave no es correcta.")},
        {true, "ana", "Ana", "abc", "abc", QStringLiteral("La longitud de la contraseña MENOR que :  6")},
        {true, "ana", "Ana", "abcdef", "abcdef", {}},
        {false, "ana", "Ana", "", "", {}}, // editing without a new password keeps it
        {false, "ana", "Ana", "", "abcdef", QStringLiteral("Clave es un campo obligatorio.")},
        {false, "ana", "Ana", "abc", "abc", QStringLiteral("La longitud de la contraseña MENOR que :  6")},
    };
    for (const auto& c : cases) {
        QString msg;
        const UserEntry d{QString::fromUtf8(c.usuario), QString::fromUtf8(c.nombre), QString::fromUtf8(c.clave),
                          QString::fromUtf8(c.confirmar)};
        EXPECT_EQ(ValidarDatosUsuario(d, c.modeNew, seg.get(), &msg), c.expected.isEmpty()) << c.usuario << c.clave;
        EXPECT_EQ(msg, c.expected) << c.usuario << "/" << c.clave;
    }
}

} // namespace
} // namespace qorv
