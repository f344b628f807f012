/*
 * Runs package upgrades on SQLite files in a temporary program folder and checks what they leave
 * behind: schema, rows, backups, logs, the package itself and the version in the INI. The fixture
 * seeds a main and a history database; a test edits the text of the built-in schema, applies it as
 * version 12 and compares the contents before and after. A successful upgrade records the version
 * and deletes the package, while a failed one must leave both databases unchanged, record nothing
 * and keep the package. The last test checks on its own how a schema dump is rewritten.
 */
#include "UpdaterTestSupport.h"

#include "base/Cp1252.h"
#include "base/IniFile.h"
#include "base/Log.h"
#include "data/SchemaCompare.h"
#include "support/TempProgramFolder.h"
#include "support/data/DataFixture.h"
#include "updater/DatabaseUpdate.h"
#include "updater/UpdaterData.h"
#include "updater/UpdaterState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>

#include <gtest/gtest.h>

using namespace qorv;
using namespace qorv::test;

namespace {

// Each test gets a fresh folder with both databases seeded. The seed values matter: widths, nulls
// and ids used here decide whether the packages below succeed or fail.
class DatabaseUpdateTest : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        // The run state is shared by the whole process, and one test changes its hostMode; without
        // this reset that would leak into the tests after it.
        updaterRunState() = UpdaterRunState();
        main = folder.file(QStringLiteral("data.dat"));
        history = folder.file(QStringLiteral("dataH.dat"));
        ini = folder.file(QStringLiteral("Qorv.ini"));
        createDatabaseFile(main, DatabaseKind::Main);
        createDatabaseFile(history, DatabaseKind::History);
        const QString insertMed = QStringLiteral("INSERT INTO MEDICAMENTO (idMedicamento, Medicamento, Descripcion, "
                                                 "Via, PVP, Unidades) VALUES (?, ?, ?, ?, ?, ?)");
        execOn(
            main, insertMed,
            {1, QStringLiteral("ASPIRINA"), QStringLiteral("500 MG 20 COMPRIMIDOS"), QStringLiteral("ORAL"), 1.5, 20});
        // The null Via is what makes the "required column over nulls" case fail; the 10 letters of
        // IBUPROFENO also exceed the width of 5 tried there.
        execOn(main, insertMed, {2, QStringLiteral("IBUPROFENO"), QStringLiteral("600 MG"), QVariant(), 2.25, 40});
        execOn(main, QStringLiteral("INSERT INTO MEDICODBAR (idMedicamento, gtin) VALUES (1, '8470001234567')"));
        for (const char* name : {"ANA", "LUIS", "MARTA"})
            execOn(main, QStringLiteral("INSERT INTO PACIENTE (Nombre, Iactivo) VALUES (?, 1)"),
                   {QString::fromLatin1(name)});
        // MARTA had id 3, the highest given. Deleting her leaves a gap at the end, so a rebuilt
        // table that lost its counter would give 3 again instead of 4.
        execOn(main, QStringLiteral("DELETE FROM PACIENTE WHERE Nombre = 'MARTA'"));
        execOn(history, QStringLiteral("INSERT INTO RECARGAHIST (idRecarga, idPaciente) VALUES (7, 1)"));
    }

    // Unedited, this text matches the database SetUp made and asks for no change, so a test's own
    // edits are the only differences the upgrade finds.
    QString mainPackage() const { return asVersion(Schema::builtInText(DatabaseKind::Main), 12); }
    // The D line names the database file that the lines after it belong to. Lines for the main
    // database must therefore come before this part, and lines added after it go to the history.
    QString historyPart() const
    {
        return QStringLiteral("12|D|dataH.dat|\n") + asVersion(Schema::builtInText(DatabaseKind::History), 12);
    }

    // Writes the package anew at each call, since a successful upgrade deletes it, then runs the
    // upgrade without an open data module. The path stays in `package` so that a test can check
    // whether the file is still there. The text is stored as Windows-1252, which has the curly
    // quotes the statements use.
    bool apply(const QString& text, QString* message = nullptr, int busyMs = 5000)
    {
        QDir().mkpath(folder.file(QStringLiteral("UPDATE")));
        package = folder.file(QStringLiteral("UPDATE/BD_12.upd"));
        QFile f(package);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(toCp1252(text));
        f.close();
        DatabaseUpdateOptions options;
        options.busyTimeoutMs = busyMs;
        return ApplyDatabaseUpdate(12, package, ini, nullptr, message, options);
    }

    // Empty while no version is recorded, which is how the tests tell that an upgrade did not
    // count as done.
    QString recorded() const { return IniFile(ini).readString(QStringLiteral("VERSION"), QStringLiteral("BD")); }

    // Compares the schema now in the file with the given part of the package and returns the
    // commands still needed; an empty list means the upgrade is complete. A failed ASSERT leaves
    // only the lambda, so the list is empty then too, but the test is already marked as failed.
    QStringList commandsLeft(const QString& path, const QString& text, const QString& part)
    {
        QStringList out;
        withDatabase(path, [&](QSqlDatabase& db) {
            Schema current;
            QString error;
            ASSERT_TRUE(Schema::fromDatabase(db, &current, &error));
            out = commandLines(compareSchemas(current, Schema::parse(text, 12, &error, part)));
        });
        return out;
    }

    QString main, history, ini, package;
};

