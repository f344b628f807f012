// The loads with their calculated fields, value by value: every stored
// column as Qt's driver reads it (its type too), the two user names and the
// three situation fields, on the ordinary rows and on the odd ones a file
// written by older programs or by hand holds.
#include "data/DataModule.h"
#include "support/data/DataFixture.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <gtest/gtest.h>

using namespace qorv;

namespace {

const char* typeName(const QVariant& v)
{
    return v.metaType().name() ? v.metaType().name() : "invalid";
}

} // namespace

class DataLoadRows : public test::DataModuleTest {
protected:
    // A row as written with SQL literals: the storage class each value has
    // in the file is the literal's.
    int rawLoad(const QString& columns, const QString& values)
    {
        runQuery(dm->mainDb(), QStringLiteral("INSERT INTO Recarga (%1) VALUES (%2)").arg(columns, values));
        return dm->fgleerdato(QStringLiteral("SELECT MAX(idRecarga) FROM Recarga")).toInt();
    }

    // Every column of the stored row, as a plain read through Qt's driver
    // gives it, is in the listed row with the same type and value, and the
    // listed row has nothing else but `calculated`.
    template <class Row>
    void storedColumnsAsTheDriverReadsThem(const Row& row, QSqlDatabase db, const QString& table,
                                           const QStringList& calculated)
    {
        const int id = rowValue(row, QStringLiteral("idRecarga")).toInt();
        SCOPED_TRACE(id);
        QSqlQuery q = runQuery(db, QStringLiteral("SELECT * FROM %1 WHERE idRecarga = :id").arg(table),
                               {{QStringLiteral("id"), id}});
        ASSERT_TRUE(q.next());
        const QSqlRecord r = q.record();
        int own = 0;
        for (int i = 0; i < r.count(); ++i) {
            const QString name = r.fieldName(i);
            SCOPED_TRACE(name.toStdString());
            ASSERT_TRUE(row.contains(name));
            if (calculated.contains(name))
                continue;
            ++own;
            const QVariant stored = q.value(i);
            const QVariant listed = row.value(name);
            EXPECT_STREQ(typeName(listed), typeName(stored));
            EXPECT_EQ(listed.isNull(), stored.isNull());
            EXPECT_EQ(listed, stored);
            if (stored.typeId() == QMetaType::QString) {
                EXPECT_EQ(listed.toString(), stored.toString());
                EXPECT_EQ(listed.toString().isNull(), stored.toString().isNull());
                EXPECT_EQ(listed.toString().size(), stored.toString().size());
            }
        }
        EXPECT_EQ(int(row.size()), own + int(calculated.size()));
    }

    static QStringList calculatedNames()
    {
        return {QStringLiteral("Preparador"), QStringLiteral("Validador"), QStringLiteral("CodEntrega"),
                QStringLiteral("SitEntrega"), QStringLiteral("DescLEntrega")};
    }

    struct Calculated {
        int id;
        const char* preparador;
        const char* validador;
        int codEntrega;
        const char* sitEntrega;
        const char* descLEntrega;
    };

    template <class Row>
    void calculatedAre(const Row& row, const Calculated& c)
    {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(rowValue(row, QStringLiteral("idRecarga")).toInt(), c.id);
        const std::pair<const char*, const char*> texts[] = {{"Preparador", c.preparador},
                                                             {"Validador", c.validador},
                                                             {"SitEntrega", c.sitEntrega},
                                                             {"DescLEntrega", c.descLEntrega}};
        for (const auto& [name, text] : texts) {
            const QVariant v = row.value(QString::fromLatin1(name));
            EXPECT_EQ(v.typeId(), QMetaType::QString) << name;
            EXPECT_FALSE(v.isNull()) << name;
            EXPECT_EQ(v.toString(), QString::fromUtf8(text)) << name;
            EXPECT_EQ(v.toString().isNull(), !*text) << name; // an empty field holds a null text
        }
        const QVariant code = row.value(QStringLiteral("CodEntrega"));
        EXPECT_EQ(code.typeId(), QMetaType::Int);
        EXPECT_EQ(code.toInt(), c.codEntrega);
    }
};

