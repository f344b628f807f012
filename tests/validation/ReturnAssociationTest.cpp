// RETORNAR in province 28 with the association programme on extends the
// patient's exchange file of the day; a file that cannot be written is
// reported and the return stays stored.
#include "base/db/Database.h"
#include "rules/ExchangeFile.h"
#include "settings/Preferences.h"
#include "support/data/DataFixture.h"
#include "validation/ReturnDesk.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <memory>

namespace qorv::test {
namespace {

// Drives the return desk against the fixture's database and reads back the text file it leaves in
// a folder. SetUp puts the preferences, one patient and one load of a single medication in place.
// A test then takes a desk from desk(), which answers yes to questions and gathers error texts in
// the fixture, performs its steps and compares the records of today's file or the stored load row.
// The folder is named in SetUp but not created there, so a test decides by creating it whether the
// file can be written.
class ReturnAssociationTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        // An ASSERT that fails in the base SetUp leaves just that function, so this check is what
        // keeps the lines below from using a dm that is not ready.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
        addUser(QStringLiteral("FARMACEUTICA"), QStringLiteral("farma"), 1);
        ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
        Preferences->ofCP = QStringLiteral("28");
        Preferences->Pais = QStringLiteral("0");
        Preferences->COFM = QStringLiteral("1");
        Preferences->COFMDout = folder.file(QStringLiteral("cofm"));
        patient = addPatient(QStringLiteral("ANA"),
                             {{QStringLiteral("refPaciente"), QStringLiteral("R7")}, {QStringLiteral("ICOFM"), 1}});
        load = addLoad(patient, {{QStringLiteral("refRecarga"), 1}});
        // Seven repeats of "1;0;0;0;" give 28 cells with one pill at the first take of the day:
        // cells 1, 5, 9 up to 25. Cell 1, which the cases below return, therefore has something to
        // give back.
        insert(QStringLiteral("RecargaLinea"),
               {{QStringLiteral("IDRECARGA"), load},
                {QStringLiteral("IDMEDICAMENTO"), 700},
                {QStringLiteral("IDMEDICAMENTOR"), 700},
                {QStringLiteral("SPD"), true},
                {QStringLiteral("MEDICAMENTO"), QStringLiteral("ENALAPRIL")},
                {QStringLiteral("DOSIS"), QStringLiteral("1;0;0;0;").repeated(7)}});
    }
    void TearDown() override
    {
        FreePreferences();
        DataModuleTest::TearDown();
    }
    // The name joins the patient's refPaciente and the current date, as in cofm/R7_04-03-2024.txt.
    QString dayFile() const
    {
        return folder.file(QStringLiteral("cofm/R7_") + QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy"))
                           + QStringLiteral(".txt"));
    }
    // The prompts capture this fixture, so a desk must not outlive it. The list of errors is
    // shared by the desks of one test and is not emptied between them.
    std::unique_ptr<ReturnDesk> desk()
    {
        DeskPrompts p;
        p.confirm = [](const QString&) { return true; };
        p.error = [this](const QString& t) { errors << t; };
        p.warning = [](const QString&) {};
        auto d = std::make_unique<ReturnDesk>(*dm, patient, p);
        // EXPECT and not ASSERT, because an ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(d->openFirst());
        return d;
    }
    bool retornar() { return desk()->retornar(); }
    // The medication records sent so far ("2;load;medication;...").
    QStringList medicationRecords() const
    {
        return LeerRegistrosIntercambio(dayFile()).filter(QRegularExpression(QStringLiteral("^2;")));
    }
    int patient = 0, load = 0;
    QStringList errors;
};

TEST_F(ReturnAssociationTest, RetornarWritesTheDaysExchangeFile)
{
    QDir().mkpath(Preferences->COFMDout);
    ASSERT_TRUE(retornar());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    const QStringList records = LeerRegistrosIntercambio(dayFile());
    ASSERT_EQ(records.size(), 3);
    EXPECT_TRUE(records[1].startsWith(QStringLiteral("1;R7;%1;74;").arg(load)));
    EXPECT_TRUE(records[1].endsWith(QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy"))));
}

TEST_F(ReturnAssociationTest, AFolderThatIsNotThereIsReportedAndTheReturnStays)
{
    // No mkpath here: the missing folder makes the file fail, and retornar() must still answer
    // true.
    ASSERT_TRUE(retornar());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_FALSE(QFile::exists(dayFile()));
    EXPECT_FALSE(dm->fgleerdato(QStringLiteral("SELECT FechaRetornado FROM Recarga WHERE idRecarga = :r"),
                                {{QStringLiteral("r"), load}})
                     .isNull());
}

// A return recorded cell by cell reaches the association at every save of
// a change, before or after RETORNAR; what it holds last is what came back.
// A save with nothing changed sends nothing.
TEST_F(ReturnAssociationTest, EveryChangedReturnIsSentAndAnUnchangedOneIsNot)
{
    QDir().mkpath(Preferences->COFMDout);
    const QStringList oneBack{QStringLiteral("|700|ENALAPRIL|1")};
    const struct {
        const char* name;
        std::function<void(ReturnDesk&)> steps;
        int sent; // medication records written
        bool lastHasReturned; // the last one lists what came back
    } cases[] = {
        {"RETORNAR then a cell",
         [&](ReturnDesk& d) {
             // RETORNAR sends the first record, the cell the second.
             d.retornar();
             d.setTake(1, oneBack, 1);
         },
         2, true},
        {"a cell alone", [&](ReturnDesk& d) { d.setTake(1, oneBack, 1); }, 1, true},
        {"a cell, then BORRAR",
         [&](ReturnDesk& d) {
             d.setTake(1, oneBack, 1);
             d.clearTake(1);
         },
         2, false},
        {"the reason changed",
         [&](ReturnDesk& d) {
             d.motivo = QStringLiteral("OTROS");
             // The reason is assigned straight to its field, so the change has to be flagged by
             // hand for the search to save it.
             d.hayCambios = true;
             d.find(QStringLiteral("1"));
         },
         1, false},
        {"a search, a print, a close with nothing changed",
         [&](ReturnDesk& d) {
             d.find(QStringLiteral("1"));
             d.save();
         },
         0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one load. The file, the returned takes and the load's return date and
        // reason are cleared before a desk opens, so that it starts from a load not yet returned.
        QFile::remove(dayFile());
        runQuery(dm->mainDb(), QStringLiteral("DELETE FROM RecargaTomasRetornadas"));
        runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET FechaRetornado = NULL, MotivoDEV = NULL"));
        auto d = desk();
        const QStringList before = medicationRecords();
        c.steps(*d);
        EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
        const QStringList records = medicationRecords();
        EXPECT_EQ(records.size() - before.size(), c.sent);
        if (records.isEmpty())
            continue;
        // "2;load;medication;1;doses;returned": the returned cells last,
        // Monday's breakfast first ("100LD" one pill back, "000LD" none).
        const QString returned = records.last().section(u';', 5);
        EXPECT_EQ(returned.left(5), c.lastHasReturned ? QStringLiteral("100LD") : QStringLiteral("000LD"))
            << records.last().toStdString();
        EXPECT_TRUE(records.last().startsWith(QStringLiteral("2;%1;700;1;").arg(load)));
    }
}

} // namespace
} // namespace qorv::test
