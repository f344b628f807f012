// A pack taken into a patient's stock on the real schema, with the dialogs
// answered by the test: the homogeneous decision, the active-ingredient
// treatment, the profile and group refusals, the units of a box, the
// medication completed first, the new line proposed, and a failed write.
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "patients/PackIntake.h"
#include "patients/TreatmentLineEditor.h"
#include "support/data/DataFixture.h"

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// Each test plays the person at the screen: the hooks answer SustituirMedicamentoHomogeneo from
// fixture fields and note what was asked. SetUp inserts the medications, two users and one
// patient; a test then adds treatment lines with line(), prepares a pack with packOf(), calls
// run() and reads stock(), messages and the noted questions. The hooks read the fields when
// called, so a field changed between two runs counts from the next one. The date is fixed and
// passed in, which keeps the expected start of a new line, 10/03/2026, free of the clock.
const QDate kToday(2026, 3, 10);

class PackIntakeTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        // The full edition compares homogeneous groups.
        setExecutableNameOverride(QStringLiteral("Qorv"));
        const auto med = [this](int id, const char* name, const char* group, int spd, int definido, int units,
                                int pa = 0) {
            addMedication(id, QString::fromLatin1(name), QStringLiteral("20 MG"),
                          {{QStringLiteral("IdMedAgru"), QString::fromLatin1(group)},
                           {QStringLiteral("SPD"), spd},
                           {QStringLiteral("Definido"), definido},
                           {QStringLiteral("Unidades"), units},
                           {QStringLiteral("IPrinActiv"), pa}});
        };
        // Same group, different box sizes: 28 against 56 lets a test tell whose units were counted
        // when a pack of one is recorded under the other.
        med(100001, "ENALAPRIL", "G1", 1, 1, 28);
        med(100002, "ENALAPRIL GENERICO", "G1", 1, 1, 56);
        med(100003, "ENALAPRIL PA", "G1", 1, 1, 0, 1);
        // No units here and none in 400001 below; the SPD flag is what sets the two apart.
        med(200001, "OMEPRAZOL", "G2", 0, 1, 0);
        med(300001, "SIN DEFINIR", "G3", 1, 0, 30);
        med(400001, "SIN UNIDADES", "G4", 1, 1, 0);
        // The last argument is the profile. Profile 2 is refused a pack that has no treatment line
        // but may take one that has.
        addUser(QStringLiteral("FARMACEUTICA"), QStringLiteral("farma"), 1);
        addUser(QStringLiteral("AUXILIAR"), QStringLiteral("aux"), 2);
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on without a
        // user logged in.
        ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
        ana = addPatient(QStringLiteral("ANA LOPEZ"), {{QStringLiteral("MedicoNombre"), QStringLiteral("DRA. GIL")}});

        hooks.pick = [this](bool addToStock, const QString& expected) {
            pickedWith = {addToStock ? 1 : 0, expected};
            return pack;
        };
        // Errors and warnings share one list, marked E: or W:, so a test can check both the kind
        // and the order.
        hooks.error = [this](const QString& t) { messages << QStringLiteral("E:") + t; };
        hooks.warning = [this](const QString& t) { messages << QStringLiteral("W:") + t; };
        hooks.homogeneous = [this](const HomogeneousQuestion& q) {
            asked = q;
            ++dialogs;
            return answer;
        };
        // A saved dialog changes the row itself, Definido going to 1. With completeSaves false the
        // row stays as it was.
        hooks.editMedication = [this](int id) {
            edited = id;
            if (completeSaves)
                runQuery(dm->mainDb(), QStringLiteral("UPDATE Medicamento SET Definido = 1 WHERE idMedicamento = :m"),
                         {{QStringLiteral("m"), id}});
            return completeSaves;
        };
        // The editor comes by reference, so a copy is kept for checks after run() has returned. A
        // null newLine means the editor was not opened.
        hooks.editNewLine = [this](TreatmentLineEditor& e) {
            newLine = std::make_unique<TreatmentLineEditor>(e);
            return lineSaves;
        };
        hooks.askNewTreatment = [this](const QString& q) {
            question = q;
            return askYes;
        };
    }
    void TearDown() override
    {
        // Matches the override in SetUp. gtest runs TearDown even after an ASSERT has ended the
        // test body, so a failed test does not skip this.
        setExecutableNameOverride(QString());
        DataModuleTest::TearDown();
    }
    // Returns the id of the new line, which starts on 1 January 2026. Without fin its end is NULL:
    // a treatment with no end.
    int line(int med, const QVariant& fin = QVariant(), int active = 1)
    {
        return int(insert(QStringLiteral("SPD"),
                          {{QStringLiteral("idPaciente"), ana},
                           {QStringLiteral("idMedicamento"), med},
                           {QStringLiteral("Inicio"), QDate(2026, 1, 1)},
                           {QStringLiteral("Fin"), fin},
                           {QStringLiteral("IactTrat"), active}}));
    }
    // Give real when the box differs from the code asked for: packOf(100001, 100002) has code
    // 100001 and realCode 100002, while packOf(100002) has 100002 in both.
    PickedPack packOf(int med, int real = 0)
    {
        PickedPack p;
        p.accepted = true;
        p.code = QString::number(med);
        p.realCode = QString::number(real ? real : med);
        p.lot = QStringLiteral("L77");
        p.serial = QStringLiteral("S1");
        p.expiry = QStringLiteral("31/05/2028");
        return p;
    }
    PackIntakeResult run(const QString& code = QString(), bool allowNew = true, bool addToStock = true)
    {
        return SustituirMedicamentoHomogeneo(*dm, hooks, ana, code, allowNew, addToStock, kToday);
    }
    std::vector<QVariantMap> stock()
    {
        return dm->rows(QStringLiteral("SELECT * FROM Inventario ORDER BY idInventario"));
    }

    int ana = 0;
    PackIntakeHooks hooks;
    PickedPack pack;
    std::pair<int, QString> pickedWith;
    // The first value is the OK of the dialog, the second the choice: 0 records under the
    // treatment's medication, 1 under the pack's own. gtest builds a new fixture for each test, so
    // the defaults hold again at each start.
    HomogeneousAnswer answer{true, 0};
    HomogeneousQuestion asked;
    int dialogs = 0;
    int edited = 0;
    bool completeSaves = true;
    bool lineSaves = true;
    bool askYes = true;
    QString question;
    QStringList messages;
    std::unique_ptr<TreatmentLineEditor> newLine;
};