TEST_F(DataLoadRows, EveryColumnAndCalculatedFieldOfOrdinaryAndOddLoads)
{
    const int marta = addUser(QStringLiteral("Marta Gil"), QStringLiteral("marta"), 1);
    const int luis = addUser(QStringLiteral("Luis Paz"), QStringLiteral("luis"), 1);
    const int gone = addUser(QStringLiteral("Ida Sanz"), QStringLiteral("ida"), 1);
    ASSERT_EQ(marta, 1); // 4294967297 below is 2^32 + 1
    runQuery(dm->mainDb(),
             QStringLiteral("INSERT INTO Usuario (idUsuario, Nombre, username, password, idPerfil) "
                            "VALUES (40, 4711, 'num', 'x', 0), (41, NULL, 'nul', 'x', 0)"));
    const int p = addPatient(QStringLiteral("ANA"), {{QStringLiteral("CodCategoria"), 3}});
    const int other = addPatient(QStringLiteral("BEA"), {{QStringLiteral("CodCategoria"), 4}});

    // Ordinary loads: delivered to the home, returned, only prepared.
    const int delivered = addLoad(p,
                                  {{QStringLiteral("idUsuario"), marta},
                                   {QStringLiteral("IdValidador"), luis},
                                   {QStringLiteral("FechaEntrega"), QDate(2024, 3, 11)},
                                   {QStringLiteral("LEntrega"), 1},
                                   {QStringLiteral("Notas"), QStringLiteral("ñandú € 漢字")},
                                   {QStringLiteral("Humedad"), 45.5},
                                   {QStringLiteral("BFRefRecarga"), QString("")},
                                   {QStringLiteral("refRecarga"), 7}});
    const int returned = addLoad(p,
                                 {{QStringLiteral("idUsuario"), gone},
                                  {QStringLiteral("FechaEntrega"), QDate(2024, 3, 12)},
                                  {QStringLiteral("FechaRetornado"), QDateTime(QDate(2024, 3, 20), QTime(9, 30))},
                                  {QStringLiteral("LEntrega"), 0},
                                  {QStringLiteral("MotivoDEV"), QStringLiteral("CAMBIO")}});
    const int prepared = addLoad(p);
    // Odd ones: users named by text, a real number or blanks; dates that are
    // empty, blank-led, out of range or not dates; a place held as text or
    // out of range; a text that starts with a byte order mark; bytes.
    const int odd1 = rawLoad(
        QStringLiteral("idPaciente, idUsuario, IdValidador, FechaEntrega, FechaRetornado, LEntrega, Notas, Coment"),
        QStringLiteral("%1, '%2', %3.0, ' 2024-03-11', '', ' 1 ', char(65279) || 'x', X'00FF10'")
            .arg(p)
            .arg(marta)
            .arg(luis));
    const int odd2 = rawLoad(
        QStringLiteral("idPaciente, idUsuario, IdValidador, FechaEntrega, FechaRetornado, LEntrega, Estado"),
        QStringLiteral("%1, '  ', '', '2024-13-45', 'garbage', 2, 2.5").arg(p));
    const int odd3 = rawLoad(
        QStringLiteral("idPaciente, idUsuario, IdValidador, FechaEntrega, FechaRetornado, LEntrega, Humedad"),
        QStringLiteral("%1, 40, 41, 20240311, '2024-03-20T25:00:00', 'x', 1e300").arg(p));
    const int odd4 = rawLoad(
        QStringLiteral("idPaciente, idUsuario, FechaEntrega, FechaRetornado, LEntrega, Temperatura"),
        QStringLiteral("%1, 999, '2024-02-30', '2024-03-05 10:00:00', '', -0.0").arg(p));
    const int odd5 = rawLoad(QStringLiteral("idPaciente, idUsuario, FechaEntrega, FechaRetornado"),
                             QStringLiteral("%1, 4294967297, '0000-01-01', NULL").arg(p));
    addLoad(other, {{QStringLiteral("idUsuario"), luis}});
    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Usuario WHERE idUsuario = :u"), {{QStringLiteral("u"), gone}});

    const Calculated expected[] = {
        {delivered, "Marta Gil", "Luis Paz", 2, "ENTREGADO", "ENVIO A LA RESIDENCIA"},
        {returned, "", "", 3, "RETORNADO", "RECOGER EN FARMACIA"},
        {prepared, "", "", 1, "PREPARADO", ""},
        {odd1, "Marta Gil", "Luis Paz", 2, "ENTREGADO", "ENVIO A LA RESIDENCIA"},
        {odd2, "", "", 1, "PREPARADO", ""},
        {odd3, "4711", "", 3, "RETORNADO", ""},
        {odd4, "", "", 3, "RETORNADO", ""},
        {odd5, "Marta Gil", "", 1, "PREPARADO", ""}, // the id cut to 32 bits, as QVariant::toInt cuts it
    };
    const auto rows = dm->RecargasPaciente(p);
    ASSERT_EQ(rows.size(), std::size(expected));
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[rows.size() - 1 - i]; // newest first
        calculatedAre(row, expected[i]);
        storedColumnsAsTheDriverReadsThem(row, dm->mainDb(), QStringLiteral("Recarga"), calculatedNames());
    }
    // Names read in any letter case through rowValue, exactly through value.
    EXPECT_EQ(rowValue(rows.back(), QStringLiteral("IDRECARGA")).toInt(), delivered);
    EXPECT_EQ(rowValue(rows.back(), QStringLiteral("preparador")).toString(), QStringLiteral("Marta Gil"));
    EXPECT_FALSE(rows.back().value(QStringLiteral("IDRECARGA")).isValid());
    EXPECT_FALSE(rows.back().value(QStringLiteral("NoSuchColumn")).isValid());
    EXPECT_FALSE(rowValue(rows.back(), QStringLiteral("NoSuchColumn")).isValid());
    EXPECT_FALSE(rows.back().contains(QStringLiteral("NoSuchColumn")));

    // A condition with its own values, oldest first; the category filter.
    const auto some = dm->Recargas(QStringLiteral("R.idPaciente = :p AND R.MotivoDEV = :m"),
                                   {{QStringLiteral("p"), p}, {QStringLiteral("m"), QStringLiteral("CAMBIO")}});
    ASSERT_EQ(some.size(), 1u);
    calculatedAre(some[0], expected[1]);
    dm->TCodCategoria = QStringLiteral("4");
    const auto ofCategory = dm->Recargas();
    ASSERT_EQ(ofCategory.size(), 1u);
    EXPECT_EQ(rowValue(ofCategory[0], QStringLiteral("idPaciente")).toInt(), other);
    EXPECT_EQ(rowValue(ofCategory[0], QStringLiteral("Preparador")).toString(), QStringLiteral("Luis Paz"));
    dm->TCodCategoria.clear();
    const auto all = dm->Recargas();
    ASSERT_EQ(all.size(), rows.size() + 1);
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_LT(rowValue(all[i - 1], QStringLiteral("idRecarga")).toInt(),
                  rowValue(all[i], QStringLiteral("idRecarga")).toInt());
    EXPECT_TRUE(dm->RecargasPaciente(9999).empty());
}

