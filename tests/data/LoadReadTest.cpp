/*
 * Checks the queries that look for loads and treatment lines, the reopening of an unfinished load,
 * and the older functions that add records. Rows are written through the fixture and the functions
 * then read or change them. Several of these work on the active patient or load kept in dm, so the
 * order of calls matters.
 */
#include "LoadSaveTestSupport.h"

#include "data/LoadRead.h"

namespace qorv::test {
namespace {

using LoadReadTest = LoadSaveTest;

TEST_F(LoadReadTest, ExistenceChecksOfLoadsAndTreatmentLines)
{
    const QDate hoy(2024, 3, 6);
    const QDate fecha(2024, 3, 4);
    const int pac = paciente();
    addLoad(pac, {{QStringLiteral("FechaInicio"), fecha}});
    EXPECT_TRUE(ExistRecargaIdpacienteFecha(*dm, pac, fecha));
    EXPECT_FALSE(ExistRecargaIdpacienteFecha(*dm, pac, fecha.addDays(1)));
    EXPECT_FALSE(ExistRecargaIdpacienteFecha(*dm, pac + 1, fecha));

    struct Caso {
        const char* nombre;
        QDate inicio;
        QDate fin;
        bool esperado;
    };
    // The end is compared with today, 6 March, and the start with the week that begins on fecha, 4
    // March. A line that ended on 5 March is out although that day lies in the week. A start on 10
    // March is still in, and one on 11 March is not.
    const Caso casos[] = {
        {"ended yesterday", QDate(2024, 1, 1), hoy.addDays(-1), false},
        {"ends today", QDate(2024, 1, 1), hoy, true},
        {"no end", QDate(2024, 1, 1), QDate(), true},
        {"starts six days after", fecha.addDays(6), QDate(), true},
        {"starts seven days after", fecha.addDays(7), QDate(), false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const int p = paciente();
        lineaSpd(p, 100, 1,
                 {{QStringLiteral("Inicio"), c.inicio},
                  {QStringLiteral("Fin"), c.fin.isValid() ? QVariant(c.fin) : QVariant()}});
        EXPECT_EQ(ExistSPDIdpacienteFecha(*dm, p, fecha, hoy), c.esperado);
    }
}

TEST_F(LoadReadTest, OpenLoadOfTheActivePatient)
{
    const int pac = paciente({{QStringLiteral("idTratamiento"), 3}});
    // This load is open too, but belongs to treatment 2 while the patient is on 3, so the check
    // must pass over it.
    const int otra = addLoad(pac, {{QStringLiteral("idTratamiento"), 2}, {QStringLiteral("Estado"), 1}});
    EXPECT_FALSE(ExistRecargaIdPacienteActivo(*dm));
    const int abierta = addLoad(pac, {{QStringLiteral("idTratamiento"), 3}, {QStringLiteral("Estado"), 1}});
    EXPECT_TRUE(ExistRecargaIdPacienteActivo(*dm));
    // Finding the load also makes it the active one. LoadRecarga takes no id and depends on this.
    EXPECT_EQ(dm->idRecargaActiva, abierta);
    insert(QStringLiteral("RecargaLinea"),
           {{QStringLiteral("IDRECARGA"), abierta},
            {QStringLiteral("IDMEDICAMENTO"), 100},
            {QStringLiteral("DOSIS"), celdas(1)}});
    TRecarga r;
    LoadRecarga(*dm, r);
    ASSERT_EQ(r.DosisCount(), 1);
    // The inserted line has no CANTIDAD, so the 7 comes from its cells, one pill a day.
    EXPECT_EQ(r.GetDosis(0)->TotalPills, 7);
    // Closes only the active load: its Estado becomes 0, while the other open one keeps 1.
    SaveEstadoRecargaWhenExit(*dm, true);
    EXPECT_EQ(valor(QStringLiteral("SELECT Estado FROM Recarga WHERE idRecarga = :r"), {{QStringLiteral("r"), abierta}})
                  .toInt(),
              0);
    EXPECT_EQ(
        valor(QStringLiteral("SELECT Estado FROM Recarga WHERE idRecarga = :r"), {{QStringLiteral("r"), otra}}).toInt(),
        1);
    r.GetDosis(0)->FDosis[0] = 0;
    // The first cell is now 0 but the text opens with 1, so the result is not a plain copy of the
    // cells.
    EXPECT_TRUE(SaveToBDRecarga(r, 0).startsWith(QStringLiteral("1;0;0;0;0;")));
}

TEST_F(LoadReadTest, OlderAddOperations)
{
    LegacyNewPatient n;
    n.Nombre = QStringLiteral("Luis");
    n.ContactoMedico = QStringLiteral("Dr. Sol");
    n.IGesInven = 0;
    const int id = PacientesAdd(*dm, n);
    ASSERT_GT(id, 0);
    EXPECT_EQ(dm->idPacienteActivo(), id);
    const auto p =
        dm->rows(QStringLiteral("SELECT * FROM Paciente WHERE idPaciente = :p"), {{QStringLiteral("p"), id}}).front();
    EXPECT_EQ(p.value(QStringLiteral("refPaciente")).toString(), QString::number(id));
    EXPECT_EQ(p.value(QStringLiteral("MedicoNombre")).toString(), QStringLiteral("Dr. Sol"));
    EXPECT_EQ(p.value(QStringLiteral("IConInven")).toInt(), 0);
    EXPECT_EQ(dbToDate(p.value(QStringLiteral("FechaAlta"))), QDate::currentDate());

    const int carga = RecargaAdd(*dm, QString::number(id), QStringLiteral("3"), QStringLiteral("1"));
    ASSERT_GT(carga, 0);
    // The expiry date is passed as day, month and year in text. With 0 as the last argument,
    // IDMEDICAMENTOR ends up as 100, the same id as the medication.
    EXPECT_GT(RecargaLineaAdd(*dm, carga, 100, 7, celdas(1), QStringLiteral("L1"), QStringLiteral("31/01/2025"), 0), 0);
    const StoredLoad c = LeerCargaGuardada(*dm, carga);
    EXPECT_EQ(c.cabecera.value(QStringLiteral("BFRefRecarga")).toString(), QStringLiteral("3"));
    EXPECT_EQ(c.cabecera.value(QStringLiteral("Humedad")).toInt(), 60);
    ASSERT_EQ(c.lineas.size(), 1u);
    EXPECT_EQ(dbToDate(c.lineas[0].value(QStringLiteral("CADUCIDAD"))), QDate(2025, 1, 31));
    EXPECT_EQ(c.lineas[0].value(QStringLiteral("IDMEDICAMENTOR")).toInt(), 100);
}

} // namespace
} // namespace qorv::test