TEST_F(PackIntakeTest, AGenericOfTheTreatmentIsRecordedUnderTheTreatmentsMedicationWhenChosen)
{
    const int l = line(100001);
    pack = packOf(100002);
    const PackIntakeResult r = run();
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.addToStock);
    EXPECT_EQ(r.code, QStringLiteral("100001"));
    EXPECT_EQ(pickedWith, std::make_pair(1, QString()));
    ASSERT_EQ(dialogs, 1);
    EXPECT_EQ(asked.caption,
              QStringLiteral("Existe tratamiento del mismo grupo homogeneo del medicamento introducido"));
    EXPECT_EQ(asked.idMedicamentoTra, 100001);
    EXPECT_EQ(asked.descMedicamentoTra, QStringLiteral("ENALAPRIL 20 MG"));
    EXPECT_EQ(asked.idMedicamentoInt, 100002);
    EXPECT_EQ(asked.idPaciente, ana);
    const auto s = stock();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].value(QStringLiteral("idMedicamento")).toInt(), 100001);
    EXPECT_EQ(s[0].value(QStringLiteral("IdMedicamentoReal")).toInt(), 100002);
    // The box is one of 100002, so 56 units go in although the row stands under 100001, whose own
    // box holds 28.
    EXPECT_EQ(s[0].value(QStringLiteral("CantidadRestante")).toDouble(), 56);
    EXPECT_EQ(s[0].value(QStringLiteral("Lote")).toString(), QStringLiteral("L77"));
    EXPECT_EQ(s[0].value(QStringLiteral("NSerie")).toString(), QStringLiteral("S1"));
    EXPECT_EQ(dbToDate(s[0].value(QStringLiteral("Caducidad"))), QDate(2028, 5, 31));
    EXPECT_EQ(s[0].value(QStringLiteral("TipoAsignacion")).toInt(), 0);
    EXPECT_EQ(s[0].value(QStringLiteral("idPaciente")).toInt(), ana);
    // The line's summary came with the row.
    const QVariantMap spd =
        dm->rows(QStringLiteral("SELECT * FROM SPD WHERE id = :i"), {{QStringLiteral("i"), l}}).front();
    EXPECT_EQ(spd.value(QStringLiteral("Cantidad")).toDouble(), 56);
    EXPECT_EQ(spd.value(QStringLiteral("Lote")).toString(), QStringLiteral("L77"));
    EXPECT_EQ(newLine, nullptr);
}

