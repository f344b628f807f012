#include "base/db/Database.h"
#include "base/db/DatabaseTexts.h"
#include "support/data/DataFixture.h"
#include "support/data/OtherWorkstation.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

#include <gtest/gtest.h>

using namespace qorv;

class DataDatabaseTest : public test::DataModuleTest {};

TEST_F(DataDatabaseTest, ConnectionRunsInWalModeWithFullSync)
{
    QSqlQuery q(dm->mainDb());
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("wal"));
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA synchronous")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 2); // FULL
}

TEST_F(DataDatabaseTest, FailedMultiRowWriteLeavesNothingBehind)
{
    const int load = addLoad(addPatient(QStringLiteral("ANA")));
    try {
        Transaction t(dm->mainDb());
        insert(QStringLiteral("RecargaLinea"),
               {{QStringLiteral("IDRECARGA"), load}, {QStringLiteral("LOTE"), QStringLiteral("L1")}});
        insert(QStringLiteral("RecargaLinea"),
               {{QStringLiteral("IDRECARGA"), load}, {QStringLiteral("LOTE"), QStringLiteral("L2")}});
        // The third line has a lot longer than its column: the write fails.
        insert(QStringLiteral("RecargaLinea"),
               {{QStringLiteral("IDRECARGA"), load}, {QStringLiteral("LOTE"), QString(51, 'X')}});
        t.commit();
        FAIL() << "the overlong lot was stored";
    } catch (const DatabaseError&) {
    }
    EXPECT_EQ(count(QStringLiteral("RecargaLinea")), 0);
}

TEST_F(DataDatabaseTest, TransactionCommitsAndMovesOwnership)
{
    {
        Transaction t(dm->mainDb());
        Transaction moved(std::move(t));
        // A moved-from guard must say it holds nothing: read on purpose.
        EXPECT_FALSE(t.active()); // NOLINT(bugprone-use-after-move)
        EXPECT_TRUE(moved.active());
        addPatient(QStringLiteral("KEPT"));
        moved.commit();
    }
    {
        Transaction t(dm->mainDb());
        addPatient(QStringLiteral("DROPPED"));
    }
    EXPECT_EQ(count(QStringLiteral("Paciente")), 1);
    EXPECT_EQ(dm->PacienteName(1), QStringLiteral("KEPT"));
}

