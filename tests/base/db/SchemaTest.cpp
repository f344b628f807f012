#include "base/db/Database.h"
#include "base/db/Schema.h"
#include "support/data/DataFixture.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qorv;

TEST(DataSchema, BuiltInSchemasHoldEveryTableTheDataModuleOpens)
{
    const Schema& main = Schema::builtIn(DatabaseKind::Main);
    for (const char* t : {"Medicamento",
                          "Paciente",
                          "Recarga",
                          "RecargaLinea",
                          "Receta",
                          "Usuario",
                          "SPD",
                          "RecargaTomasRetornadas",
                          "LOPD_Auditoria",
                          "CONF",
                          "TabMaestras",
                          "SPDDET",
                          "SPDHIST",
                          "Etiquetas",
                          "Etiquetas_detalle",
                          "FormasMedi",
                          "UsuSegPasw",
                          "MediCodbar",
                          "UK_Barcode",
                          "ES_Barcode",
                          "US_Barcode",
                          "Interface",
                          "InterfaceDet",
                          "IntCargaFic",
                          "Inventario",
                          "MedicamentoNoEmb",
                          "InterfaceResi",
                          "InterfaceResiPat",
                          "InterfaceResiPatDet",
                          "Registros",
                          "RecargaFirmas",
                          "Factura",
                          "FacturaLinea",
                          "Osa_RecursoMedico",
                          "Osa_UsoRecursos",
                          "OSA_Encuesta",
                          "OSA_PRM",
                          "OSA_PRM_Medi",
                          "OSA_PRM_Inter",
                          "OSA_PRM_Diag",
                          "OSA_Diagnosticos",
                          "OSA_Diag_SPD",
                          "OSA_ParamAnalisis",
                          "OSA_Diag_Param",
                          "OSA_MediInci",
                          "MediAgru",
                          "RecargaSync",
                          "PNT",
                          "OSA_Param_Paci_Result"})
        EXPECT_TRUE(main.hasTable(QString::fromLatin1(t))) << t;
    const Schema& hist = Schema::builtIn(DatabaseKind::History);
    for (const char* t :
         {"RecargaHist", "RecargaLineaHist", "RecargaTomasRetornadasHist", "RecargaFirmasHist", "RecargaSyncHist"})
        EXPECT_TRUE(hist.hasTable(QString::fromLatin1(t))) << t;
    EXPECT_TRUE(Schema::builtIn(DatabaseKind::Cie10).hasTable(QStringLiteral("CIE10_FINALES")));
}

TEST(DataSchema, HistoryTablesHoldTheColumnsOfTheirMainNamesakes)
{
    const Schema& main = Schema::builtIn(DatabaseKind::Main);
    const Schema& hist = Schema::builtIn(DatabaseKind::History);
    for (const auto& [m, h] : {std::pair{"Recarga", "RecargaHist"},
                               {"RecargaLinea", "RecargaLineaHist"},
                               {"RecargaTomasRetornadas", "RecargaTomasRetornadasHist"},
                               {"RecargaFirmas", "RecargaFirmasHist"},
                               {"RecargaSync", "RecargaSyncHist"}}) {
        for (const SchemaColumn& c : main.columns(QString::fromLatin1(m))) {
            const SchemaColumn* hc = hist.column(QString::fromLatin1(h), c.name);
            ASSERT_NE(hc, nullptr) << h << "." << c.name.toStdString();
            EXPECT_EQ(hc->size, c.size) << c.name.toStdString();
        }
    }
}

TEST(DataSchema, PatientOwnedRowsAndLoadLinesAreIndexedByTheirKeys)
{
    // Every table that keeps rows of a patient (or of a load) can be read by
    // that key through an index led by it.
    for (DatabaseKind kind : {DatabaseKind::Main, DatabaseKind::History}) {
        const Schema& s = Schema::builtIn(kind);
        for (const QString& t : s.tables()) {
            for (const char* key : {"idPaciente", "idRecarga"}) {
                const SchemaColumn* c = s.column(t, QString::fromLatin1(key));
                if (!c || c->type == schematype::Counter)
                    continue;
                bool led = false;
                for (const SchemaIndex& ix : s.indexes(t))
                    led = led
                        || (!ix.columns.isEmpty() && ix.columns.first().compare(c->name, Qt::CaseInsensitive) == 0);
                EXPECT_TRUE(led) << t.toStdString() << " by " << key;
            }
        }
    }
}