TEST_F(DatabaseUpdateTest, UpgradeChangesTheSchemaAndKeepsEveryValue)
{
    QString text = mainPackage();
    // Widens one column, narrows another, drops Via, adds a column to an index and widens a
    // patient column. Descripcion goes down to 21, exactly the length of "500 MG 20 COMPRIMIDOS",
    // the longest value stored. A replace that finds no match changes nothing and raises no error,
    // so these strings must follow the built-in schema text.
    text.replace(QStringLiteral("12|T|[MEDICAMENTO]|[Medicamento]|11|50|||"),
                 QStringLiteral("12|T|[MEDICAMENTO]|[Medicamento]|11|100|||"))
        .replace(QStringLiteral("12|T|[MEDICAMENTO]|[Descripcion]|11|100|||"),
                 QStringLiteral("12|T|[MEDICAMENTO]|[Descripcion]|11|21|||"))
        .remove(QStringLiteral("12|T|[MEDICAMENTO]|[Via]|11|50|||\n"))
        .replace(QStringLiteral("12|I|[MEDICAMENTO]|Medicamento| |[Medicamento]||"),
                 QStringLiteral("12|I|[MEDICAMENTO]|Medicamento| |[Medicamento],[Descripcion]||"))
        .replace(QStringLiteral("12|T|[PACIENTE]|[Nombre]|11|50|||"),
                 QStringLiteral("12|T|[PACIENTE]|[Nombre]|11|80|||"));
    // Activo is required but has a default, so the existing rows can be filled with 1. The curly
    // quotes in the S line have to reach SQLite as plain ones for the update to store LIBRE.
    text += QStringLiteral("12|T|[MEDICAMENTO]|[Nuevo]|11|30|||\n"
                           "12|T|[MEDICAMENTO]|[Activo]|1|| NOT NULL|1|\n"
                           "12|T|[NUEVA]|[id]|5|| NOT NULL||\n"
                           "12|T|[NUEVA]|[texto]|11|10|||\n"
                           "12|S|UPDATE MEDICAMENTO SET DescNoSPD = \u2018LIBRE\u2019 WHERE idMedicamento = 1|\n");
    // The listed columns are left out of the rows: Via is dropped by the package and DescNoSPD
    // rewritten. Everything else must read the same afterwards, when the two new columns are left
    // out as well.
    const QStringList medsBefore = tableRows(main, QStringLiteral("MEDICAMENTO"),
                                             {QStringLiteral("Via"), QStringLiteral("DescNoSPD")});
    const QStringList patientsBefore = tableRows(main, QStringLiteral("PACIENTE"));
    const QString historyBefore = databaseContents(history);

    QString message;
    ASSERT_TRUE(apply(text, &message)) << message.toStdString();

    EXPECT_EQ(commandsLeft(main, text, QStringLiteral("data.dat")), QStringList());
    QStringList medsAfter = tableRows(main, QStringLiteral("MEDICAMENTO"),
                                      {QStringLiteral("DescNoSPD"), QStringLiteral("Nuevo"), QStringLiteral("Activo")});
    EXPECT_EQ(medsAfter, medsBefore);
    EXPECT_EQ(tableRows(main, QStringLiteral("PACIENTE")), patientsBefore);
    withDatabase(main, [](QSqlDatabase& db) {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT DescNoSPD, Nuevo, Activo FROM MEDICAMENTO ORDER BY idMedicamento")));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("LIBRE"));
        EXPECT_TRUE(q.value(1).isNull());
        EXPECT_EQ(q.value(2).toInt(), 1); // added with its default
        // The rebuilt patient table keeps numbering after the highest id it gave.
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO PACIENTE (Nombre) VALUES ('NUEVO')")));
        // Ids 1 to 3 were given before the upgrade, so the next is 4 although only two patients
        // are left.
        EXPECT_EQ(q.lastInsertId().toInt(), 4);
        // The narrowed width holds.
        EXPECT_FALSE(q.exec(QStringLiteral("UPDATE MEDICAMENTO SET Descripcion = '1234567890123456789012'")));
    });
    EXPECT_EQ(databaseContents(history), historyBefore) << "no history part: the history database is left alone";
    EXPECT_EQ(recorded(), QStringLiteral("12"));
    // The package goes away only after success; the failure tests below expect to find it still
    // there.
    EXPECT_FALSE(QFileInfo::exists(package));
    EXPECT_EQ(QDir(folder.file(QStringLiteral("backup"))).entryList({QStringLiteral("Data_ActBD_*.dat")}).size(), 1);
    // Left alone, but backed up all the same: every upgrade leaves both copies.
    const QStringList historyCopies =
        QDir(folder.file(QStringLiteral("backup"))).entryList({QStringLiteral("DataH_ActBD_*.dat")});
    ASSERT_EQ(historyCopies.size(), 1);
    EXPECT_EQ(tableRows(folder.file(QStringLiteral("backup/") + historyCopies[0]), QStringLiteral("RECARGAHIST")),
              tableRows(history, QStringLiteral("RECARGAHIST")));
    const QString commands = QString::fromUtf8(folder.read(QStringLiteral("temp/Comandos.txt")));
    EXPECT_TRUE(commands.contains(QStringLiteral("T|ALTER|DROP|[MEDICAMENTO]|[Via]|11|50|||")));
    EXPECT_TRUE(commands.contains(QStringLiteral("T|CREATE||[NUEVA]|[id]|5|| NOT NULL||")));
    // The dump shows the schema as it was before the upgrade, under version 0: Via is still in it
    // at width 50 although the package dropped it.
    EXPECT_TRUE(QString::fromUtf8(folder.read(QStringLiteral("temp/DBschema.txt")))
                    .contains(QStringLiteral("0|T|[MEDICAMENTO]|[Via]|11|50|||")));
}