// Nested guards: the inner one is a savepoint of the outer transaction.
TEST_F(DataDatabaseTest, NestedTransactionsKeepOrUndoOnlyTheirOwnWork)
{
    auto nombres = [&] {
        QStringList n;
        QSqlQuery q = runQuery(dm->mainDb(), QStringLiteral("SELECT Nombre FROM Paciente ORDER BY idPaciente"));
        while (q.next())
            n << q.value(0).toString();
        return n.join(u',');
    };
    struct Caso {
        const char* nombre;
        bool interiorConfirma;
        bool exteriorConfirma;
        const char* queda;
    };
    const Caso casos[] = {
        {"both commit", true, true, "OUTER,INNER,AFTER"},
        {"inner rolls back, outer commits", false, true, "OUTER,AFTER"},
        {"inner commits, outer rolls back", true, false, ""},
        {"both roll back", false, false, ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Paciente"));
        {
            Transaction exterior(dm->mainDb());
            EXPECT_FALSE(exterior.nested());
            addPatient(QStringLiteral("OUTER"));
            {
                Transaction interior(dm->mainDb());
                EXPECT_TRUE(interior.nested());
                addPatient(QStringLiteral("INNER"));
                if (c.interiorConfirma)
                    interior.commit();
            }
            // The outer transaction is still open and usable after either.
            EXPECT_TRUE(exterior.active());
            addPatient(QStringLiteral("AFTER"));
            if (c.exteriorConfirma)
                exterior.commit();
        }
        EXPECT_EQ(nombres(), QString::fromLatin1(c.queda));
    }
    // Once everything has ended the next guard is an outermost one again.
    Transaction t(dm->mainDb());
    EXPECT_FALSE(t.nested());
}

TEST_F(DataDatabaseTest, AnInnerFailureUndoesOnlyTheInnerWorkAndAThrowUndoesAll)
{
    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Paciente"));
    {
        Transaction exterior(dm->mainDb());
        addPatient(QStringLiteral("OUTER"));
        try {
            Transaction interior(dm->mainDb());
            addPatient(QStringLiteral("INNER"));
            Transaction masDentro(dm->mainDb()); // three deep
            addPatient(QStringLiteral("DEEPEST"));
            masDentro.commit();
            throw DatabaseError(QStringLiteral("inner step failed"));
        } catch (const DatabaseError&) {
        }
        exterior.commit();
    }
    EXPECT_EQ(count(QStringLiteral("Paciente")), 1);
    try {
        Transaction exterior(dm->mainDb());
        addPatient(QStringLiteral("LOST"));
        Transaction interior(dm->mainDb());
        addPatient(QStringLiteral("LOST TOO"));
        interior.commit();
        throw DatabaseError(QStringLiteral("outer step failed"));
    } catch (const DatabaseError&) {
    }
    EXPECT_EQ(count(QStringLiteral("Paciente")), 1);
}

// A NUL or another control character that comes into a name or a note (an
// import, a row stored many at a time) is refused, naming the field, and
// nothing of it is stored; letters of any script, emojis and quotes are
// stored.
TEST_F(DataDatabaseTest, AControlCharacterInANameIsRefusedOnEveryPath)
{
    for (const QString& name : {QStringLiteral("ANA") + QChar(0) + QStringLiteral("LOPEZ"),
                                QStringLiteral("ANA") + QChar(0x07), QStringLiteral("ANA") + QChar(0x7f)}) {
        try {
            addPatient(name);
            ADD_FAILURE() << "a name with a control character was stored";
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(e.text().contains(QStringLiteral("Paciente.Nombre TIENE UN CARACTER DE CONTROL")))
                << e.text().toStdString();
            EXPECT_TRUE(e.text().contains(QStringLiteral("NO SE HA GUARDADO NADA"))) << e.text().toStdString();
        }
        RowInserter patients(dm->mainDb(), DatabaseKind::Main, QStringLiteral("Paciente"), {QStringLiteral("Nombre")});
        EXPECT_THROW(patients.insert({name}), DatabaseError);
    }
    EXPECT_EQ(count(QStringLiteral("Paciente")), 0);
    // A note (a memo) that comes in the same way: refused with a control
    // character, kept with its lines and tabs.
    EXPECT_THROW(addPatient(QStringLiteral("ANA"), {{QStringLiteral("Notas"), QStringLiteral("a") + QChar(0) + u'b'}}),
                 DatabaseError);
    EXPECT_EQ(count(QStringLiteral("Paciente")), 0);
    const QString lines = QStringLiteral("Primera\r\nSegunda\tfin");
    const int noted = addPatient(QStringLiteral("ANA"), {{QStringLiteral("Notas"), lines}});
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT Notas FROM Paciente WHERE idPaciente = :i"),
                             {{QStringLiteral("i"), noted}})
                  .toString(),
              lines);
    const QString welcome = QString::fromUtf8("JOSÉ O'NEILL \"PEPE\" 李 😀");
    const int id = addPatient(welcome);
    EXPECT_EQ(
        dm->fgleerdato(QStringLiteral("SELECT Nombre FROM Paciente WHERE idPaciente = :i"), {{QStringLiteral("i"), id}})
            .toString(),
        welcome);
}

