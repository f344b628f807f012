#pragma once
// Test fixture: a temporary program folder in which the full edition's data
// module has created data.dat, dataH.dat and DataCIE10.dat from the real
// schema and opened them; helpers add rows with every value bound.
#include "data/DataModule.h"
#include "support/TempProgramFolder.h"

#include <QDate>
#include <QDateTime>
#include <QVariantMap>

#include <memory>

namespace qorv::test {

// Creates a database file from the built-in schema (no data module needed).
void createDatabaseFile(const QString& path, DatabaseKind kind);

class DataModuleTest : public ProgramFolderTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Inserts a row into a main-database table; returns the new key.
    qint64 insert(const QString& table, const QVariantMap& values);
    qint64 insertHistory(const QString& table, const QVariantMap& values);
    int count(const QString& table);

    int addPatient(const QString& nombre, const QVariantMap& more = {});
    void addMedication(int id, const QString& nombre, const QString& descripcion, const QVariantMap& more = {});
    int addUser(const QString& nombre, const QString& username, int perfil);
    int addLoad(int idPaciente, const QVariantMap& more = {});

    std::unique_ptr<TDM> dm;
    QStringList shownErrors;
};

} // namespace qorv::test