TEST_F(PackIntakeTest, TheHomogeneousDecisionSettlesTheMedicationAndTheStock)
{
    struct Case {
        const char* what;
        int treated; // the line's medication
        HomogeneousAnswer answer;
        int dialogs;
        bool written;
        int recordedUnder;
    };
    // The first two rows give the same answer, 1. With 100003 treated the question never comes up
    // and the pack goes under 100003; with 100001 treated it is asked, and the pack goes under
    // 100002.
    const Case cases[] = {
        {"an active-ingredient treatment: no question", 100003, {true, 1}, 0, true, 100003},
        {"the pack's own medication", 100001, {true, 1}, 1, true, 100002},
        {"left without OK: taken, nothing written", 100001, {false, 0}, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole test, so each case clears the lines and stock of the one
        // before; a leftover line could settle the intake in place of the case's own.
        runQuery(dm->mainDb(), QStringLiteral("DELETE FROM SPD"));
        runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Inventario"));
        dialogs = 0;
        line(c.treated);
        // The pack's own medication gets its line as the dialog would have
        // moved it.
        if (c.recordedUnder == 100002)
            line(100002);
        answer = c.answer;
        pack = packOf(100002);
        const PackIntakeResult r = run();
        // Leaving the dialog without OK still counts as taken: ok is true in all three cases, and
        // addToStock tells whether a row was written.
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(dialogs, c.dialogs);
        EXPECT_EQ(r.addToStock, c.written);
        const auto s = stock();
        ASSERT_EQ(s.size(), c.written ? 1u : 0u);
        if (c.written) {
            EXPECT_EQ(s[0].value(QStringLiteral("idMedicamento")).toInt(), c.recordedUnder);
            EXPECT_EQ(s[0].value(QStringLiteral("IdMedicamentoReal")).toInt(), 100002);
        }
    }
}

TEST_F(PackIntakeTest, RefusalsWriteNothingAndSayWhy)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QString code;
        bool allowNew;
        const char* message;
    };
    // No case adds a treatment line, so each pack meets a patient without treatment. A null
    // message leaves the texts unchecked, but the refusal and the empty stock are checked in every
    // case.
    const Case cases[] = {
        {"the picker left", [this] { pack = PickedPack(); }, QString(), true, nullptr},
        {"profile 2 without a line",
         [this] {
             ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("aux"), QString()));
             pack = packOf(100002);
         },
         QString(), true, "W:NO TIENES PERMISO PARA MODIFICAR TRATAMIENTO"},
        {"another group where none may be added", [this] { pack = packOf(200001); }, QStringLiteral("100001"), false,
         "E:EL MEDICAMENTO NO ES DEL MISMO GRUPO HOMOGENEO"},
        {"its data left incomplete",
         [this] {
             pack = packOf(300001);
             completeSaves = false;
         },
         QString(), true, "W:TIENE PENDIENTE DE COMPLETAR LOS DATOS DEL MEDICAMENTO"},
        {"the new line cancelled",
         [this] {
             pack = packOf(100001);
             lineSaves = false;
         },
         QString(), true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        // The resets come before arrange(), which may switch a flag off or log in as aux; the
        // other way round they would undo the case's own setup.
        completeSaves = lineSaves = true;
        ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
        c.arrange();
        const PackIntakeResult r = run(c.code, c.allowNew);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(stock().empty());
        if (c.message) {
            ASSERT_FALSE(messages.isEmpty());
            EXPECT_EQ(messages.first(), QString::fromUtf8(c.message));
        }
    }
}

TEST_F(PackIntakeTest, WithoutNewTreatmentsAPackOfTheGroupIsRecordedUnderTheExpectedCode)
{
    line(100001);
    // Profile 2 passes here because the patient already has a line for 100001.
    ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("aux"), QString()));
    pack = packOf(100001, 100002);
    pack.code = QStringLiteral("100001");
    // Choice 1 put the pack under its own medication in the test of the decision. Here a code is
    // expected and new treatments are not allowed, so the row still goes under 100001.
    answer = {true, 1};
    const PackIntakeResult r = run(QStringLiteral("100001"), false);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(pickedWith, std::make_pair(1, QStringLiteral("100001")));
    const auto s = stock();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].value(QStringLiteral("idMedicamento")).toInt(), 100001);
    EXPECT_EQ(s[0].value(QStringLiteral("IdMedicamentoReal")).toInt(), 100002);
}

