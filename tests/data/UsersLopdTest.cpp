/*
 * Checks the data module's users and profiles, its access log and the table models it hands out,
 * against a database that the fixture supplies through dm. Tests put rows in with the fixture's
 * helpers or the module's own calls, then read the tables back with separate queries, so a wrong
 * return value and a wrong write both show up. Login and patient selection are state held in dm,
 * and the access log picks them up from there, so their order before a log call decides what the
 * row contains. The last test needs no database and works on the process environment instead.
 */
#include "data/DataModule.h"
#include "data/Lopd.h"
#include "settings/Settings.h"
#include "support/data/DataFixture.h"

#include <QSqlTableModel>

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace qorv;

class DataUsersLopd : public test::DataModuleTest {
protected:
    // The newest row is the one with the highest IdAudit. An empty table gives an empty map, whose
    // values then read as empty strings or 0 and do not crash the caller.
    QVariantMap lastAudit()
    {
        const auto r = dm->rows(QStringLiteral("SELECT * FROM LOPD_Auditoria ORDER BY IdAudit DESC LIMIT 1"));
        return r.empty() ? QVariantMap() : r.front();
    }
};

TEST_F(DataUsersLopd, ProfilesAreThreeRowsHoweverOftenAsked)
{
    // The result is dropped on purpose: a second call that appended to the table again would show
    // six rows, not three.
    dm->Perfiles();
    MemTable& p = dm->Perfiles();
    ASSERT_EQ(p.rowCount(), 3);
    EXPECT_EQ(p.value(2, QStringLiteral("nombre")).toString(), QStringLiteral("AUXILIAR SOLO CARGAS"));
    EXPECT_EQ(dm->PerfilNombre(1), QStringLiteral("FARMACEUTICO"));
    EXPECT_EQ(dm->PerfilNombre(7), QString());
}

TEST_F(DataUsersLopd, LoginMakesTheUserCurrentAndAdminIsProfileOne)
{
    addUser(QStringLiteral("Marta Gil"), QStringLiteral("marta"), 1);
    addUser(QStringLiteral("Pablo"), QStringLiteral("pablo"), 2);
    // With nobody logged in there is no user object, so the admin check has to cope with a null
    // user and answer false.
    EXPECT_EQ(dm->Usuario(), nullptr);
    EXPECT_FALSE(dm->Usuario_isAdmin());
    ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("marta"), QString()));
    EXPECT_EQ(dm->Usuario()->Nombre, QStringLiteral("Marta Gil"));
    EXPECT_EQ(dm->Usuario()->Perfil, QStringLiteral("FARMACEUTICO"));
    EXPECT_TRUE(dm->Usuario_isAdmin());
    ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("pablo"), QString()));
    EXPECT_FALSE(dm->Usuario_isAdmin());
    EXPECT_EQ(dm->Usuario()->idPerfil, 2);
    // A failed login also ends the session before it: pablo was current until this call, and
    // afterwards there is no current user.
    EXPECT_FALSE(dm->Usuario_CheckLogin(QStringLiteral("MARTA"), QString())); // exact user name
    EXPECT_EQ(dm->Usuario(), nullptr);
    EXPECT_EQ(dm->Usuario_Count(), 2);
    EXPECT_EQ(dm->UsuarioName(1), QStringLiteral("Marta Gil"));
    EXPECT_EQ(dm->UsuarioName(42), QString());
}

