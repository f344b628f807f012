// RETORNAR in province 28 with the association programme on extends the
// patient's exchange file of the day; a file that cannot be written is
// reported and the return stays stored.
#include "settings/Preferences.h"
#include "base/db/Database.h"
#include "rules/ExchangeFile.h"
#include "support/data/DataFixture.h"
#include "validation/ReturnDesk.h"

#include <QDir>
#include <QFile>

namespace qorv::test {
namespace {

class ReturnAssociationTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
        addUser(QStringLiteral("FARMACEUTICA"), QStringLiteral("farma"), 1);
        ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
        Preferences->ofCP = QStringLiteral("28");
        Preferences->Pais = QStringLiteral("0");
        Preferences->COFM = QStringLiteral("1");
        Preferences->COFMDout = folder.file(QStringLiteral("cofm"));
        patient = addPatient(QStringLiteral("ANA"), {{QStringLiteral("refPaciente"), QStringLiteral("R7")}, {QStringLiteral("ICOFM"), 1}});
        load = addLoad(patient, {{QStringLiteral("refRecarga"), 1}});
        insert(QStringLiteral("RecargaLinea"), {{QStringLiteral("IDRECARGA"), load}, {QStringLiteral("IDMEDICAMENTO"), 700},
                                                {QStringLiteral("IDMEDICAMENTOR"), 700}, {QStringLiteral("SPD"), true},
                                                {QStringLiteral("MEDICAMENTO"), QStringLiteral("ENALAPRIL")},
                                                {QStringLiteral("DOSIS"), QStringLiteral("1;0;0;0;").repeated(7)}});
    }
    void TearDown() override
    {
        FreePreferences();
        DataModuleTest::TearDown();
    }
    QString dayFile() const
    {
        return folder.file(QStringLiteral("cofm/R7_") + QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy")) + QStringLiteral(".txt"));
    }
    bool retornar()
    {
        DeskPrompts p;
        p.confirm = [](const QString&) { return true; };
        p.error = [this](const QString& t) { errors << t; };
        p.warning = [](const QString&) {};
        ReturnDesk d(*dm, patient, p);
        return d.openFirst() && d.retornar();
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
    ASSERT_TRUE(retornar());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_FALSE(QFile::exists(dayFile()));
    EXPECT_FALSE(dm->fgleerdato(QStringLiteral("SELECT FechaRetornado FROM Recarga WHERE idRecarga = :r"), {{QStringLiteral("r"), load}}).isNull());
}

} // namespace
} // namespace qorv::test