TEST(DataSchema, ColumnTypesAndWidthsAsDescribed)
{
    const Schema& s = Schema::builtIn(DatabaseKind::Main);
    struct Case {
        const char* table;
        const char* column;
        int type;
        int size;
    } cases[] = {
        {"Paciente", "idPaciente", schematype::Counter, 0},
        {"Paciente", "refPaciente", schematype::Text, 50},
        {"Paciente", "DNI", schematype::Text, 15},
        {"paciente", "nombre", schematype::Text, 50},
        {"Paciente", "Foto", schematype::OleObject, 0},
        {"Paciente", "Varon", schematype::YesNo, 0},
        {"SPD", "DosisS3", schematype::Text, 250},
        {"Recarga", "Adherencia", schematype::Text, 250},
        {"Recarga", "Humedad", schematype::Integer, 0},
        {"Medicamento", "PVP", schematype::Currency, 0},
        {"LOPD_Auditoria", "FAudit", schematype::DateTime, 0},
        {"CONF", "Param", schematype::Memo, 0},
        {"RecargaSync", "idRecargaRel", schematype::Long, 0},
    };
    for (const Case& c : cases) {
        const SchemaColumn* col = s.column(QString::fromLatin1(c.table), QString::fromLatin1(c.column));
        ASSERT_NE(col, nullptr) << c.table << "." << c.column;
        EXPECT_EQ(col->type, c.type) << c.column;
        EXPECT_EQ(col->size, c.size) << c.column;
    }
    EXPECT_EQ(schemaTypeName(11), QStringLiteral("TEXT"));
    EXPECT_EQ(schemaTypeName(5), QStringLiteral("COUNTER"));
    EXPECT_TRUE(schemaTypeName(15).isEmpty());
}