TEST_F(DataDatabaseTest, TooLongTextIsRefusedWithAClearErrorOnEveryPath)
{
    try {
        addPatient(QString(51, 'N'));
        FAIL() << "an overlong name was stored";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("Nombre"))) << e.text().toStdString();
        // In the program's words: what may reach a pharmacist is never
        // the database layer's English.
        EXPECT_TRUE(e.text().contains(QStringLiteral("ADMITE COMO MAXIMO 50 CARACTERES Y EL TEXTO TIENE 51")))
            << e.text().toStdString();
        EXPECT_TRUE(e.text().contains(QStringLiteral("NO SE HA GUARDADO NADA"))) << e.text().toStdString();
    }
    const int id = addPatient(QString(50, 'N')); // exactly the width fits
    EXPECT_THROW(updateRows(dm->mainDb(), DatabaseKind::Main, QStringLiteral("Paciente"),
                            {{QStringLiteral("DNI"), QStringLiteral("1234567890123456")}},
                            QStringLiteral("idPaciente = :id"), {{QStringLiteral("id"), id}}),
                 DatabaseError);
    // SQL written by hand meets the column's own check.
    QSqlQuery q(dm->mainDb());
    q.prepare(QStringLiteral("UPDATE Paciente SET DNI = :d"));
    q.bindValue(QStringLiteral(":d"), QString(16, '9'));
    EXPECT_FALSE(q.exec());
    EXPECT_TRUE(dm->fgleerdato(QStringLiteral("SELECT DNI FROM Paciente")).isNull());
    // Accented letters count as one character each.
    EXPECT_NO_THROW(addPatient(QString(50, QChar(0xF1))));
    // Rows stored many at a time are checked as those stored one by one.
    RowInserter patients(dm->mainDb(), DatabaseKind::Main, QStringLiteral("Paciente"),
                         {QStringLiteral("Nombre"), QStringLiteral("DNI")});
    EXPECT_GT(patients.insert({QString(50, 'M'), QVariant()}), 0);
    EXPECT_THROW(patients.insert({QStringLiteral("M"), QString(16, '9')}), DatabaseError);
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Paciente WHERE Nombre = 'M'")).toInt(), 0);
}

// A write that waited its time behind another workstation's says so in the
// program's words, whether it starts a transaction or is a statement on its
// own; SQLite's own text goes only to the log.
TEST_F(DataDatabaseTest, AWriteThatWaitedBehindAnotherWorkstationSaysTheDatabaseIsBusy)
{
    const int id = addPatient(QStringLiteral("ANA"));
    test::OtherWorkstation other;
    runQuery(other.db(), QStringLiteral("BEGIN IMMEDIATE"));
    // The wait is the connection's own; shortened here, as it changes
    // nothing of what follows it.
    runQuery(dm->mainDb(), QStringLiteral("PRAGMA busy_timeout = 50"));
    const auto said = [](const std::function<void()>& write) {
        try {
            write();
        } catch (const DatabaseError& e) {
            return e.text();
        }
        return QStringLiteral("(written)");
    };
    const QString inTransaction = said([&] { Transaction t(dm->mainDb()); });
    const QString onItsOwn = said([&] {
        updateRows(dm->mainDb(), DatabaseKind::Main, QStringLiteral("Paciente"),
                   {{QStringLiteral("Nombre"), QStringLiteral("EVA")}}, QStringLiteral("idPaciente = :id"),
                   {{QStringLiteral("id"), id}});
    });
    runQuery(other.db(), QStringLiteral("ROLLBACK"));
    runQuery(dm->mainDb(), QStringLiteral("PRAGMA busy_timeout = 10000"));
    for (const QString& text : {inTransaction, onItsOwn}) {
        EXPECT_EQ(text, TextoBaseDatosOcupada());
        EXPECT_FALSE(text.contains(QStringLiteral("locked"), Qt::CaseInsensitive)) << text.toStdString();
    }
    EXPECT_TRUE(TextoBaseDatosOcupada().contains(QStringLiteral("NO SE HA GUARDADO NADA")));
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT Nombre FROM Paciente WHERE idPaciente = :id"),
                             {{QStringLiteral("id"), id}})
                  .toString(),
              QStringLiteral("ANA"));
}

