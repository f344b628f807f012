/*
 * Builds the databases a test works on and fills them with rows. SetUp creates the data module and
 * opens it in the fixture's temporary folder; the add helpers merge a test's own values over their
 * defaults and end in insert, which writes through the module's main connection. TearDown undoes
 * SetUp in reverse order.
 */
#include "support/data/DataFixture.h"

#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "base/db/Schema.h"
#include "data/PatientNameSearch.h"

#include <QSqlDatabase>

namespace qorv::test {

void createDatabaseFile(const QString& path, DatabaseKind kind)
{
    QString error;
    // A failed ASSERT returns from this function alone, so the calling test runs on unless it
    // checks for the failure itself.
    ASSERT_TRUE(createDatabase(path, kind, &error)) << error.toStdString();
    if (kind != DatabaseKind::Main)
        return;
    // As the program leaves it after its first open: with the patients'
    // name index, which a schema dump must not take for part of the schema.
    const QString name = QStringLiteral("qorv_test_name_index");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        PrepararBusquedaNombres(db);
        db.close();
    }
    // Qt wants no QSqlDatabase copy left when a connection is removed, hence the inner block that
    // ends the life of db first.
    QSqlDatabase::removeDatabase(name);
}

void DataModuleTest::SetUp()
{
    setExecutableNameOverride(QStringLiteral("Qorv"));
    dm = std::make_unique<TDM>();
    dm->setErrorDialog([this](const QString& text) { shownErrors.append(text); });
    ASSERT_EQ(dm->Open(), OpenStatus::Opened) << shownErrors.join('|').toStdString();
}

void DataModuleTest::TearDown()
{
    // The module goes while its folder still exists: the folder is a member of the fixture and is
    // destroyed after TearDown.
    dm.reset();
    setExecutableNameOverride(QString());
}

qint64 DataModuleTest::insert(const QString& table, const QVariantMap& values)
{
    return insertRow(dm->mainDb(), DatabaseKind::Main, table, values);
}

qint64 DataModuleTest::insertHistory(const QString& table, const QVariantMap& values)
{
    return insertRow(dm->historyDb(), DatabaseKind::History, table, values);
}

int DataModuleTest::count(const QString& table)
{
    return dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table)).toInt();
}

int DataModuleTest::addPatient(const QString& nombre, const QVariantMap& more)
{
    QVariantMap v{{QStringLiteral("Nombre"), nombre}, {QStringLiteral("Iactivo"), 1}};
    // QVariantMap::insert replaces a value already there, so a test that passes Iactivo as 0
    // overrides the 1 above.
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        v.insert(it.key(), it.value());
    return int(insert(QStringLiteral("Paciente"), v));
}

void DataModuleTest::addMedication(int id, const QString& nombre, const QString& descripcion, const QVariantMap& more)
{
    QVariantMap v{{QStringLiteral("idMedicamento"), id},
                  {QStringLiteral("Medicamento"), nombre},
                  {QStringLiteral("Descripcion"), descripcion}};
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        v.insert(it.key(), it.value());
    // The caller chose the key, so the one insert returns is not needed.
    insert(QStringLiteral("Medicamento"), v);
}

int DataModuleTest::addUser(const QString& nombre, const QString& username, int perfil)
{
    return int(insert(QStringLiteral("Usuario"),
                      {{QStringLiteral("Nombre"), nombre},
                       {QStringLiteral("username"), username},
                       {QStringLiteral("password"), QStringLiteral("x")},
                       {QStringLiteral("idPerfil"), perfil}}));
}

int DataModuleTest::addLoad(int idPaciente, const QVariantMap& more)
{
    // The default span runs from 4 to 10 March 2024, seven days counting both ends.
    QVariantMap v{{QStringLiteral("idPaciente"), idPaciente},
                  {QStringLiteral("FechaInicio"), QDate(2024, 3, 4)},
                  {QStringLiteral("FechaFin"), QDate(2024, 3, 10)},
                  {QStringLiteral("Estado"), 0}};
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        v.insert(it.key(), it.value());
    return int(insert(QStringLiteral("Recarga"), v));
}

} // namespace qorv::test