TEST_F(DatabaseUpdateTest, HistoryPartUpgradesTheHistoryDatabaseAndARerunFindsItEqual)
{
    // The Revisado line comes after the history part's D line, so it changes the history database
    // and not the main one.
    QString text = mainPackage() + historyPart();
    text += QStringLiteral("12|T|[RECARGAHIST]|[Revisado]|1|||0|\n");
    QString message;
    ASSERT_TRUE(apply(text, &message)) << message.toStdString();
    EXPECT_EQ(commandsLeft(history, text, QStringLiteral("dataH.dat")), QStringList());
    EXPECT_EQ(tableRows(history, QStringLiteral("RECARGAHIST")).value(0).contains(QStringLiteral("REVISADO=0")), true);
    EXPECT_EQ(QDir(folder.file(QStringLiteral("backup"))).entryList({QStringLiteral("DataH_ActBD_*.dat")}).size(), 1);
    const QString logAfterFirst = QString::fromUtf8(folder.read(QStringLiteral("temp/log.txt")));
    EXPECT_TRUE(logAfterFirst.contains(QStringLiteral("ALTER TABLE \"RECARGAHIST\" ADD COLUMN \"Revisado\"")));

    // Both files hold version 12: a rerun (the INI lost its key) runs nothing.
    IniFile(ini).deleteKey(QStringLiteral("VERSION"), QStringLiteral("BD"));
    ASSERT_TRUE(apply(text, &message)) << message.toStdString();
    EXPECT_EQ(recorded(), QStringLiteral("12"));
    const QString logAfterSecond = QString::fromUtf8(folder.read(QStringLiteral("temp/log.txt")));
    // The log keeps the lines of earlier runs, so a count of 1 means the first run added the
    // column and the second did not try again.
    EXPECT_EQ(logAfterSecond.count(QStringLiteral("ADD COLUMN \"Revisado\"")), 1);
}