// A routine that stores a row each time it runs keeps its insert: the row
// is checked and bound as insertRow does, and the statement outlives the
// connection being closed and opened again.
TEST_F(DataDatabaseTest, AKeptInsertStatementChecksAndBindsAsInsertRowDoes)
{
    static const InsertStatement insert(
        DatabaseKind::Main, QStringLiteral("Paciente"),
        {QStringLiteral("Nombre"), QStringLiteral("DNI"), QStringLiteral("FechaAlta"), QStringLiteral("Varon")});
    QSqlDatabase db = dm->mainDb();
    const qint64 a = insert.insert(db, {QStringLiteral("ANA"), QVariant(), QDate(2024, 3, 4), true});
    EXPECT_GT(a, 0);
    const auto fila = [&](qint64 id) {
        QSqlQuery& q = runCachedPositional(
            db,
            QStringLiteral("SELECT quote(Nombre) || quote(DNI) || quote(FechaAlta) || quote(Varon) "
                           "FROM Paciente WHERE idPaciente = ?"),
            {id});
        const QString v = q.next() ? q.value(0).toString() : QString();
        q.finish();
        return v;
    };
    EXPECT_EQ(fila(a), QStringLiteral("'ANA'NULL'2024-03-04T00:00:00'1"));
    // The same values through insertRow are stored alike.
    const qint64 b = insertRow(db, DatabaseKind::Main, QStringLiteral("Paciente"),
                               {{QStringLiteral("Nombre"), QStringLiteral("ANA")},
                                {QStringLiteral("DNI"), QVariant()},
                                {QStringLiteral("FechaAlta"), QDate(2024, 3, 4)},
                                {QStringLiteral("Varon"), true}});
    EXPECT_EQ(fila(b), fila(a));

    try {
        insert.insert(db, {QStringLiteral("BEA"), QString(16, '9'), QVariant(), false});
        FAIL() << "an overlong DNI was stored";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("DNI"))) << e.text().toStdString();
        EXPECT_TRUE(e.text().contains(QStringLiteral("15"))) << e.text().toStdString();
    }
    EXPECT_THROW(insert.insert(db, {QStringLiteral("BEA")}), DatabaseError);
    EXPECT_EQ(count(QStringLiteral("Paciente")), 2);

    db.close();
    ASSERT_TRUE(db.open());
    const qint64 c = insert.insert(db, {QStringLiteral("CARLOS"), QStringLiteral("1"), QVariant(), false});
    EXPECT_EQ(fila(c), QStringLiteral("'CARLOS''1'NULL0"));
    // A date read as a date, valid or not, needs no time zone.
    EXPECT_EQ(dbToDate(QVariant(QDate(2024, 2, 29))), QDate(2024, 2, 29));
    EXPECT_FALSE(dbToDate(QVariant(QDate())).isValid());
}

TEST_F(DataDatabaseTest, DatesAreStoredAsIsoTextAndReadBack)
{
    const int load = addLoad(addPatient(QStringLiteral("A")),
                             {{QStringLiteral("FechaRealizado"), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))}});
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT FechaInicio FROM Recarga WHERE idRecarga = :i"),
                             {{QStringLiteral("i"), load}})
                  .toString(),
              QStringLiteral("2024-03-04T00:00:00"));
    EXPECT_EQ(dbToDateTime(dm->fgleerdato(QStringLiteral("SELECT FechaRealizado FROM Recarga"))),
              QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    // A date binds equal to the stored date-time of the same day.
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Recarga WHERE FechaInicio = :d"),
                             {{QStringLiteral("d"), QDate(2024, 3, 4)}})
                  .toInt(),
              1);
    EXPECT_FALSE(dbToDateTime(QVariant()).isValid());
    // The day of a stored date, date-time or date written by hand; nothing
    // for a day that does not exist.
    const std::pair<QVariant, QDate> days[] = {
        {QStringLiteral("2024-03-04"), QDate(2024, 3, 4)},
        {QStringLiteral("2024-03-04T23:59:59"), QDate(2024, 3, 4)},
        {QStringLiteral("2024-03-04T00:00:00.250"), QDate(2024, 3, 4)},
        {QStringLiteral(" 2024-03-04 "), QDate(2024, 3, 4)},
        {QStringLiteral("2024-03-04 garbage"), QDate(2024, 3, 4)},
        {QDate(2024, 3, 4), QDate(2024, 3, 4)},
        {QStringLiteral("2024-02-30"), QDate()},
        {QStringLiteral("2024-02-30T10:00:00"), QDate()},
        {QStringLiteral(""), QDate()},
        {QVariant(), QDate()},
    };
    for (const auto& [stored, day] : days)
        EXPECT_EQ(dbToDate(stored), day) << stored.toString().toStdString();
}