TEST_F(PackIntakeTest, ABlisteredBoxWithoutUnitsIsNamedAndNotWritten)
{
    line(400001);
    pack = packOf(400001);
    const PackIntakeResult r = run();
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.addToStock);
    EXPECT_TRUE(stock().empty());
    EXPECT_EQ(messages,
              QStringList{QStringLiteral("E:EL MEDICAMENTO NO TIENE UNIDADES POR CAJA: 400001 SIN UNIDADES 20 MG")});
}

TEST_F(PackIntakeTest, ABoxOutsideTheBlisterWithoutUnitsCountsOne)
{
    line(200001);
    pack = packOf(200001);
    ASSERT_TRUE(run().ok);
    ASSERT_EQ(stock().size(), 1u);
    // Unidades is 0, and with SPD 0 the box goes in as one unit instead of being refused as 400001
    // is.
    EXPECT_EQ(stock()[0].value(QStringLiteral("CantidadRestante")).toDouble(), 1);
}

TEST_F(PackIntakeTest, AnIncompleteMedicationIsCompletedFirst)
{
    line(300001);
    pack = packOf(300001);
    ASSERT_TRUE(run().ok);
    EXPECT_EQ(edited, 300001);
    // The second warning follows once the dialog has set Definido to 1.
    EXPECT_EQ(messages,
              QStringList({QStringLiteral("W:TIENE PENDIENTE DE COMPLETAR LOS DATOS DEL MEDICAMENTO"),
                           QStringLiteral("W:LOS DATOS DEL MEDICAMENTO ESTAN COMPLETOS")}));
    EXPECT_EQ(stock().size(), 1u);
}

TEST_F(PackIntakeTest, ALineEndingBeforeTheNextLoadAsksAndProposesANewLineFromToday)
{
    // Ends nine days before kToday, so it cannot reach the next load.
    line(100001, QDate(2026, 3, 1));
    pack = packOf(100001);
    ASSERT_TRUE(run().ok);
    EXPECT_TRUE(question.startsWith(
        QStringLiteral("HAY TRATAMIENTOS PARA EL MEDICAMENTO QUE FINALIZAN ANTES DE LA PROXIMA CARGA")))
        << question.toStdString();
    ASSERT_NE(newLine, nullptr);
    EXPECT_EQ(newLine->CodigoMedicamento, QStringLiteral("100001"));
    EXPECT_EQ(newLine->NombreMedicamento, QStringLiteral("ENALAPRIL"));
    EXPECT_TRUE(newLine->isSPD);
    EXPECT_EQ(newLine->LoteMedicamento, QStringLiteral("L77"));
    EXPECT_EQ(newLine->Caducidad, QStringLiteral("31/05/2028"));
    EXPECT_EQ(newLine->Cantidad, QStringLiteral("28"));
    EXPECT_EQ(newLine->NombreMedico, QStringLiteral("DRA. GIL"));
    EXPECT_EQ(newLine->idpacienteTra, QString::number(ana));
    EXPECT_EQ(newLine->Iacttrat, 1);
    EXPECT_EQ(newLine->Iacttrat_ori, 0);
    EXPECT_FALSE(newLine->iToma5);
    EXPECT_FALSE(newLine->iCargaManual);
    EXPECT_EQ(newLine->FechaInicioTratamiento, QStringLiteral("10/03/2026"));
    EXPECT_EQ(stock().size(), 1u);

    // "No": the ending line stands, no editor, the pack is taken.
    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Inventario"));
    // Still holds the copy from the first run; without the reset the null check below could not
    // show that the editor stayed shut.
    newLine.reset();
    askYes = false;
    ASSERT_TRUE(run().ok);
    EXPECT_EQ(newLine, nullptr);
    EXPECT_EQ(stock().size(), 1u);
}

TEST_F(PackIntakeTest, AStockRowThatCannotBeWrittenFailsAndLeavesNothing)
{
    line(100001);
    pack = packOf(100001);
    // RAISE(ABORT) makes updates of SPD fail. An intake writes both the stock row and the
    // treatment line, so when the line cannot be updated the stock row must go too. line() only
    // inserts and is not hit.
    runQuery(dm->mainDb(),
             QStringLiteral("CREATE TRIGGER injected BEFORE UPDATE ON SPD BEGIN SELECT RAISE(ABORT, 'x'); END"));
    const PackIntakeResult r = run();
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(stock().empty());
}

} // namespace
} // namespace qorv::test
