// Who may do what: every action of the rights table for nobody logged in,
// each profile and a profile the program does not know, and the same
// answers through the data module's current user.
#include "data/AccessRights.h"
#include "data/DataModule.h"
#include "data/Records.h"
#include "support/data/DataFixture.h"

#include <gtest/gtest.h>

using namespace qorv;

namespace {

struct Expected {
    Derecho derecho;
    bool nadie, perfil0, perfil1, perfil2;
};

// The policy as the pharmacy is told it (README, security section).
const Expected kPolicy[] = {
    // Loading is everyone's.
    {Derecho::Cargar, true, true, true, true},
    // The loading-only assistant never validates, delivers, returns or uses
    // the workspace beyond loading; a validation records who validated, so
    // nobody logged in cannot validate either.
    {Derecho::Validar, false, true, true, false},
    {Derecho::Entregar, true, true, true, false},
    {Derecho::Retornar, true, true, true, false},
    {Derecho::AccionPaciente, true, true, true, false},
    {Derecho::ModificarStock, true, true, true, false},
    // The pharmacist's own.
    {Derecho::ModificarTratamiento, false, false, true, false},
    {Derecho::AdministrarPacientes, false, false, true, false},
    {Derecho::GestionarUsuarios, false, false, true, false},
    {Derecho::Seguimiento, false, false, true, false},
    // A restore replaces every patient's data: refused to the loading-only
    // assistant, as the users screen is, and to nobody logged in.
    {Derecho::RestaurarCopia, false, true, true, false},
};

TEST(AccessRights, EveryActionForNobodyAndEachProfile)
{
    ASSERT_EQ(TablaDerechos().size(), int(std::size(kPolicy))) << "a new action needs its line here";
    for (const Expected& e : kPolicy) {
        SCOPED_TRACE(ReglaDe(e.derecho).nombre);
        EXPECT_EQ(Puede(std::nullopt, e.derecho), e.nadie);
        EXPECT_EQ(Puede(0, e.derecho), e.perfil0);
        EXPECT_EQ(Puede(1, e.derecho), e.perfil1);
        EXPECT_EQ(Puede(2, e.derecho), e.perfil2);
        // A profile the program does not know gets only what every profile gets.
        EXPECT_EQ(Puede(7, e.derecho), e.perfil0 && e.perfil1 && e.perfil2);
        EXPECT_EQ(Puede(-3, e.derecho), e.perfil0 && e.perfil1 && e.perfil2);
        // The screens' context carries nobody as -1.
        EXPECT_EQ(Puede(PerfilDeContexto(-1), e.derecho), e.nadie);
        EXPECT_FALSE(TextoNoAutorizado(e.derecho).isEmpty());
    }
}

TEST(AccessRights, ScreensStandForTheirActions)
{
    const struct {
        const char* pantalla;
        std::optional<Derecho> derecho;
    } cases[] = {
        {"DlgEntregaBlisterValidacion", Derecho::Validar},
        {"LanzarValidacionCarga", Derecho::Validar},
        {"DlgEntregaBlister", Derecho::Entregar},
        {"FormPacienteRetorno", Derecho::Retornar},
        {"patientRecord", Derecho::AccionPaciente},
        {"FormPacienteTratamiento", Derecho::AccionPaciente},
        {"FormPacienteCarga", std::nullopt},
        {"preferencias", std::nullopt},
        {"medicamentos", std::nullopt},
        {"Paciente_Osa_Encuestas", Derecho::Seguimiento},
        {"NewDlgOsa_PRMFrom", Derecho::Seguimiento},
        {"DlgOsaDiagnosticoEditar", Derecho::Seguimiento},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DerechoDePantalla(QLatin1String(c.pantalla)), c.derecho) << c.pantalla;
}

class AccessRightsDm : public test::DataModuleTest {
protected:
    void user(const QString& name, int perfil)
    {
        insert(QStringLiteral("Usuario"),
               {{QStringLiteral("Nombre"), name.toUpper()},
                {QStringLiteral("username"), name},
                {QStringLiteral("password"), QStringLiteral("x")},
                {QStringLiteral("idPerfil"), perfil},
                {QStringLiteral("iSupUser"), 0},
                {QStringLiteral("iLock"), 0},
                {QStringLiteral("IActiv"), 1}});
    }
};

TEST_F(AccessRightsDm, TheCurrentUserDecidesAndUsersAreOpenOnlyUntilAPharmacistExists)
{
    EXPECT_EQ(PerfilActual(dm.get()), std::nullopt);
    EXPECT_EQ(PerfilActualOMenosUno(dm.get()), -1);
    EXPECT_TRUE(Puede(*dm, Derecho::GestionarUsuarios)) << "a new installation: the first pharmacist must be made";
    EXPECT_FALSE(Puede(*dm, Derecho::Validar));

    user(QStringLiteral("carga"), 2);
    user(QStringLiteral("farma"), 1);
    EXPECT_FALSE(Puede(*dm, Derecho::GestionarUsuarios));
    for (const Expected& e : kPolicy) {
        SCOPED_TRACE(ReglaDe(e.derecho).nombre);
        dm->logout();
        EXPECT_EQ(Puede(*dm, e.derecho), e.nadie);
        ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("carga"), QString()));
        EXPECT_EQ(PerfilActualOMenosUno(dm.get()), 2);
        EXPECT_EQ(Puede(*dm, e.derecho), e.perfil2);
        ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
        EXPECT_EQ(Puede(*dm, e.derecho), e.perfil1);
    }
}

} // namespace