TEST_F(DataUsersLopd, AddingAUserNeedsThePasswordPolicysEncoder)
{
    // Without an encoder the call has to fail before anything is stored, which the count of 0
    // confirms.
    EXPECT_THROW(dm->Usuario_Add(QStringLiteral("Eva"), QStringLiteral("eva"), QStringLiteral("secreta"), false),
                 DatabaseError);
    EXPECT_EQ(dm->Usuario_Count(), 0);
    dm->setPasswordEncoder([](const QString& p) { return QStringLiteral("hash:") + QString::number(p.size()); });
    const int id = dm->Usuario_Add(QStringLiteral("Eva"), QStringLiteral("eva"), QStringLiteral("secreta"), true);
    EXPECT_EQ(
        dm->fgleerdato(QStringLiteral("SELECT password FROM Usuario WHERE idUsuario = :i"), {{QStringLiteral("i"), id}})
            .toString(),
        QStringLiteral("hash:7"));
    // No WHERE is needed because Eva is the only user. The true passed as last argument has become
    // profile 1.
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT idPerfil FROM Usuario")).toInt(), 1);
    dm->Usuario_DeleteAll();
    EXPECT_EQ(dm->Usuario_Count(), 0);
}

TEST_F(DataUsersLopd, AccessLogRowsCarryUserPatientAndWords)
{
    const int p = addPatient(QStringLiteral("ANA"));
    // The first fields set up the session and the call; user, ref, opWord and resWord are what the
    // stored row must then hold. A login event is expected to store "0" as patient even though one
    // is selected.
    struct Case {
        const char* what;
        bool login;
        bool patient;
        Toperaciones op;
        TestadoAccion res;
        const char* user;
        QString ref;
        const char* opWord;
        const char* resWord;
    } cases[] = {
        {"before any login, no patient", false, false, eConsulta, eAceptado, "", QString(), "CONSULTA", "ACEPTADO"},
        {"patient selected", true, true, eEdit, eAceptado, "marta", QString::number(p), "MODIFICACION", "ACEPTADO"},
        {"login event ignores the patient", true, true, eConexion, ePendiente, "marta", QStringLiteral("0"), "CONEXION",
         "PENDIENTE"},
        {"no patient after login", true, false, eBaja, eRechazado, "marta", QString(), "BAJA", "RECHAZADO"},
        {"creation", true, true, eAlta, eAceptado, "marta", QString::number(p), "ALTA", "ACEPTADO"},
    };
    addUser(QStringLiteral("Marta"), QStringLiteral("marta"), 1);
    for (const Case& c : cases) {
        // dm lives through the whole loop, so each case sets or clears both login and patient;
        // otherwise it would inherit them from the case before.
        if (c.login)
            dm->Usuario_CheckLogin(QStringLiteral("marta"), QString());
        else
            dm->logout();
        if (c.patient)
            dm->Paciente_SelByID(QString::number(p));
        else
            dm->clearPaciente();
        // The second of slack allows for a stored time without fractions: a row written at
        // 10:00:00.7 and kept as 10:00:00 is still not earlier than 09:59:59.7.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        // This must be an ASSERT: if no row were written, lastAudit() would return the previous
        // case's row and the checks below would compare the wrong one.
        ASSERT_TRUE(RegistrarLOPD(QStringLiteral("PACIENTE CARGAS"), c.op, c.res)) << c.what;
        const QVariantMap row = lastAudit();
        EXPECT_EQ(row.value(QStringLiteral("Username")).toString(), QString::fromLatin1(c.user)) << c.what;
        EXPECT_EQ(row.value(QStringLiteral("refPaciente")).toString(), c.ref) << c.what;
        EXPECT_EQ(row.value(QStringLiteral("Operacion")).toString(), QString::fromLatin1(c.opWord)) << c.what;
        EXPECT_EQ(row.value(QStringLiteral("Resultado")).toString(), QString::fromLatin1(c.resWord)) << c.what;
        EXPECT_EQ(row.value(QStringLiteral("Accion")).toString(), QStringLiteral("PACIENTE CARGAS")) << c.what;
        EXPECT_EQ(row.value(QStringLiteral("Sincronizado")).toInt(), 0) << c.what;
        EXPECT_GE(dbToDateTime(row.value(QStringLiteral("FAudit"))), before) << c.what;
    }
    EXPECT_EQ(count(QStringLiteral("LOPD_Auditoria")), 5);
}

