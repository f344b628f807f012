// The outside table service: the lookup's encoded filter, the rows read,
// and the update that is sent only for a record that exists.
#include "interfaces/cloud/CloudFixture.h"
#include "interfaces/cloud/TableService.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// Runs the table client against the loopback server. A lookup is a GET whose filterByFormula
// parameter selects records by category and patient; an update makes the same lookup first and
// then sends a PATCH for the record it found, so it needs an answer for both methods. Both use one
// path, made of the configured address, v0, the configured base and the table's name. Access goes
// by a token of its own, apart from the pharmacy's identity.
const QString kTabla = QStringLiteral("/tablas/v0/appBASE/PacienteCategoria");

class TableServiceTest : public CloudFixture {
protected:
    // The base version has to run first, since it starts the server whose address is written here.
    void SetUp() override
    {
        CloudFixture::SetUp();
        inikeys::TableServiceUrl.write(server->server().url(QStringLiteral("/tablas/")));
        inikeys::TableServiceBase.write(QStringLiteral("appBASE"));
        // Stored enciphered, yet the Authorization header must carry it in clear, so the client
        // has to decipher it on reading.
        inikeys::TableServiceToken.writeEnciphered(QStringLiteral("patTABLETOKEN0001"));
    }

    // Undoes the percent escapes so the formula can be compared as plain text; the query itself
    // stays raw for the encoding check.
    static QString formulaOf(const LoopbackHttpServer::Request& r)
    {
        return QUrlQuery(r.query).queryItemValue(QStringLiteral("filterByFormula"), QUrl::FullyDecoded);
    }
};

TEST_F(TableServiceTest, TheFilterIsEncodedIntoTheQuery)
{
    struct Case {
        int categoria, paciente;
        const char* formula;
    };
    // A patient of -1 means the whole category and drops the second condition; with 345 the two
    // are joined by AND.
    const Case cases[] = {
        {12, -1, "{IDCategoria}=12"},
        {12, 345, "AND({IDCategoria}=12,{IDPaciente}=345)"},
    };
    server->server().answer("GET", kTabla, 200, "{\"records\":[]}");
    for (const Case& c : cases) {
        server->server().clearRequests();
        LeerCategoriaAirtable(c.categoria, c.paciente);
        const auto seen = requestsTo(kTabla);
        ASSERT_EQ(seen.size(), 1);
        EXPECT_EQ(formulaOf(seen[0]), QString::fromLatin1(c.formula));
        // The search starts after the parameter's name because its own equals sign is rightly
        // unescaped; past it, these characters may appear only as escapes.
        for (const char* raw : {"{", "}", ",", "(", "="})
            EXPECT_FALSE(seen[0].query.mid(QStringLiteral("filterByFormula=").size()).contains(QLatin1String(raw)))
                << raw << " in " << seen[0].query.toStdString();
    }
}

// Three records give two rows: rec2 has no fields and is dropped, so rows[1] is rec3.
TEST_F(TableServiceTest, RowsAreReadWithTheirDefaultsAndRecordsWithoutFieldsSkipped)
{
    server->server().answer(
        "GET", kTabla, 200,
        "{\"records\":[{\"id\":\"rec1\",\"fields\":{\"Nombre\":\"ANA PEREZ\",\"DNI\":\"1X\",\"Email\":\"a@b.c\","
        "\"Telefono\":\"600\",\"IDPaciente\":7,\"IDCategoria\":12,\"FechaNacimiento\":18264.5,"
        "\"UltimaSync\":45000,\"SyncOK\":2,\"Comentarios\":\"hola\"}},"
        "{\"id\":\"rec2\"},"
        "{\"id\":\"rec3\",\"fields\":{\"Nombre\":\"LUIS\",\"IDPaciente\":8}}]}");
    const QList<PacientesCategoria> rows = LeerCategoriaAirtable(12, -1);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].nombre, QStringLiteral("ANA PEREZ"));
    EXPECT_EQ(rows[0].dni, QStringLiteral("1X"));
    EXPECT_EQ(rows[0].numeroTelefono, QStringLiteral("600"));
    EXPECT_EQ(rows[0].idPaciente, 7);
    EXPECT_EQ(rows[0].idCategoria, 12);
    // The number counts days from 30 December 1899: 18264 whole days lead to 1 January 1950, and
    // the half day is noon.
    EXPECT_EQ(rows[0].fechaNacimiento, QDateTime(QDate(1950, 1, 1), QTime(12, 0)));
    EXPECT_EQ(rows[0].syncOK, 2);
    EXPECT_EQ(rows[0].comentarios, QStringLiteral("hola"));
    EXPECT_EQ(rows[1].nombre, QStringLiteral("LUIS"));
    EXPECT_EQ(rows[1].syncOK, 0) << "absent: the local patient is to be updated";
    // An absent date stays invalid instead of turning into day zero of that count.
    EXPECT_FALSE(rows[1].fechaNacimiento.isValid());
    // A reply without records gives nothing.
    server->server().answer("GET", kTabla, 200, "{\"offset\":\"x\"}");
    EXPECT_TRUE(LeerCategoriaAirtable(12, -1).isEmpty());
}

