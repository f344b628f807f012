// The cassette, cavity and cost analyses on a database from the real
// schema: which groups fill the cassettes and which patients they
// complete, how past weekly blisters used their cells, what their
// medication cost; and 0 wherever there is nothing to divide.
#include "catalogue/RobotAnalysis.h"
#include "data/StockNeed.h"
#include "support/data/DataFixture.h"

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// The patients, the groups with their missing amounts and the lines are in-memory tables that
// AnalizarCasetes takes as arguments; the loads and medications of the other analyses are rows in
// the test database.
class RobotAnalysisTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        // A failed ASSERT in the base set-up leaves only that function, so without this check the
        // set-up would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        CrearTablaPacientesSeleccion(pacientes);
        CrearTablaResumenMedicamento(grupos);
        CrearTablaNecesidades(lineas);
    }

    void paciente(int id, bool selected)
    {
        pacientes.append({{QStringLiteral("IdPaciente"), id},
                          {QStringLiteral("RefPaciente"), QStringLiteral("R%1").arg(id)},
                          {QStringLiteral("Selected"), selected}});
    }
    // The key is text because it holds either the code of a group, such as GG1, or the number of a
    // single medication, such as 20.
    void grupo(const QString& clave, const QString& nombre, double faltan)
    {
        grupos.append({{QStringLiteral("IdMedicamento"), clave},
                       {QStringLiteral("Medicamento"), nombre},
                       {QStringLiteral("Faltan"), faltan}});
    }
    void linea(int pac, int med, const QString& nombre)
    {
        lineas.append({{QStringLiteral("IdPaciente"), pac},
                       {QStringLiteral("IdMedicamento"), med},
                       {QStringLiteral("Medicamento"), nombre}});
    }
    // The defaults make a weekly load, type 0, that starts on 2 November 2026; a null date or
    // another type makes one that the weekly analysis must leave out.
    int carga(const QString& uso, const QDate& inicio = QDate(2026, 11, 2), int tipo = 0)
    {
        return addLoad(1,
                       {{QStringLiteral("UsoAlveolo"), uso},
                        {QStringLiteral("idTipoBlister"), tipo},
                        {QStringLiteral("FechaInicio"), inicio}});
    }
    // Writes the same medication into both medication columns. With spd false the line is one that
    // is not blistered, which the analyses must not count.
    void lineaCarga(int idRecarga, int med, const QString& dosis, double cantidad, bool spd = true)
    {
        insert(QStringLiteral("RecargaLinea"),
               {{QStringLiteral("IDRECARGA"), idRecarga},
                {QStringLiteral("IDMEDICAMENTO"), med},
                {QStringLiteral("IDMEDICAMENTOR"), med},
                {QStringLiteral("DOSIS"), dosis},
                {QStringLiteral("CANTIDAD"), cantidad},
                {QStringLiteral("SPD"), spd}});
    }

    MemTable pacientes, grupos, lineas;
};