TEST_F(DataUsersLopd, AccessLogNeverThrowsIntoTheCaller)
{
    runQuery(dm->mainDb(), QStringLiteral("DROP TABLE LOPD_Auditoria"));
    // Starts as true so that the false checked below can only come from the call itself.
    bool ok = true;
    EXPECT_NO_THROW(ok = RegistrarLOPD(QStringLiteral("X"), eConsulta, eAceptado));
    EXPECT_FALSE(ok);
    // Without a data module at all.
    TDM* saved = DM;
    // The check that follows is an EXPECT, which carries on after a failure, so DM is put back in
    // either case and the fixture does not tear down with a null pointer.
    DM = nullptr;
    EXPECT_NO_THROW(RegistrarLOPD(QStringLiteral("X"), eConsulta, eAceptado));
    DM = saved;
}

TEST_F(DataUsersLopd, LogRowsFromTextsAndTheLatestTime)
{
    // An empty log gives the start of today, not an invalid date.
    EXPECT_EQ(dm->MaxLopd(), QDate::currentDate().startOfDay());
    // Texts are read day first: 05/03/2024 is 5 March, as the expected QDate(2024, 3, 5) shows.
    dm->LOPDAdd(QStringLiteral("05/03/2024 10:11:12"), QStringLiteral("u"), QStringLiteral("os"), QStringLiteral("pc"),
                QStringLiteral("a"), QStringLiteral("r"), QStringLiteral("o"), QStringLiteral("7"));
    // A date without a time is accepted too. This row is added later but is a day older, so the
    // maximum has to follow the logged time and not the order of insertion.
    dm->LOPDAdd(QStringLiteral("04/03/2024"), QStringLiteral("u"), QString(), QString(), QString(), QString(),
                QString(), QString());
    EXPECT_EQ(dm->MaxLopd(), QDateTime(QDate(2024, 3, 5), QTime(10, 11, 12)));
    // Text that is no date throws and leaves no row behind, so the count stays at 2.
    EXPECT_THROW(dm->LOPDAdd(QStringLiteral("ayer"), QString(), QString(), QString(), QString(), QString(), QString(),
                             QString()),
                 ConversionError);
    EXPECT_EQ(count(QStringLiteral("LOPD_Auditoria")), 2);
    std::unique_ptr<QSqlQueryModel> m(dm->queryModel(DataQuery::QLopd));
    EXPECT_EQ(m->rowCount(), 2);
    dm->LOPDDeleteAll();
    EXPECT_EQ(count(QStringLiteral("LOPD_Auditoria")), 0);
}

TEST_F(DataUsersLopd, DeletingAllLoadsTakesLinesAndReturnedTakesAlong)
{
    const int p = addPatient(QStringLiteral("A"));
    const int load = addLoad(p);
    insert(QStringLiteral("RecargaLinea"), {{QStringLiteral("IDRECARGA"), load}});
    insert(QStringLiteral("RecargaTomasRetornadas"),
           {{QStringLiteral("idRecarga"), load}, {QStringLiteral("idToma"), 3}});
    dm->RecargaDeleteAll();
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0);
    EXPECT_EQ(count(QStringLiteral("RecargaLinea")), 0);
    EXPECT_EQ(count(QStringLiteral("RecargaTomasRetornadas")), 0);
    // Only the loads go; the patient they belonged to must remain.
    EXPECT_EQ(dm->PacienteName(p), QStringLiteral("A"));
}