// Of the two records found, recB, the last, is the one updated. The text decides the field:
// VALIDADO sets SyncOK to 1, other text goes to Comentarios with its quotes escaped, and neither
// touches the other field.
TEST_F(TableServiceTest, TheUpdateGoesToTheLastRecordOfThePatient)
{
    server->server().answer("GET", kTabla, 200,
                            "{\"records\":[{\"id\":\"recA\",\"fields\":{}},{\"id\":\"recB\",\"fields\":{}}]}");
    server->server().answer("PATCH", kTabla, 200, "{\"records\":[]}");
    struct Case {
        const char* text;
        const char* body;
    };
    const Case cases[] = {
        {"VALIDADO", "{\"records\":[{\"id\":\"recB\",\"fields\":{\"SyncOK\":1}}]}"},
        {"Falta la alergia \"X\"",
         "{\"records\":[{\"id\":\"recB\",\"fields\":{\"Comentarios\":\"Falta la alergia \\\"X\\\"\"}}]}"},
    };
    for (const Case& c : cases) {
        server->server().clearRequests();
        EXPECT_EQ(ActualizarCategoriaAirtable(7, 12, QString::fromUtf8(c.text)), 1);
        const auto seen = server->server().recorded();
        ASSERT_EQ(seen.size(), 2);
        EXPECT_EQ(seen[0].method, "GET");
        EXPECT_EQ(formulaOf(seen[0]), QStringLiteral("AND({IDCategoria}=12,{IDPaciente}=7)"));
        EXPECT_EQ(seen[1].method, "PATCH");
        // The record is named in the body, so the lookup's filter must not be carried over to the
        // PATCH.
        EXPECT_TRUE(seen[1].query.isEmpty());
        EXPECT_EQ(seen[1].body, QByteArray(c.body));
        EXPECT_EQ(seen[1].headers.value("authorization"), "Bearer patTABLETOKEN0001");
        // The pharmacy's id belongs to the pharmacy cloud and must not reach this outside service.
        EXPECT_FALSE(seen[1].headers.contains("x-pharmacy-id"));
    }
}

// The result is 0 in all three cases, so the PATCH count tells them apart: none when the lookup
// gives no record, one when the update itself is refused.
TEST_F(TableServiceTest, NoRecordOrAFailedRequestIsReportedAsAFailure)
{
    struct Case {
        const char* name;
        int getStatus;
        QByteArray getBody;
        int patchStatus;
        int patches; // PATCH requests expected
    };
    // In the last case recA has no fields and is still updated; skipping such records applies to
    // reading rows, while an update needs just the id.
    const Case cases[] = {
        {"no record", 200, "{\"records\":[]}", 200, 0},
        {"lookup fails", 500, "x", 200, 0},
        {"update fails", 200, "{\"records\":[{\"id\":\"recA\"}]}", 422, 1},
    };
    for (const Case& c : cases) {
        server->server().clearRequests();
        server->server().answer("GET", kTabla, c.getStatus, c.getBody);
        server->server().answer("PATCH", kTabla, c.patchStatus, "{}");
        EXPECT_EQ(ActualizarCategoriaAirtable(7, 12, QStringLiteral("VALIDADO")), 0) << c.name;
        int patches = 0;
        for (const auto& r : server->server().recorded())
            patches += r.method == "PATCH" ? 1 : 0;
        EXPECT_EQ(patches, c.patches) << c.name;
    }
}

} // namespace
} // namespace qorv::test