TEST_F(RobotAnalysisTest, CassettesTakeTheMostNeededGroupsAndCountCompletedPatients)
{
    // Ties medication 10 through G1 to GG1. The patients' lines carry the number 10 while the
    // needs carry GG1, so without this row those lines would match no chosen cassette.
    insert(QStringLiteral("MediAgru"),
           {{QStringLiteral("IDMedAgru"), QStringLiteral("G1")},
            {QStringLiteral("IDAgruAgru"), QStringLiteral("GG1")},
            {QStringLiteral("DescAgruAgru"), QStringLiteral("OMEPRAZOL")}});
    addMedication(10, QStringLiteral("OMEPRAZOL"), QStringLiteral("20 MG"),
                  {{QStringLiteral("IDMedAgru"), QStringLiteral("G1")}});
    // Entered as 90, 10 and 40, so the expected order GG1, 30, 20 can only come from sorting by
    // the missing amount.
    grupo(QStringLiteral("GG1"), QStringLiteral(" OMEPRAZOL"), 90);
    grupo(QStringLiteral("20"), QStringLiteral("ENALAPRIL"), 10);
    grupo(QStringLiteral("30"), QStringLiteral("(1/2) SINTROM"), 40);
    paciente(1, true); // omeprazol and half sintrom: both in the two largest
    paciente(2, true); // omeprazol and enalapril
    paciente(3, false); // not selected
    paciente(4, true); // no lines
    linea(1, 10, QStringLiteral("OMEPRAZOL 20 MG"));
    linea(1, 30, QStringLiteral("(1/2) SINTROM"));
    linea(2, 10, QStringLiteral("OMEPRAZOL 20 MG"));
    linea(2, 20, QStringLiteral("ENALAPRIL"));
    linea(3, 10, QStringLiteral("OMEPRAZOL 20 MG"));

    struct Case {
        int casetes;
        QStringList elegidos;
        int completados;
    };
    // Two cassettes hold GG1 and 30, which completes patient 1 alone; a third adds 20 and
    // completes patient 2. Five cassettes change nothing more, as there are only three groups to
    // put in them.
    for (const Case& k :
         {Case{2, {"GG1", "30"}, 1}, Case{3, {"GG1", "30", "20"}, 2}, Case{5, {"GG1", "30", "20"}, 2}}) {
        SCOPED_TRACE(k.casetes);
        const AnalisisCasetes r = AnalizarCasetes(*dm, pacientes, grupos, lineas, k.casetes);
        QStringList elegidos;
        for (int i = 0; i < r.elegidos.rowCount(); ++i)
            elegidos << r.elegidos.value(i, QStringLiteral("IDMedicamento")).toString();
        EXPECT_EQ(elegidos, k.elegidos);
        // Patient 3 is not selected and patient 4 has no lines, so two of the four are treated,
        // whatever the number of cassettes.
        EXPECT_EQ(r.tratados, 2);
        EXPECT_EQ(r.completados, k.completados);
        ASSERT_EQ(r.pacientes.rowCount(), 2);
        EXPECT_EQ(r.pacientes.value(0, QStringLiteral("Meditra")).toInt(), 2);
        EXPECT_EQ(r.pacientes.value(0, QStringLiteral("MediIn")).toInt(), 2);
    }
}

TEST_F(RobotAnalysisTest, CavityUseByTakeKind)
{
    QString breakfastAndNight, all;
    // Seven days of four takes give 28 entries. The first list uses the first and fourth take of
    // each day, 14 cells, and the second one uses all 28.
    for (int day = 0; day < 7; ++day) {
        breakfastAndNight += QStringLiteral("1;0;0;1;");
        all += QStringLiteral("1;1;1;1;");
    }
    const int a = carga(breakfastAndNight);
    QString dosis;
    // The first cell gets half a pill and the first take of the other six days two pills: 0.5 + 6
    // * 2 = 12.5, the quantity of the line.
    for (int c = 0; c < 28; ++c)
        dosis += (c == 0 ? QStringLiteral("0.5") : c % 4 == 0 ? QStringLiteral("2") : QStringLiteral("0")) + u';';
    lineaCarga(a, 10, dosis, 12.5);
    // The same doses again, so counting this line by mistake would double the 12 pills expected
    // below.
    lineaCarga(a, 11, dosis, 12.5, false); // not blistered
    carga(all);
    carga(QString()); // no cell-use list: passed over
    carga(all, QDate(), 1); // not a weekly load

    const AnalisisAlveolos r = AnalizarAlveolos(*dm, true);
    EXPECT_EQ(r.blisteres, 2);
    EXPECT_EQ(r.totalTomas(), 56);
    EXPECT_EQ(r.tomas[0], 14);
    EXPECT_EQ(r.tomas[1], 7);
    EXPECT_EQ(r.tomas[3], 14);
    // Of 56 cells, 14 + 7 + 7 + 14 = 42 are used, which leaves 14 empty.
    EXPECT_EQ(r.tomasVacias, 14);
    EXPECT_EQ(r.pastillas[0], 12) << "the fraction of the first cell adds nothing";
    EXPECT_EQ(r.totalPastillas(), 12);
    // The index is the number of takes used per day less one, not the kind of take: one blister
    // uses two takes a day and the other uses four.
    EXPECT_EQ(r.blisteresConTomas[1], 1);
    EXPECT_EQ(r.blisteresConTomas[3], 1);
    EXPECT_EQ(r.posologias.at(QStringLiteral("1-0-0-1")), 1);
    EXPECT_EQ(r.posologias.at(QStringLiteral("1-1-1-1")), 1);
    // 7 of 56 cells.
    EXPECT_DOUBLE_EQ(porcentaje(r.tomas[1], r.totalTomas()), 12.5);
}