TEST_F(DataLoadRows, HistoryLoadsReadTheirUsersFromTheMainFile)
{
    const int marta = addUser(QStringLiteral("Marta"), QStringLiteral("marta"), 0);
    insertHistory(QStringLiteral("RecargaHist"),
                  {{QStringLiteral("idRecarga"), 77},
                   {QStringLiteral("idPaciente"), 1},
                   {QStringLiteral("idUsuario"), marta},
                   {QStringLiteral("IdValidador"), 5},
                   {QStringLiteral("FechaEntrega"), QDate(2020, 1, 2)},
                   {QStringLiteral("LEntrega"), 0},
                   {QStringLiteral("Notas"), QStringLiteral("vieja")}});
    const auto rows = dm->Recargas({}, {}, true);
    ASSERT_EQ(rows.size(), 1u);
    calculatedAre(rows[0], {77, "Marta", "", 2, "ENTREGADO", "RECOGER EN FARMACIA"});
    storedColumnsAsTheDriverReadsThem(rows[0], dm->historyDb(), QStringLiteral("RecargaHist"), calculatedNames());
}

// A column another workstation added, even one named like a calculated
// field: the stored columns show as they stand and the calculated field wins.
TEST_F(DataLoadRows, ColumnsAnotherProgramAddsShowUpAndTheCalculatedFieldsWin)
{
    const int p = addPatient(QStringLiteral("ANA"));
    const int id = addLoad(p, {{QStringLiteral("FechaEntrega"), QDate(2024, 3, 11)}});
    ASSERT_EQ(dm->RecargasPaciente(p).size(), 1u);
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("otherProgram"));
        other.setDatabaseName(dm->filePath(DatabaseKind::Main));
        ASSERT_TRUE(other.open());
        QSqlQuery o(other);
        ASSERT_TRUE(o.exec(QStringLiteral("ALTER TABLE Recarga ADD COLUMN NotaExterna TEXT")));
        ASSERT_TRUE(o.exec(QStringLiteral("ALTER TABLE Recarga ADD COLUMN CodEntrega TEXT")));
        ASSERT_TRUE(o.exec(QStringLiteral("ALTER TABLE Recarga ADD COLUMN preparador TEXT")));
        ASSERT_TRUE(o.exec(QStringLiteral("UPDATE Recarga SET NotaExterna = 'n', CodEntrega = 'x', preparador = 'y'")));
        o.finish();
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("otherProgram"));
    const auto rows = dm->RecargasPaciente(p);
    ASSERT_EQ(rows.size(), 1u);
    calculatedAre(rows[0], {id, "", "", 2, "ENTREGADO", ""});
    storedColumnsAsTheDriverReadsThem(rows[0], dm->mainDb(), QStringLiteral("Recarga"), calculatedNames());
    EXPECT_EQ(rows[0].value(QStringLiteral("NotaExterna")).toString(), QStringLiteral("n"));
    EXPECT_EQ(rows[0].value(QStringLiteral("preparador")).toString(), QStringLiteral("y"));
    EXPECT_EQ(rowValue(rows[0], QStringLiteral("codentrega")).toInt(), 2);
    EXPECT_EQ(rowValue(rows[0], QStringLiteral("PREPARADOR")).toString(), QString());
}

// The list's statement is kept by the connection's driver: closing the
// connection ends it cleanly (a statement left open would keep the file
// open), and the next list prepares it again on the new connection.
TEST_F(DataLoadRows, TheKeptStatementEndsWithItsConnection)
{
    const int p = addPatient(QStringLiteral("ANA"));
    addLoad(p, {{QStringLiteral("FechaEntrega"), QDate(2024, 3, 11)}});
    addLoad(p);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(dm->RecargasPaciente(p).size(), 2u);
        ASSERT_EQ(dm->Recargas({}, {}, true).size(), 0u);
        for (QSqlDatabase db : {dm->mainDb(), dm->historyDb()}) {
            db.close();
            EXPECT_FALSE(db.lastError().isValid()) << db.lastError().text().toStdString();
        }
    }
    const auto rows = dm->RecargasPaciente(p);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].value(QStringLiteral("CodEntrega")).toInt(), 2);
}