TEST_F(DatabaseUpdateTest, ARunStoppedBetweenTheTwoCommitsFinishesTheHistoryAloneAtTheNextRun)
{
    // The main database's own statement cannot run twice.
    const QString text =
        mainPackage()
        + QStringLiteral(
            "12|S|INSERT INTO MEDICAMENTO (idMedicamento, Medicamento) VALUES (50, \u2018UNA VEZ\u2019)|\n")
        + historyPart() + QStringLiteral("12|T|[RECARGAHIST]|[Revisado]|1|||0|\n");
    const QString historyBefore = folder.file(QStringLiteral("historyBefore.dat"));
    ASSERT_TRUE(QFile::copy(history, historyBefore));
    QString message;
    ASSERT_TRUE(apply(text, &message)) << message.toStdString();
    // As if the history commit had failed after the main one went through:
    // the history file as it was, nothing recorded, the package kept.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(history + QLatin1String(suffix));
    ASSERT_TRUE(QFile::copy(historyBefore, history));
    IniFile(ini).deleteKey(QStringLiteral("VERSION"), QStringLiteral("BD"));

    ASSERT_TRUE(apply(text, &message)) << message.toStdString();
    EXPECT_EQ(recorded(), QStringLiteral("12"));
    // One row means the main statement was not executed again while the history was being
    // finished.
    EXPECT_EQ(tableRows(main, QStringLiteral("MEDICAMENTO")).filter(QStringLiteral("UNA VEZ")).size(), 1);
    EXPECT_EQ(commandsLeft(history, text, QStringLiteral("dataH.dat")), QStringList());
    EXPECT_TRUE(tableRows(history, QStringLiteral("RECARGAHIST")).value(0).contains(QStringLiteral("REVISADO=0")));
}