TEST_F(RobotAnalysisTest, CostPerStartDate)
{
    // A box of 28 units at 2.80 makes 0.10 a unit, so 14 units cost 1.40 and 7 cost 0.70.
    addMedication(10, QStringLiteral("A"), QString(), {{QStringLiteral("PVP"), 2.8}, {QStringLiteral("Unidades"), 28}});
    addMedication(11, QStringLiteral("SIN PRECIO"), QString(), {{QStringLiteral("Unidades"), 28}});
    addMedication(12, QStringLiteral("SIN UNIDADES"), QString(), {{QStringLiteral("PVP"), 5.0}});
    const QDate d1(2026, 11, 2), d2(2026, 11, 9);
    const int a = carga(QString(), d1);
    lineaCarga(a, 10, QString(), 14); // 1.40
    lineaCarga(a, 11, QString(), 14); // no price
    lineaCarga(a, 12, QString(), 14); // no units per box
    lineaCarga(a, 10, QString(), 14, false); // not blistered
    // A second load on the same date adds no cost but counts as a blister, which brings the
    // average of that day to 1.40 / 2 = 0.70.
    const int b = carga(QString(), d1);
    lineaCarga(b, 11, QString(), 7); // a load without priced lines costs 0
    const int c = carga(QString(), d2);
    lineaCarga(c, 10, QString(), 7); // 0.70
    carga(QString(), QDate(2026, 12, 1)); // out of the range
    // Days closed without a load are no blisters: neither on a date with
    // loads nor as a date of their own.
    for (const QDate& d : {d1, QDate(2026, 11, 5)})
        addLoad(
            1,
            {{QStringLiteral("Estado"), 9}, {QStringLiteral("idTipoBlister"), 0}, {QStringLiteral("FechaInicio"), d}});

    // Both ends belong to the range: the loads of d1 and d2 are counted, the one of 1 December is
    // not.
    const AnalisisCoste r = AnalizarCoste(*dm, d1, d2);
    // An ASSERT, because the entries are indexed below. 5 November, which has just a closed day
    // without a load, must not add a third date.
    ASSERT_EQ(r.fechas.size(), 2u);
    EXPECT_EQ(r.fechas[0].fecha, d1);
    EXPECT_EQ(r.fechas[0].blisteres, 2);
    EXPECT_DOUBLE_EQ(r.fechas[0].coste, 1.4);
    EXPECT_DOUBLE_EQ(r.fechas[0].medio, 0.7);
    EXPECT_EQ(r.fechas[1].blisteres, 1);
    EXPECT_EQ(r.blisteres, 3);
    // 1.40 + 0.70 over three blisters is an average of 0.70; the comparison allows for the
    // rounding of doubles.
    EXPECT_DOUBLE_EQ(r.coste, 2.1);
    EXPECT_DOUBLE_EQ(r.medio(), 0.7);
}

TEST_F(RobotAnalysisTest, EmptyAnalysesShowZero)
{
    const AnalisisAlveolos a = AnalizarAlveolos(*dm, true);
    EXPECT_EQ(a.blisteres, 0);
    // Both the part and the total are 0 here, and the percentage must come out as 0 and not as the
    // NaN that 0 / 0 gives.
    EXPECT_DOUBLE_EQ(porcentaje(a.tomas[0], a.totalTomas()), 0.0);
    EXPECT_DOUBLE_EQ(porcentaje(a.pastillas[0], a.totalPastillas()), 0.0);
    const AnalisisCoste c = AnalizarCoste(*dm, QDate(2026, 1, 1), QDate(2026, 12, 31));
    EXPECT_TRUE(c.fechas.empty());
    EXPECT_DOUBLE_EQ(c.medio(), 0.0);
    const AnalisisCasetes k = AnalizarCasetes(*dm, pacientes, grupos, lineas, 50);
    EXPECT_EQ(k.tratados, 0);
    EXPECT_EQ(k.completados, 0);
}

} // namespace
} // namespace qorv::test