TEST_F(DataUsersLopd, TableModelsEditThroughTheColumnChecks)
{
    std::unique_ptr<QSqlTableModel> conf(dm->tableModel(QStringLiteral("CONF")));
    ASSERT_EQ(conf->rowCount(), 1);
    conf->setData(conf->index(0, conf->fieldIndex(QStringLiteral("Param"))), QStringLiteral("Pais=0"));
    ASSERT_TRUE(conf->submitAll());
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT Param FROM CONF")).toString(), QStringLiteral("Pais=0"));

    std::unique_ptr<QSqlTableModel> users(dm->tableModel(QStringLiteral("Usuario")));
    const int row = users->rowCount();
    // Inserting at rowCount() appends the new row after the last one.
    users->insertRows(row, 1);
    // The 51-character name is expected to be refused when the row is submitted; revertAll() then
    // discards the pending row from the model.
    users->setData(users->index(row, users->fieldIndex(QStringLiteral("username"))), QString(51, 'u'));
    EXPECT_FALSE(users->submitAll());
    users->revertAll();
    EXPECT_EQ(dm->Usuario_Count(), 0);
    EXPECT_THROW(dm->tableModel(QStringLiteral("NoSuchTable")), DatabaseError);
    std::unique_ptr<QSqlTableModel> cie(dm->tableModel(QStringLiteral("CIE10_FINALES")));
    // This table lives in a different database from the main one, so the model has to be opened on
    // that connection; equal connection names mean the same connection.
    EXPECT_EQ(cie->database().connectionName(), dm->cie10Db().connectionName());
}

TEST_F(DataUsersLopd, UserListShowsProfilesAndNeverThePassword)
{
    addUser(QStringLiteral("Marta"), QStringLiteral("marta"), 1);
    // This user has no idPerfil. The list must still include the row, with an empty profile, and
    // not lose it for want of a match.
    insert(
        QStringLiteral("Usuario"),
        {{QStringLiteral("Nombre"), QStringLiteral("Sin perfil")}, {QStringLiteral("username"), QStringLiteral("x")}});
    const auto users = dm->Usuarios();
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].value(QStringLiteral("Perfil")).toString(), QStringLiteral("FARMACEUTICO"));
    EXPECT_EQ(users[0].value(QStringLiteral("password")).toString(), QStringLiteral("****"));
    EXPECT_EQ(users[1].value(QStringLiteral("Perfil")).toString(), QString());
}

TEST_F(DataUsersLopd, RowThatCannotBeStoredIsShownWhenAsked)
{
    QStringList warnings;
    dm->setWarningDialog([&](const QString& t) { warnings.append(t); });
    dm->PostError(QStringLiteral("check constraint failed"));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0], QStringLiteral(" Post  Error \n\rCHECK CONSTRAINT FAILED"));
    // Warnings are on by default, as the first call showed. With the flag off the second error
    // adds nothing and the count stays at 1.
    dm->VerError = false;
    dm->PostError(QStringLiteral("again"));
    EXPECT_EQ(warnings.size(), 1);
}

// The access log names the operating-system user also when the session
// sets none of USER, USERNAME and LOGNAME: the system's user database does.
TEST(AccessLogUser, TheSystemUserIsNamedWithoutTheEnvironment)
{
    const passwd* me = getpwuid(geteuid());
    ASSERT_NE(me, nullptr);
    // The name is copied at once because getpwuid() returns storage that a later call may
    // overwrite. The expected name is cut to 31 characters.
    const QString expected = QString::fromLocal8Bit(me->pw_name).left(31);
    const char* names[] = {"USER", "USERNAME", "LOGNAME"};
    QList<std::pair<QByteArray, bool>> saved;
    for (const char* n : names) {
        // The flag is kept beside the value because qgetenv() returns an empty array both for an
        // unset variable and for one set to nothing.
        saved.append({qgetenv(n), qEnvironmentVariableIsSet(n)});
        qunsetenv(n);
    }
    const QString found = TLOPD::getNombreUsuarioRed();
    // The environment is restored before the checks, and a variable that was not set before stays
    // unset.
    for (int i = 0; i < 3; ++i)
        if (saved[i].second)
            qputenv(names[i], saved[i].first);
    EXPECT_EQ(found, expected);
    EXPECT_FALSE(found.isEmpty());
}