TEST(DataSchema, ParseReadsOnlyTheAskedVersionAndRejectsBadLines)
{
    const QString text = QStringLiteral("0|T|[A]|[id]|5|| NOT NULL||\n"
                                        "0|T|[A]|[name]|11|20|||\n"
                                        "1|T|[A]|[later]|4||||\n"
                                        "0|I|[A]|PrimaryKey|UNIQUE |[id]| WITH PRIMARY DISALLOW NULL|\n"
                                        "0|S|UPDATE A SET name = 'x'|\n");
    QString error;
    const Schema s = Schema::parse(text, 0, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(s.columns(QStringLiteral("A")).size(), 2);
    ASSERT_EQ(s.indexes(QStringLiteral("a")).size(), 1);
    EXPECT_TRUE(s.indexes(QStringLiteral("A")).first().primary());
    EXPECT_EQ(s.column(QStringLiteral("a"), QStringLiteral("NAME"))->size, 20);

    for (const char* bad :
         {"x|T|[A]|[id]|5||||\n", "0|T|[A]|[id]|99||||\n", "0|T|[A]\n", "0|I|[A]|ix| |[missing]||\n"}) {
        const Schema b = Schema::parse(QString::fromLatin1(bad), 0, &error);
        EXPECT_TRUE(b.isEmpty()) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
}

// The file's tables and columns are read in one statement: each missing
// column is found in its own table, whatever the letter case or the order of
// the file's tables, beside tables of odd names that are not the schema's.
TEST(DataSchema, ComparingAFileFindsEachGapInItsOwnTable)
{
    const QString text = QStringLiteral("0|T|[Alfa]|[id]|4||||\n"
                                        "0|T|[Alfa]|[nombre]|11|20|||\n"
                                        "0|T|[Beta]|[id]|4||||\n"
                                        "0|T|[Beta]|[fecha]|9||||\n"
                                        "0|T|[Gamma]|[id]|4||||\n"
                                        "0|T|[Delta]|[id]|4||||\n"
                                        "0|T|[Delta]|[nota]|13||||\n");
    QString error;
    const Schema schema = Schema::parse(text, 0, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    QTemporaryDir dir;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("schema_gap"));
        db.setDatabaseName(dir.filePath(QStringLiteral("gap.dat")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (const char* sql :
             {"CREATE TABLE \"otra tabla's\" (x INTEGER, y TEXT)", "CREATE TABLE delta (ID INTEGER)",
              "CREATE TABLE BETA (Id INTEGER, Nombre TEXT)", "CREATE TABLE alfa (ID INTEGER, NOMBRE TEXT)"})
            ASSERT_TRUE(q.exec(QLatin1String(sql))) << sql;
        SchemaGap gap;
        ASSERT_TRUE(compareSchema(db, schema, &gap, &error)) << error.toStdString();
        EXPECT_EQ(gap.missingTables, QStringList{QStringLiteral("Gamma")});
        EXPECT_EQ(gap.presentTables,
                  (QStringList{QStringLiteral("alfa"), QStringLiteral("BETA"), QStringLiteral("delta")}));
        QStringList missing;
        for (const SchemaColumn& c : gap.missingColumns)
            missing << c.table + u'.' + c.name;
        EXPECT_EQ(missing, (QStringList{QStringLiteral("BETA.fecha"), QStringLiteral("delta.nota")}));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("schema_gap"));
}

TEST(DataSchema, CreatesEveryTableAndIndexInAnEmptyDatabase)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.dat"));
    test::createDatabaseFile(path, DatabaseKind::Main);
    ASSERT_TRUE(openDatabaseFile(QStringLiteral("schema_check"), path).ok());
    {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("schema_check"));
        const Schema& s = Schema::builtIn(DatabaseKind::Main);
        for (const QString& t : s.tables()) {
            const QSqlRecord rec = db.record(t);
            EXPECT_EQ(rec.count(), s.columns(t).size()) << t.toStdString();
        }
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND lower(name) = "
                                          "'inventario_idpacientemedicamento'")));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 1);
        // The counter is the table's own key: ids grow by themselves.
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO Paciente (Nombre) VALUES ('A')")));
        EXPECT_EQ(q.lastInsertId().toInt(), 1);
        // A failed creation leaves nothing: creating again fails and changes nothing.
        QString error;
        EXPECT_FALSE(s.createIn(db, &error));
        EXPECT_FALSE(error.isEmpty());
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("schema_check"));
}

TEST(DataSchema, ShippedTextKeepsTheUpdatersLineFormat)
{
    const QRegularExpression tLine(QStringLiteral(
        "^0\\|T\\|\\[[A-Z0-9_]+\\]\\|\\[[A-Za-z0-9_]+\\]\\|([1-9]|1[0-4])\\|\\d*\\|( NOT NULL)?\\|[^|]*\\|$"));
    const QRegularExpression iLine(
        QStringLiteral("^0\\|I\\|\\[[A-Z0-9_]+\\]\\|[A-Za-z0-9_]+\\|(UNIQUE | )\\|(\\[[A-Za-z0-9_]+\\],?)+\\|( WITH( "
                       "PRIMARY)?( IGNORE NULL)?( DISALLOW NULL)?)?\\|$"));
    for (DatabaseKind k : {DatabaseKind::Main, DatabaseKind::History, DatabaseKind::Cie10}) {
        const QStringList lines = Schema::builtInText(k).split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        for (const QString& line : lines) {
            const bool ok = tLine.match(line).hasMatch() || iLine.match(line).hasMatch();
            EXPECT_TRUE(ok) << line.toStdString();
            // Only text columns carry a size.
            const QStringList f = line.split('|');
            if (f.value(1) == QLatin1String("T")) {
                EXPECT_EQ(f.value(4) == QLatin1String("11"), !f.value(5).isEmpty()) << line.toStdString();
            }
        }
    }
}