TEST_F(DatabaseUpdateTest, TheProgramsOwnSchemaAppliesToADatabaseWithItsNameIndex)
{
    // The name index the program builds at every open is there, as on a
    // real installation.
    withDatabase(main, [](QSqlDatabase& db) {
        QSqlQuery q(db);
        ASSERT_TRUE(
            q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'PacienteNombreTrigramas%'")));
        ASSERT_TRUE(q.next());
        // Makes sure the index exists before the upgrade; without it the checks below would pass
        // and prove nothing.
        ASSERT_GT(q.value(0).toInt(), 1) << "the index and the tables behind it";
    });
    QString message;
    ASSERT_TRUE(apply(mainPackage() + historyPart(), &message)) << message.toStdString();
    EXPECT_EQ(recorded(), QStringLiteral("12"));
    // The schemas are equal, so no command may be left in the list. An upgrade that took the index
    // tables for leftovers would list their removal here.
    EXPECT_TRUE(QString::fromUtf8(folder.read(QStringLiteral("temp/Comandos.txt"))).trimmed().isEmpty())
        << folder.read(QStringLiteral("temp/Comandos.txt")).toStdString();
    EXPECT_FALSE(QString::fromUtf8(folder.read(QStringLiteral("temp/DBschema.txt")))
                     .contains(QStringLiteral("TRIGRAMAS"), Qt::CaseInsensitive));
    // The index is still there for the program.
    withDatabase(main, [](QSqlDatabase& db) {
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM PacienteNombreTrigramas")));
    });
}

TEST_F(DatabaseUpdateTest, AnyFailureLeavesBothDatabasesAsTheyWereAndRecordsNothing)
{
    // `what` labels a failure, `package` returns the text and may first prepare rows or files, and
    // `mention` must appear in the error message, so that a case cannot pass by failing for some
    // other reason.
    struct Case {
        const char* what;
        std::function<QString()> package;
        const char* mention;
    } cases[] = {
        {"a failing package statement after the history was upgraded",
         [this] {
             // The package changes the history as well, so the failing main statement must also
             // keep Revisado out of the history database.
             return mainPackage() + QStringLiteral("12|S|UPDATE NOSUCHTABLE SET x = 1|\n") + historyPart()
                 + QStringLiteral("12|T|[RECARGAHIST]|[Revisado]|1||||\n");
         },
         "UPDATE NOSUCHTABLE SET x = 1"},
        {"a width below stored values",
         [this] {
             return mainPackage().replace(QStringLiteral("[MEDICAMENTO]|[Medicamento]|11|50|"),
                                          QStringLiteral("[MEDICAMENTO]|[Medicamento]|11|5|"));
         },
         "width MEDICAMENTO.Medicamento 5"},
        {"a required column over nulls",
         [this] {
             return mainPackage().replace(QStringLiteral("[MEDICAMENTO]|[Via]|11|50||"),
                                          QStringLiteral("[MEDICAMENTO]|[Via]|11|50| NOT NULL|"));
         },
         "NOT NULL"},
        {"a relation the rows break",
         [this] {
             // Medicine 99 does not exist, so the relation added below has a row without a parent.
             // The row stays for the later cases, whose snapshots include it.
             execOn(main, QStringLiteral("INSERT INTO MEDICODBAR (idMedicamento, gtin) VALUES (99, 'huerfano')"));
             return mainPackage()
                 + QStringLiteral("12|C|[MEDICODBAR]|[MedCodbar]|[idMedicamento]|[MEDICAMENTO]([idMedicamento])|\n");
         },
         "foreign_key_check"},
        {"a package that leaves a table out",
         [this] {
             // Removes every line that names the table. The upgrade must refuse such a package and
             // not take the gap as an order to drop the table.
             QStringList lines = mainPackage().split('\n');
             lines.removeIf([](const QString& l) { return l.contains(QStringLiteral("[FORMASMEDI]")); });
             return lines.join('\n');
         },
         "FORMASMEDI"},
        {"schema text with an unknown type code",
         [this] { return mainPackage() + QStringLiteral("12|T|[MEDICAMENTO]|[Raro]|42||||\n"); }, "unknown type code"},
        {"a package that commits half way",
         [this] {
             // If the COMMIT took effect, the new column would last whatever happened afterwards.
             // The message must name the statement, and the contents must stay as they were.
             return mainPackage() + QStringLiteral("12|T|[MEDICAMENTO]|[Nuevo]|4||||\n12|S|COMMIT|\n")
                 + QStringLiteral("12|S|UPDATE MEDICAMENTO SET Via = \u2018X\u2019|\n");
         },
         "COMMIT"},
        {"a package that opens its own transaction",
         [this] { return mainPackage() + QStringLiteral("12|S|  /* now */ begin immediate|\n"); }, "begin immediate"},
        {"a package that attaches another file",
         [this] { return mainPackage() + QStringLiteral("12|S|ATTACH DATABASE \u2018x.dat\u2019 AS x|\n"); }, "ATTACH"},
        {"a package that switches foreign keys off",
         [this] { return mainPackage() + QStringLiteral("12|S|/* keys */ PRAGMA foreign_keys = OFF|\n"); }, "PRAGMA"},
        {"a failing backup",
         [this] {
             // A plain file in the place of the backup folder keeps the folder from being made, so
             // the upgrade has to stop before it changes anything.
             QDir(folder.file(QStringLiteral("backup"))).removeRecursively();
             folder.write(QStringLiteral("backup"), "not a folder");
             return mainPackage() + QStringLiteral("12|T|[MEDICAMENTO]|[Nuevo]|4||||\n");
         },
         "BACKUP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Must run before the snapshots: a case may insert rows of its own, and those belong to
        // the state that has to survive.
        const QString text = c.package();
        const QString mainBefore = databaseContents(main);
        const QString historyBefore = databaseContents(history);
        QString message;
        EXPECT_FALSE(apply(text, &message));
        EXPECT_TRUE(message.contains(QString::fromLatin1(c.mention))) << message.toStdString();
        EXPECT_EQ(databaseContents(main).toStdString(), mainBefore.toStdString());
        EXPECT_EQ(databaseContents(history).toStdString(), historyBefore.toStdString());
        EXPECT_TRUE(recorded().isEmpty());
        EXPECT_TRUE(QFileInfo::exists(package));
        // Clears the plain file left by the backup case. On a real backup folder the call fails
        // and changes nothing.
        QFile::remove(folder.file(QStringLiteral("backup")));
    }
    // A failing statement is in the run's log too, with its error.
    EXPECT_TRUE(QString::fromUtf8(folder.read(QStringLiteral("temp/log.txt")))
                    .contains(QStringLiteral("no such table: NOSUCHTABLE")));
}

TEST_F(DatabaseUpdateTest, ADatabaseHeldByAnotherProgramIsNotUpgraded)
{
    const QString before = databaseContents(main);
    const QString holder = QStringLiteral("updater_test_holder");
    ASSERT_TRUE(openDatabaseFile(holder, main).ok());
    {
        // The handle and the query live in this block so that both are gone before removeDatabase,
        // which must not run while they still use the connection.
        QSqlDatabase db = QSqlDatabase::database(holder, false);
        QSqlQuery q(db);
        // Takes SQLite's write lock at once, and the open update below keeps it until the
        // ROLLBACK.
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN IMMEDIATE")));
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE MEDICAMENTO SET PVP = 9 WHERE idMedicamento = 1")));
        QString message;
        // Waits 100 ms for the lock instead of the helper's usual 5000, since it will not be
        // released during the call.
        EXPECT_FALSE(apply(mainPackage() + QStringLiteral("12|T|[MEDICAMENTO]|[Nuevo]|4||||\n"), &message, 100));
        EXPECT_TRUE(message.contains(QStringLiteral("locked"))) << message.toStdString();
        ASSERT_TRUE(q.exec(QStringLiteral("ROLLBACK")));
        db.close();
    }
    QSqlDatabase::removeDatabase(holder);
    EXPECT_EQ(databaseContents(main), before);
    EXPECT_TRUE(recorded().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(package));
}

TEST_F(DatabaseUpdateTest, AMissingMainDatabaseIsCreatedFromThePackage)
{
    ASSERT_TRUE(QFile::remove(main));
    // The side files must go with the database, or SQLite could find them beside the new file of
    // the same name.
    QFile::remove(main + QStringLiteral("-wal"));
    QFile::remove(main + QStringLiteral("-shm"));
    // A package that fails leaves no database behind.
    QString message;
    EXPECT_FALSE(apply(mainPackage() + QStringLiteral("12|S|UPDATE NOSUCHTABLE SET x = 1|\n"), &message));
    // The file created for the failed run has to be removed again, or the next run would find a
    // half-made database in place of none.
    EXPECT_FALSE(QFileInfo::exists(main));

    ASSERT_TRUE(apply(mainPackage(), &message)) << message.toStdString();
    ASSERT_TRUE(QFileInfo::exists(main));
    EXPECT_EQ(commandsLeft(main, mainPackage(), QStringLiteral("data.dat")), QStringList());
    EXPECT_EQ(recorded(), QStringLiteral("12"));
}

TEST_F(DatabaseUpdateTest, TheConsoleEditionKeepsNoDatabaseToUpgrade)
{
    // With this mode the upgrade reports success but touches neither the database nor the INI. The
    // package asks for a new column, so an upgrade that ran anyway would show.
    updaterRunState().hostMode = 2;
    const QString before = databaseContents(main);
    EXPECT_TRUE(apply(mainPackage() + QStringLiteral("12|T|[MEDICAMENTO]|[Nuevo]|4||||\n")));
    EXPECT_EQ(databaseContents(main), before);
    EXPECT_TRUE(recorded().isEmpty());
}

TEST_F(DatabaseUpdateTest, TheDataModuleIsOpenAgainAfterTheRun)
{
    TDMU dmu;
    ASSERT_TRUE(dmu.open());
    QString message;
    // Called directly because apply() passes no data module. The lambda writes the package while
    // the arguments are being made, so the file exists before the upgrade starts.
    ASSERT_TRUE(ApplyDatabaseUpdate(
        12,
        [&] {
            const QString p = folder.file(QStringLiteral("BD_12.upd"));
            folder.write(QStringLiteral("BD_12.upd"),
                         (mainPackage() + QStringLiteral("12|T|[MEDICAMENTO]|[Nuevo]|4||||\n")).toUtf8());
            return p;
        }(),
        ini, &dmu, &message))
        << message.toStdString();
    ASSERT_TRUE(dmu.isOpen());
    QSqlQuery q(dmu.db());
    // Reads the new column through the module's own connection, which shows that it is open on the
    // upgraded file.
    EXPECT_TRUE(q.exec(QStringLiteral("SELECT Nuevo FROM MEDICAMENTO")));
}

TEST(GenSchema, KeepsOtherVersionsAndThePackageSqlOfTheDumpedVersion)
{
    TempProgramFolder folder;
    folder.write(QStringLiteral("DBschema.txt"),
                 "3|T|[A]|[x]|4||||\r\n0|T|[OLD]|[y]|4||||\r\n0|S|UPDATE A SET x = 1|\r\n");
    // Version 0 is dumped again: its old T line goes, while its S line and the line of version 3
    // stay in their order. The new text is added at the end, its "\n" turned into the "\r\n" of
    // the file.
    ASSERT_TRUE(GenSchema(folder.file(QStringLiteral("DBschema.txt")), 0, QStringLiteral("0|T|[NEW]|[z]|4||||\n")));
    EXPECT_EQ(QString::fromUtf8(folder.read(QStringLiteral("DBschema.txt"))),
              QStringLiteral("3|T|[A]|[x]|4||||\r\n0|S|UPDATE A SET x = 1|\r\n0|T|[NEW]|[z]|4||||\r\n"));
}

} // namespace
