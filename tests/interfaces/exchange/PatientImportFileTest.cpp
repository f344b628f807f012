/*
 * Runs the line-based patient import against a seeded database and checks the rows it leaves. The
 * dose converter is tested on its own, without a database; the other tests pass lists of
 * ";"-separated lines, P1 for a patient and T1 for a treatment, to ImportarLineasInterfase. The
 * fixture seeds what those lines run into: a patient to update, a treatment to end and a reference
 * already in use. Accepted input is checked column by column, refused input by its message and by
 * unchanged rows.
 */
#include "ExchangeFixture.h"

#include "interfaces/exchange/PatientImportFile.h"

namespace qorv::test {
namespace {

TEST(InterfasePosology, FileTakesBecomeFourTakes)
{
    // The first two of the five takes are added and decimals get a comma: 1 and 0.5 give "1,5". An
    // empty or absent take counts as 0, so "1--0-0" gives "1-0-0-0:". All-zero takes give an empty
    // text and still succeed, while "x" counts as 0 but clears ok.
    const struct {
        const char* in;
        const char* out;
        bool ok;
    } cases[] = {
        {"1-0.5-0-1-0:1", "1,5-0-1-0:1", true},
        {"0-0-0-0-0:1", "", true},
        {"0.25-0-0-0-1:D:D:1", "0,25-0-0-1:D:D:1", true},
        {"1--0-0", "1-0-0-0:", true},
        {"x-1-0-0-0:1", "1-0-0-0:1", false},
    };
    for (const auto& c : cases) {
        bool ok = false;
        EXPECT_EQ(PosologiaInterfase(QString::fromLatin1(c.in), &ok), QString::fromLatin1(c.out)) << c.in;
        EXPECT_EQ(ok, c.ok) << c.in;
    }
}

class InterfaseImportTest : public ExchangeTest {
protected:
    void SetUp() override
    {
        ExchangeTest::SetUp();
        // An ASSERT that fails in the base SetUp returns only from that function; without this
        // check the seeding would go on with a half-built database.
        if (HasFatalFailure())
            return;
        // The 28 in Unidades is the stock expected after the import; the cream below is added
        // without one and is expected at 1.
        addMedication(7000013, QStringLiteral("ENALAPRIL"), QStringLiteral("5 MG"),
                      {{QStringLiteral("Definido"), 1}, {QStringLiteral("SPD"), 1}, {QStringLiteral("Unidades"), 28}});
        addMedication(8000027, QStringLiteral("CREMA"), QStringLiteral("TUBO"));
        addMedication(9000031, QStringLiteral("SINTROM"), QStringLiteral("4 MG"));
        existing = addPatient(
            QStringLiteral("VIEJO"),
            {{QStringLiteral("DNI"), QStringLiteral("1A")}, {QStringLiteral("refPaciente"), QStringLiteral("R9")}});
        // An active treatment that no imported line mentions, so the import has to set its
        // IactTrat to 0.
        old = int(insert(QStringLiteral("SPD"),
                         {{QStringLiteral("idPaciente"), existing},
                          {QStringLiteral("idMedicamento"), 9000031},
                          {QStringLiteral("IactTrat"), 1},
                          {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")}}));
        addPatient(
            QStringLiteral("OTRA"),
            {{QStringLiteral("DNI"), QStringLiteral("3C")}, {QStringLiteral("refPaciente"), QStringLiteral("R2")}});
    }
    int existing = 0, old = 0;
};

TEST_F(InterfaseImportTest, PatientsAndTreatmentsAreStored)
{
    // The lower-case t1 counts as T1, and dates may use "-" or "/". Medication 5555555 is not
    // among those seeded: its line is skipped and the import still succeeds.
    const QStringList lines{
        QStringLiteral("P1;1A;ANA NUEVA;R1;1950-02-01;600"),
        QStringLiteral("t1;1A;7000013;2024-03-01;;1;1-0.5-0-1-0:D:D:1;desayuno;0"),
        QStringLiteral("T1;1A;8000027;;2024-12-31;0;;aplicar;"),
        QStringLiteral("T1;1A;5555555;;;1;1-0-0-0-0:D:D:1;;"),
        QStringLiteral("P1;2B;LUIS;R2;1960/03/04;"),
        QStringLiteral("T1;2B;7000013;;;1;0-0-0-0-0:D:D:1;;"),
    };
    // The date argument becomes the start of a treatment that gives none, here the cream's Inicio
    // of 2024-03-05.
    const InterfaseImport r = ImportarLineasInterfase(*dm, lines, QDate(2024, 3, 5));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(
        value(QStringLiteral("SELECT Nombre FROM Paciente WHERE idPaciente = :p"), {{QStringLiteral("p"), existing}})
            .toString(),
        QStringLiteral("ANA NUEVA"));
    // R2 belongs to another identity number: the reference takes the new one's.
    EXPECT_EQ(value(QStringLiteral("SELECT refPaciente FROM Paciente WHERE DNI = '2B'")).toString(),
              QStringLiteral("R2 2B"));
    EXPECT_EQ(value(QStringLiteral("SELECT Telefono FROM Paciente WHERE DNI = '2B'")).toString(),
              QStringLiteral("?????"));
    EXPECT_EQ(value(QStringLiteral("SELECT IactTrat FROM SPD WHERE id = :s"), {{QStringLiteral("s"), old}}).toInt(), 0);
    const auto spd = rows(QStringLiteral("SELECT * FROM SPD WHERE idPaciente = :p ORDER BY idMedicamento"),
                          {{QStringLiteral("p"), existing}});
    // The rows are 7000013, 8000027 and the ended 9000031, which stays in the table. ASSERT is
    // needed because the checks below index into the result.
    ASSERT_EQ(spd.size(), 3u);
    EXPECT_EQ(rowValue(spd[0], QStringLiteral("Dosis")).toString(), QStringLiteral("1,5-0-1-0:D:D:1"));
    EXPECT_EQ(rowValue(spd[0], QStringLiteral("DosisS1")).toString(), QStringLiteral("1,5-0-1-0:D:D:1"));
    EXPECT_EQ(dbToDate(rowValue(spd[0], QStringLiteral("Inicio"))), QDate(2024, 3, 1));
    // With an empty dose field, Dosis takes the text of the eighth field and DosisS1 gets a zero
    // dose.
    EXPECT_EQ(rowValue(spd[1], QStringLiteral("Dosis")).toString(), QStringLiteral("aplicar"));
    EXPECT_EQ(rowValue(spd[1], QStringLiteral("DosisS1")).toString(), QStringLiteral("0-0-0-0:0"));
    EXPECT_EQ(dbToDate(rowValue(spd[1], QStringLiteral("Fin"))), QDate(2024, 12, 31));
    EXPECT_EQ(dbToDate(rowValue(spd[1], QStringLiteral("Inicio"))), QDate(2024, 3, 5));
    EXPECT_EQ(value(QStringLiteral(
                        "SELECT CantidadRestante FROM Inventario WHERE idPaciente = :p AND idMedicamento = 7000013"),
                    {{QStringLiteral("p"), existing}})
                  .toDouble(),
              28.0);
    EXPECT_EQ(value(QStringLiteral(
                        "SELECT CantidadRestante FROM Inventario WHERE idPaciente = :p AND idMedicamento = 8000027"),
                    {{QStringLiteral("p"), existing}})
                  .toDouble(),
              1.0);
    // The line carries 1 in its sixth field, but its all-zero dose makes the treatment inactive.
    EXPECT_EQ(value(QStringLiteral(
                        "SELECT IactTrat FROM SPD s JOIN Paciente p ON p.idPaciente = s.idPaciente WHERE p.DNI = '2B'"))
                  .toInt(),
              0);
    EXPECT_GT(
        value(QStringLiteral("SELECT COUNT(*) FROM SPDHIST WHERE Idpaciente = :p"), {{QStringLiteral("p"), existing}})
            .toInt(),
        0);
}

TEST_F(InterfaseImportTest, BadInputNamesLineAndFieldAndStoresNothing)
{
    // Valid on its own, and it would rename the existing patient. Placed first, it makes each bad
    // line number 2 and shows whether anything is written before the refusal.
    const QString good = QStringLiteral("P1;1A;ANA NUEVA;R1;1950-02-01;600");
    // Fields count from 1, the record code included, so in a T1 line the medication is field 3 and
    // the dose field 7.
    const struct {
        QString line;
        const char* where;
    } cases[] = {
        {QStringLiteral("P1;;SIN DNI;R5;1950-02-01;"), "linea 2, campo 2"},
        {QStringLiteral("P1;5E;X;R5;1950-02-31;"), "linea 2, campo 5"},
        {QStringLiteral("T1;1A;ABC;;;1;1-0-0-0-0:D:D:1;;"), "linea 2, campo 3"},
        {QStringLiteral("T1;1A;7000013;;;1;1-0-0-0-0:Q:Q:Q;;"), "linea 2, campo 7"},
        {QStringLiteral("T1;1A;7000013;;;si;1-0-0-0-0:D:D:1;;"), "linea 2, campo 6"},
    };
    const int patients = count(QStringLiteral("Paciente"));
    for (const auto& c : cases) {
        const InterfaseImport r = ImportarLineasInterfase(*dm, {good, c.line});
        EXPECT_FALSE(r.ok) << c.line.toStdString();
        EXPECT_TRUE(r.error.contains(QLatin1String(c.where))) << r.error.toStdString();
        EXPECT_EQ(count(QStringLiteral("Paciente")), patients);
        // The patient count cannot reveal a stored good line, because that line updates a row
        // instead of adding one; the name can.
        EXPECT_EQ(value(QStringLiteral("SELECT Nombre FROM Paciente WHERE idPaciente = :p"),
                        {{QStringLiteral("p"), existing}})
                      .toString(),
                  QStringLiteral("VIEJO"));
    }
}

} // namespace
} // namespace qorv::test