TEST_F(DataDatabaseTest, FgleerdatoGivesTheLastRowsFirstColumnOrNull)
{
    for (const char* n : {"A", "B", "C"})
        addPatient(QString::fromLatin1(n));
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT Nombre FROM Paciente ORDER BY idPaciente")).toString(),
              QStringLiteral("C"));
    EXPECT_TRUE(
        dm->fgleerdato(QStringLiteral("SELECT Nombre FROM Paciente WHERE idPaciente = :i"), {{QStringLiteral("i"), 99}})
            .isNull());
    EXPECT_THROW(dm->fgleerdato(QStringLiteral("SELECT nothing FROM nowhere")), DatabaseError);
}

TEST_F(DataDatabaseTest, RowsOfOneShapeStoredAgainAndAgainAreEachCheckedAndStoredWhole)
{
    // The text of an insert and its columns' widths are worked out once
    // for each table and set of columns: every later row of that shape is
    // still checked, and lands whole, in its own columns.
    const QStringList texts{QStringLiteral("refPaciente"),
                            QStringLiteral("DNI"),
                            QStringLiteral("Nombre"),
                            QStringLiteral("Direccion"),
                            QStringLiteral("Telefono"),
                            QStringLiteral("Email"),
                            QStringLiteral("MedicoNombre"),
                            QStringLiteral("MedicoTelefono"),
                            QStringLiteral("ContactoNombre"),
                            QStringLiteral("ContactoTelefono"),
                            QStringLiteral("NSS"),
                            QStringLiteral("TISS")};
    for (int i = 0; i < 3; ++i) {
        QVariantMap row;
        for (const QString& c : texts)
            row.insert(c, c.left(3) + QString::number(i));
        row.insert(QStringLiteral("Iactivo"), i);
        const qint64 id = insertRow(dm->mainDb(), DatabaseKind::Main, QStringLiteral("Paciente"), row);
        ASSERT_GT(id, 0);
        for (const QString& c : texts)
            EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT %1 FROM Paciente WHERE idPaciente = :id").arg(c),
                                     {{QStringLiteral("id"), id}})
                          .toString(),
                      c.left(3) + QString::number(i))
                << qPrintable(c);
        EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT Iactivo FROM Paciente WHERE idPaciente = :id"),
                                 {{QStringLiteral("id"), id}})
                      .toInt(),
                  i);
        // The same shape with one text too long: refused, nothing stored.
        row.insert(QStringLiteral("DNI"), QString(16, '9'));
        EXPECT_THROW(insertRow(dm->mainDb(), DatabaseKind::Main, QStringLiteral("Paciente"), row), DatabaseError);
    }
    EXPECT_EQ(count(QStringLiteral("Paciente")), 3);
    // The same column into another table is checked against that table's
    // width (Nombre: 255 in the master tables, 50 in the patient).
    const QString nombre(100, 'n');
    for (int i = 0; i < 2; ++i) {
        EXPECT_GT(insertRow(dm->mainDb(), DatabaseKind::Main, QStringLiteral("TabMaestras"),
                            {{QStringLiteral("Nombre"), nombre}}),
                  0);
        EXPECT_THROW(insertRow(dm->mainDb(), DatabaseKind::Main, QStringLiteral("Paciente"),
                               {{QStringLiteral("Nombre"), nombre}}),
                     DatabaseError);
    }
    EXPECT_EQ(count(QStringLiteral("TabMaestras")), 2);
    EXPECT_EQ(count(QStringLiteral("Paciente")), 3);
}

