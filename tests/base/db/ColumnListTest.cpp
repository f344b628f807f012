// The column list read in place of "*": as the table stands now, for the
// connection asking, on the real schema and on small files of its own.
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "support/data/DataFixture.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qorv;

namespace {

QStringList fieldNames(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q = runQuery(db, sql);
    const QSqlRecord r = q.record();
    QStringList names;
    for (int i = 0; i < r.count(); ++i)
        names << r.fieldName(i);
    return names;
}

// Runs `sql` on a connection of its own to `file`, then closes it: another
// program changing the file.
void elsewhere(const QString& file, const QString& sql)
{
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("otherProgram"));
        other.setDatabaseName(file);
        ASSERT_TRUE(other.open());
        QSqlQuery o(other);
        ASSERT_TRUE(o.exec(sql)) << qPrintable(sql);
        o.finish();
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("otherProgram"));
}

} // namespace

class ColumnListTest : public test::DataModuleTest {};

TEST_F(ColumnListTest, NamesEveryColumnInTableOrderAsStarDoes)
{
    QSqlDatabase db = dm->mainDb();
    for (const char* table : {"Recarga", "RecargaLinea", "Paciente", "SPD"}) {
        SCOPED_TRACE(table);
        const QString t = QString::fromLatin1(table);
        const QStringList star = fieldNames(db, QStringLiteral("SELECT * FROM %1").arg(t));
        EXPECT_EQ(fieldNames(db, QStringLiteral("SELECT %1 FROM %2").arg(tableColumns(db, t), t)), star);
        // Through an alias in a join: the bare names, not "X.name".
        const QStringList aliased = fieldNames(
            db,
            QStringLiteral("SELECT %1, 1 AS Extra FROM %2 X LEFT JOIN Usuario U ON 0")
                .arg(tableColumns(db, t, QStringLiteral("X")), t));
        EXPECT_EQ(aliased, star + QStringList{QStringLiteral("Extra")});
    }
    EXPECT_TRUE(tableColumns(db, QStringLiteral("Recarga"), QStringLiteral("R")).startsWith(QStringLiteral("R.\"")));
    EXPECT_THROW(tableColumns(db, QStringLiteral("NoSuchTable")), DatabaseError);
}

TEST_F(ColumnListTest, PicturesCanBeLeftOut)
{
    QSqlDatabase db = dm->mainDb();
    // The patient's photo is the one picture of the table; a table without
    // pictures is listed whole.
    QStringList patient = fieldNames(db, QStringLiteral("SELECT * FROM Paciente"));
    ASSERT_TRUE(patient.removeOne(QStringLiteral("Foto")));
    EXPECT_EQ(
        fieldNames(
            db,
            QStringLiteral("SELECT %1 FROM Paciente").arg(tableColumnsWithoutBlobs(db, QStringLiteral("Paciente")))),
        patient);
    EXPECT_EQ(tableColumnsWithoutBlobs(db, QStringLiteral("Recarga")), tableColumns(db, QStringLiteral("Recarga")));
    EXPECT_THROW(tableColumnsWithoutBlobs(db, QStringLiteral("NoSuchTable")), DatabaseError);
}

TEST_F(ColumnListTest, AColumnAnotherProgramAddedIsListedAtOnce)
{
    QSqlDatabase db = dm->mainDb();
    const QString before = tableColumns(db, QStringLiteral("Recarga"));
    const QString aliasedBefore = tableColumns(db, QStringLiteral("Recarga"), QStringLiteral("R"));
    elsewhere(dm->filePath(DatabaseKind::Main),
              QStringLiteral("ALTER TABLE Recarga ADD COLUMN \"Nota \"\"x\"\"\" TEXT"));
    EXPECT_EQ(tableColumns(db, QStringLiteral("Recarga")), before + QStringLiteral(",\"Nota \"\"x\"\"\""));
    EXPECT_EQ(tableColumns(db, QStringLiteral("Recarga"), QStringLiteral("R")),
              aliasedBefore + QStringLiteral(",R.\"Nota \"\"x\"\"\" AS \"Nota \"\"x\"\"\""));
    EXPECT_EQ(fieldNames(db, QStringLiteral("SELECT %1 FROM Recarga").arg(tableColumns(db, QStringLiteral("Recarga")))),
              fieldNames(db, QStringLiteral("SELECT * FROM Recarga")));
}

TEST_F(ColumnListTest, EachConnectionAndFileHasItsOwnList)
{
    // Two files with a table of the same name and the same schema version,
    // but other columns: a list kept for one must never serve the other.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = dir.filePath(QStringLiteral("a.db")), b = dir.filePath(QStringLiteral("b.db"));
    elsewhere(a, QStringLiteral("CREATE TABLE T (x INTEGER, y TEXT)"));
    elsewhere(b, QStringLiteral("CREATE TABLE T (z TEXT)"));
    {
        QSqlDatabase one = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("one"));
        QSqlDatabase two = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("two"));
        one.setDatabaseName(a);
        two.setDatabaseName(b);
        ASSERT_TRUE(one.open() && two.open());
        EXPECT_EQ(tableColumns(one, QStringLiteral("T")), QStringLiteral("\"x\",\"y\""));
        EXPECT_EQ(tableColumns(two, QStringLiteral("T")), QStringLiteral("\"z\""));
        EXPECT_EQ(tableColumns(one, QStringLiteral("T"), QStringLiteral("A")),
                  QStringLiteral("A.\"x\" AS \"x\",A.\"y\" AS \"y\""));
        // The same connection name opened again on the other file.
        one.close();
        one.setDatabaseName(b);
        ASSERT_TRUE(one.open());
        EXPECT_EQ(tableColumns(one, QStringLiteral("T")), QStringLiteral("\"z\""));
        EXPECT_EQ(tableColumns(one, QStringLiteral("T"), QStringLiteral("A")), QStringLiteral("A.\"z\" AS \"z\""));
        one.close();
        two.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("one"));
    QSqlDatabase::removeDatabase(QStringLiteral("two"));
}