TEST_F(DataDatabaseTest, ValuesAreBoundNeverSpliced)
{
    const QString hostile = QStringLiteral("O'Brien'); DELETE FROM Paciente; --");
    addPatient(QStringLiteral("X"), {{QStringLiteral("DNI"), QStringLiteral("1")}});
    EXPECT_FALSE(dm->Paciente_SelByREF(hostile));
    addPatient(hostile.left(50));
    EXPECT_EQ(count(QStringLiteral("Paciente")), 2);
}

TEST_F(DataDatabaseTest, WorkerThreadUsesAConnectionOfItsOwn)
{
    addPatient(QStringLiteral("ANA"));
    QString seen;
    QString connection;
    QThread* worker = QThread::create([&] {
        try {
            QSqlDatabase db = threadDatabase(DatabaseKind::Main);
            connection = db.connectionName();
            QSqlQuery q = runQuery(db, QStringLiteral("SELECT Nombre FROM Paciente"));
            if (q.next())
                seen = q.value(0).toString();
        } catch (const DatabaseError& e) {
            seen = e.text();
        }
        closeThreadDatabases();
    });
    worker->start();
    worker->wait();
    delete worker;
    EXPECT_EQ(seen, QStringLiteral("ANA"));
    EXPECT_NE(connection, dm->mainDb().connectionName());
}

TEST(DataLinkFile, ReadsOurFormAndTheDataSourceOfAProviderString)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("data.udl"));
    ASSERT_TRUE(writeLinkFile(link, QStringLiteral("/srv/farmacia/data.dat")));
    EXPECT_EQ(readLinkFile(link), QStringLiteral("/srv/farmacia/data.dat"));

    QFile f(link);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/mnt/x/data.dat;Persist Security Info=False\r\n");
    f.close();
    EXPECT_EQ(readLinkFile(link), QStringLiteral("/mnt/x/data.dat"));

    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("/plain/path/data.dat\n");
    f.close();
    EXPECT_EQ(readLinkFile(link), QStringLiteral("/plain/path/data.dat"));
    EXPECT_TRUE(readLinkFile(dir.filePath(QStringLiteral("none.udl"))).isEmpty());
}

// Stored dates are written digit by digit: the very text Qt's formatter
// writes, for every day of the years a pharmacy meets and at the ends of
// the range (before year 1 and after 9999 Qt's own writing is kept).
TEST(StoredDates, WrittenAsQtWritesThem)
{
    std::vector<QDate> dias;
    for (QDate d(1999, 12, 25); d <= QDate(2031, 1, 5); d = d.addDays(1))
        dias.push_back(d);
    for (const QDate& d :
         {QDate(1, 1, 1), QDate(9, 9, 9), QDate(99, 12, 31), QDate(999, 6, 1), QDate(1000, 1, 1), QDate(2500, 12, 31),
          QDate(9999, 12, 31), QDate(10000, 1, 1), QDate(-44, 3, 15), QDate(-1, 12, 31)})
        dias.push_back(d);
    for (const QDate& d : dias) {
        ASSERT_TRUE(d.isValid());
        EXPECT_EQ(dbDate(d), d.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T00:00:00")) << d.toJulianDay();
        for (const QTime& t : {QTime(0, 0), QTime(23, 59, 59, 999), QTime(9, 5, 7)}) {
            const QDateTime dt(d, t);
            EXPECT_EQ(dbDateTime(dt), dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))) << d.toJulianDay();
        }
    }
    EXPECT_EQ(dbDate(QDate()), QString());
    EXPECT_TRUE(dbDateTime(QDateTime()).isNull());
}
