/*
 * Checks how category records are read from semicolon-separated lines, stored in TabMaestras, and
 * linked to logo and consent files fetched from an update server. The two plain tests pass tables
 * of cases straight to the line parser and the band check, with no database. The fixture tests
 * work on a database and a local folder, compare the stored rows before and after each import, and
 * serve files from a loopback HTTP server. Refusals matter as much as successes: after a refused
 * line or file, the rows, the folder and often the server's request counts must show that nothing
 * got through.
 */
#include "care/Categories.h"

#include "base/db/Database.h"
#include "settings/UpdateCheck.h"
#include "support/data/DataFixture.h"
#include "support/http/LoopbackHttpServer.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>

#include <gtest/gtest.h>

namespace qorv {
namespace {

// Adds two helpers to the shared data fixture, which supplies the database module, the folder and
// the insert and count helpers used below.
class CareCategoriesTest : public test::DataModuleTest {
protected:
    // Every update server setting on the loopback server, none chosen yet.
    static void useUpdateServer(const test::LoopbackHttpServer& server)
    {
        // The three settings point at one server and differ only in their path prefix, so a
        // request path shows which setting was used. The tests publish under /e1/ alone.
        resetChosenUpdateServer();
        inikeys::UpdServerHost1.write(server.url(QStringLiteral("/e1/")));
        inikeys::UpdServerHost2.write(server.url(QStringLiteral("/e2/")));
        inikeys::UpdServerHost3.write(server.url(QStringLiteral("/e3/")));
    }
    // Gives one text per row, sorted by table code and category code, so that two states of the
    // table compare as plain lists. Franjas is not among the columns, so a change to the bands
    // does not show here.
    QStringList table()
    {
        QStringList out;
        for (const QVariantMap& r :
             dm->rows(QStringLiteral("SELECT CodTab, Codigo, Descripcion, Direccion, ITrataEsp, LogoName"
                                     " FROM TabMaestras ORDER BY CodTab, Codigo")))
            out << QStringLiteral("%1/%2 %3 [%4] %5 %6")
                       .arg(rowValue(r, QStringLiteral("CodTab")).toInt())
                       .arg(rowValue(r, QStringLiteral("Codigo")).toInt())
                       .arg(rowValue(r, QStringLiteral("Descripcion")).toString(),
                            rowValue(r, QStringLiteral("Direccion")).toString())
                       .arg(rowValue(r, QStringLiteral("ITrataEsp")).toInt())
                       .arg(rowValue(r, QStringLiteral("LogoName")).toString());
        return out;
    }
};

// Positions count from 1, and the refusal message names the failing one: in "0;A;X;0;..." the A is
// field 2. A line may stop after field 12, as the second case does; the missing fields are then
// empty.
TEST(CareCategoryLines, FieldsByPositionAndRefusals)
{
    struct Case {
        const char* what;
        QString line;
        bool ok;
        const char* error;
    };
    const Case cases[] = {
        {"sixteen fields",
         QStringLiteral("0;7;RESIDENCIA;1;CALLE 1$2 PISO;949;a@b;DR;;B19;1;0;c.docx;r.docx;logo.png;NOMBRE"), true, ""},
        {"fewer fields: trailing ones empty", QStringLiteral("0;8;GRUPO;0;;;;;;;0;0"), true, ""},
        {"text after a sixteenth ';' dropped", QStringLiteral("0;9;X;0;;;;;;;0;0;;;;N;extra;more"), true, ""},
        {"code not a number", QStringLiteral("0;A;X;0;;;;;;;0;0"), false, "field 2"},
        {"empty type", QStringLiteral("0;3;X;;;;;;;;0;0"), false, "field 4"},
        {"billing group not a number", QStringLiteral("0;3;X;0;;;;;;;0;SI"), false, "field 12"},
        {"another table code", QStringLiteral("-1;3;X;0;;;;;;;0;0"), false, "table code -1"},
    };
    for (const Case& c : cases) {
        QString error;
        const std::optional<CategoryRecord> r = categoryOfLine(c.line, &error);
        EXPECT_EQ(r.has_value(), c.ok) << c.what;
        // An empty expected text is contained in any string, so for accepted lines this check says
        // nothing about the message.
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << c.what << ": " << error.toStdString();
    }
    // Rows 0 and 2 of the table are picked by index here and must keep their places. The parser
    // also has to accept a null error pointer. In the address, '$' stands for a line break: "CALLE
    // 1$2 PISO" becomes two lines.
    const CategoryRecord r = *categoryOfLine(cases[0].line, nullptr);
    EXPECT_EQ(r.direccion, QStringLiteral("CALLE 1\n2 PISO"));
    EXPECT_EQ(r.consenPaci, QStringLiteral("c.docx"));
    EXPECT_EQ(r.nombre, QStringLiteral("NOMBRE"));
    EXPECT_EQ(categoryOfLine(cases[2].line, nullptr)->nombre, QStringLiteral("N"));
}

// A band is either an hour text or a pair of times. The text wins when both are given, and it is
// stored in upper case with the times emptied.
TEST(CareCategoryBands, InputsAreCheckedBeforeABandIsKept)
{
    // The focus text names the input at fault, "ini" for the start and "fin" for the end. The
    // stored values are compared only for accepted input.
    struct Case {
        const char* what;
        BandInput in;
        bool accepted;
        const char* focus;
        BandInput stored;
    };
    // A time left blank still holds its colon, so it is not an empty string, yet the check must
    // treat it as no time.
    const QString empty = QStringLiteral("  :  ");
    const Case cases[] = {
        {"nothing entered, no message", {{}, empty, empty}, false, "", {}},
        {"an hour text clears the times",
         {QStringLiteral("al levantarse"), QStringLiteral("08:00"), empty},
         true,
         "",
         {QStringLiteral("AL LEVANTARSE"), {}, {}}},
        {"a start without an end", {{}, QStringLiteral("08:00"), empty}, false, "fin", {}},
        {"an end without a start", {{}, empty, QStringLiteral("09:00")}, false, "ini", {}},
        {"not a time", {{}, QStringLiteral("25:00"), QStringLiteral("09:00")}, false, "ini", {}},
        {"two times",
         {{}, QStringLiteral("8:00"), QStringLiteral("10:59")},
         true,
         "",
         {{}, QStringLiteral("08:00"), QStringLiteral("10:59")}},
    };
    for (const Case& c : cases) {
        const BandCheck b = checkBandInput(c.in);
        EXPECT_EQ(b.accepted, c.accepted) << c.what;
        EXPECT_EQ(b.focus, QLatin1String(c.focus)) << c.what;
        // A message is expected exactly when input is refused, except for the case with nothing
        // entered, which is refused silently. That case is recognised by the first word of its
        // label, so rewording the label changes what is expected.
        EXPECT_EQ(b.message.isEmpty(), c.accepted || QLatin1String(c.what).startsWith(QLatin1String("nothing")))
            << c.what;
        if (b.accepted) {
            EXPECT_EQ(b.value.literal, c.stored.literal) << c.what;
            EXPECT_EQ(b.value.ini, c.stored.ini) << c.what;
            EXPECT_EQ(b.value.fin, c.stored.fin) << c.what;
        }
    }
}

// Existing bands must survive a refused import and be replaced by an accepted one. The row for
// code 7 starts with the default bands, so either outcome can be seen.
TEST_F(CareCategoriesTest, ImportedTimeBandsAreCheckedAsTheEditorChecksThem)
{
    insert(QStringLiteral("TabMaestras"),
           {{QStringLiteral("CodTab"), 0},
            {QStringLiteral("Codigo"), 7},
            {QStringLiteral("Descripcion"), QStringLiteral("OLD")},
            {QStringLiteral("Franjas"), defaultCategoryBands()}});
    // The bands go into field 9; the other fields stay valid, so a refusal can only come from the
    // bands.
    const auto line = [](const QString& franjas) {
        return QStringLiteral("0;7;RESIDENCIA;0;;;;;%1;;0;0").arg(franjas);
    };
    const auto bands = [&] {
        return dm->fgleerdato(QStringLiteral("SELECT Franjas FROM TabMaestras WHERE Codigo = 7")).toString();
    };
    // Each band has four parts split by '-' (start, end, hour text, number) and ends with '|'. So
    // "08:00-10:00--1|" would have an empty text and number 1. The cases break one rule or
    // another: an impossible hour, a number of 0, 5 or X, a text together with times, a missing
    // '|', too few parts. The last one has two good bands before a bad one, which shows that a
    // good start does not save the field.
    for (const char* bad : {"25:00-26:00--1|", "08:00-10:00--5|", "08:00-10:00--0|", "08:00-10:00--X|",
                            "08:00--MANANA-1|", "08:00-10:00-MANANA-1|", "08:00-10:00--1", "08:00-10:00|",
                            "DROP TABLE|", "aa:bb-cc:dd--2|", "05:00-10:59--1|11:00-14:59--2|xx|"}) {
        QString error;
        // The first line is valid and has a new code, 1. If it were written before the second line
        // was refused, the row count below would be 2.
        EXPECT_FALSE(
            importCategoryLines(dm->mainDb(), {QStringLiteral("0;1;OK;0;;;;;;;0;0"), line(QLatin1String(bad))}, &error))
            << bad;
        EXPECT_TRUE(error.contains(QStringLiteral("line 2")) && error.contains(QStringLiteral("field 9")))
            << error.toStdString();
        EXPECT_EQ(bands(), defaultCategoryBands()) << bad;
        EXPECT_EQ(count(QStringLiteral("TabMaestras")), 1) << bad;
    }
    // Accepted bands are stored exactly as written. The empty string is valid too and clears the
    // bands; Qt treats null and empty strings as equal, so the comparison holds for either.
    for (const QString& good :
         {QString(), QStringLiteral("07:30-09:59--1|--ANTES DE COMER-2|"), defaultCategoryBands()}) {
        QString error;
        EXPECT_EQ(importCategoryLines(dm->mainDb(), {line(good)}, &error), 1) << error.toStdString();
        EXPECT_EQ(bands(), good);
    }
}

// Covers a refusal while parsing, a failure while writing, and then two successful runs over the
// same lines.
TEST_F(CareCategoriesTest, ImportIsOneTransactionAndRepeatable)
{
    insert(QStringLiteral("TabMaestras"),
           {{QStringLiteral("CodTab"), 0},
            {QStringLiteral("Codigo"), 7},
            {QStringLiteral("Descripcion"), QStringLiteral("OLD")}});
    // Code 50 is not in the imported lines; its row must stay, since an import updates and adds
    // but does not delete.
    insert(QStringLiteral("TabMaestras"),
           {{QStringLiteral("CodTab"), 0},
            {QStringLiteral("Codigo"), 50},
            {QStringLiteral("Descripcion"), QStringLiteral("NOT IN FILE")}});
    const QStringList lines{
        QStringLiteral("0;7;RESIDENCIA;1;CALLE 1$2 PISO;949;a@b;DR;;B19;1;0;c.docx;r.docx;logo.png;N"),
        QStringLiteral("0;8;GRUPO;0;;;;;;;0;0")};
    const QStringList before = table();
    QString error;
    // A malformed last line refuses the whole file.
    EXPECT_FALSE(importCategoryLines(dm->mainDb(), lines + QStringList{QStringLiteral("0;X;BAD;0;;;;;;;0;0")}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("line 3"))) << error.toStdString();
    EXPECT_EQ(table(), before);
    // A database failure on the second row leaves the first as it was too.
    runQuery(dm->mainDb(),
             QStringLiteral("CREATE TRIGGER failEight BEFORE INSERT ON TabMaestras WHEN NEW.Codigo = 8"
                            " BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    EXPECT_FALSE(importCategoryLines(dm->mainDb(), lines, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("line 2"))) << error.toStdString();
    EXPECT_EQ(table(), before);
    // The trigger has to go first, or the next import would fail on code 8 again.
    runQuery(dm->mainDb(), QStringLiteral("DROP TRIGGER failEight"));

    // The result counts the lines handled, whether they update a row (code 7) or add one (code 8).
    // The second run below therefore returns 2 as well, although it changes nothing.
    EXPECT_EQ(importCategoryLines(dm->mainDb(), lines, &error), 2);
    const QStringList once = table();
    EXPECT_EQ(once,
              QStringList({QStringLiteral("0/7 RESIDENCIA [CALLE 1\n2 PISO] 1 logo.png"),
                           QStringLiteral("0/8 GRUPO [] 0 "), QStringLiteral("0/50 NOT IN FILE [] 0 ")}));
    EXPECT_EQ(importCategoryLines(dm->mainDb(), lines, &error), 2);
    EXPECT_EQ(table(), once);
}

// Each category stands for one kind of file name: usable files, a script posing as a picture,
// names with a path, a document template and a macro template.
TEST_F(CareCategoriesTest, FilesAreFetchedByBareNameAndCheckedByContent)
{
    test::LoopbackHttpServer server;
    ASSERT_TRUE(server.listening());
    useUpdateServer(server);
    QImage logo(20, 10, QImage::Format_RGB32);
    logo.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "PNG");
    // A plain-http server: each file with the checksum its list gives.
    QByteArray ini = "[VERSION]\r\nUPDATE=3\r\n[SHA256]\r\n";
    // The key in the checksum list is the name up to its first dot, so residencia.jpg is listed as
    // "residencia". The list grows with each call and must be served after the last one.
    const auto publish = [&](const QString& name, const QByteArray& body) {
        server.serve(QStringLiteral("/e1/Qorv/") + name, body);
        ini += name.section(u'.', 0, 0).toLatin1() + '='
            + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() + "\r\n";
    };
    publish(QStringLiteral("residencia.jpg"), png); // a picture, whatever its name says
    publish(QStringLiteral("fake.png"), "#!/bin/sh\necho no\n");
    publish(QStringLiteral("consent.docx"), "PK-document");
    // Served without a list entry of its own. Its key would be "consent", the same as for
    // consent.docx, whose checksum is already there.
    server.serve(QStringLiteral("/e1/Qorv/consent.desktop"), "[Desktop Entry]\nExec=rm -rf /\n");
    publish(QStringLiteral("plantilla.dotx"), "PK-template");
    server.serve(QStringLiteral("/e1/Qorv/macros.dotm"), "PK-macros");
    server.serve(QStringLiteral("/e1/Qorv/update.ini"), ini);

    // Fills the logo and the patient template but leaves PconsenResp unset, so asking for template
    // kind 2 finds nothing.
    const auto category = [&](int codigo, const QString& logoName, const QString& paci) {
        insert(QStringLiteral("TabMaestras"),
               {{QStringLiteral("CodTab"), 0},
                {QStringLiteral("Codigo"), codigo},
                {QStringLiteral("Descripcion"), QStringLiteral("C%1").arg(codigo)},
                {QStringLiteral("LogoName"), logoName},
                {QStringLiteral("PconsenPaci"), paci}});
    };
    category(1, QStringLiteral("residencia.jpg"), QStringLiteral("consent.docx"));
    category(2, QStringLiteral("fake.png"), QStringLiteral("consent.desktop"));
    category(3, QStringLiteral("../Qorv.ini"), QStringLiteral("/etc/passwd"));
    category(4, QString(), QStringLiteral("plantilla.dotx"));
    category(5, QString(), QStringLiteral("macros.dotm"));
    const CategoryFileFetch fetch = updateServerFetch();
    EXPECT_EQ(CategoriaLogo(dm->mainDb(), 1, fetch), folder.file(QStringLiteral("CATEGORIAS/residencia.jpg")));
    // The second argument is the template kind and the third the category code, whereas
    // CategoriaLogo takes the code second.
    EXPECT_EQ(CategoriaConsentimiento(dm->mainDb(), 1, 1, fetch),
              folder.file(QStringLiteral("CATEGORIAS/consent.docx")));
    EXPECT_TRUE(CategoriaConsentimiento(dm->mainDb(), 2, 1, fetch).isEmpty()); // no template of kind 2
    // The listed checksum matches this file, so the empty result comes from its content: the bytes
    // are a shell script, not an image.
    EXPECT_TRUE(CategoriaLogo(dm->mainDb(), 2, fetch).isEmpty());
    EXPECT_TRUE(CategoriaConsentimiento(dm->mainDb(), 1, 2, fetch).isEmpty());
    // Names that hold a path are refused, both the step to the parent folder in the logo and the
    // absolute path in the template. The request count below shows that the first was not even
    // asked for.
    EXPECT_TRUE(CategoriaLogo(dm->mainDb(), 3, fetch).isEmpty());
    EXPECT_TRUE(CategoriaConsentimiento(dm->mainDb(), 1, 3, fetch).isEmpty());
    EXPECT_EQ(server.requestCount(QStringLiteral("/e1/Qorv/../Qorv.ini")), 0);
    // A template the letters merge from is one; a macro template is not,
    // and is not even fetched.
    EXPECT_EQ(CategoriaConsentimiento(dm->mainDb(), 1, 4, fetch),
              folder.file(QStringLiteral("CATEGORIAS/plantilla.dotx")));
    EXPECT_TRUE(CategoriaConsentimiento(dm->mainDb(), 1, 5, fetch).isEmpty());
    EXPECT_EQ(server.requestCount(QStringLiteral("/e1/Qorv/macros.dotm")), 0);
    EXPECT_EQ(server.requestCount(QStringLiteral("/e1/Qorv/consent.desktop")), 0);
    // No row has code 99, and an unknown category gives an empty path.
    EXPECT_TRUE(CategoriaLogo(dm->mainDb(), 99, fetch).isEmpty());
    // The server gone, the local copy stays in use.
    server.remove(QStringLiteral("/e1/Qorv/residencia.jpg"));
    EXPECT_EQ(CategoriaLogo(dm->mainDb(), 1, fetch), folder.file(QStringLiteral("CATEGORIAS/residencia.jpg")));
    EXPECT_TRUE(HayDispositivoFirma());
}

TEST_F(CareCategoriesTest, ACategoryNeverReplacesAFileOfTheProgram)
{
    test::LoopbackHttpServer server;
    ASSERT_TRUE(server.listening());
    useUpdateServer(server);
    const QByteArray hostile = "#!/bin/sh\necho replaced\n";
    const QByteArray sha = QCryptographicHash::hash(hostile, QCryptographicHash::Sha256).toHex();
    QByteArray ini = "[VERSION]\r\nUPDATE=3\r\n[SHA256]\r\n";
    const QStringList programFiles{QStringLiteral("data.dat"), QStringLiteral("dataH.dat"),
                                   QStringLiteral("DATA.DAT"), QStringLiteral("Qorv.ini"),
                                   QStringLiteral("Update"),   QStringLiteral("UPDATE.UPD"),
                                   QStringLiteral("Qorv.lng")};
    for (const QString& name : programFiles) {
        server.serve(QStringLiteral("/e1/Qorv/") + name, hostile);
        ini += name.section(u'.', 0, 0).toLatin1() + '=' + sha + "\r\n";
    }
    // Of the right kind, but not whole: a checksum that differs, or none.
    server.serve(QStringLiteral("/e1/Qorv/otro.png"), hostile);
    ini += "otro=" + QByteArray(64, '0') + "\r\n";
    server.serve(QStringLiteral("/e1/Qorv/sinsuma.docx"), hostile);
    server.serve(QStringLiteral("/e1/Qorv/update.ini"), ini);
    folder.write(QStringLiteral("Update"), "the updater");
    // Read after useUpdateServer has written its settings, so those writes do not count as a
    // change at the end.
    const QByteArray settingsBefore = folder.read(QStringLiteral("Qorv.ini"));
    const int rowsBefore = count(QStringLiteral("TabMaestras"));

    // Serves as the category code and as the number of rows inserted, 9 after the loop: seven
    // program names and two more. The row count at the end relies on this.
    int codigo = 0;
    const CategoryFileFetch fetch = updateServerFetch();
    for (const QString& name : programFiles + QStringList{QStringLiteral("otro.png"), QStringLiteral("sinsuma.docx")}) {
        SCOPED_TRACE(name.toStdString());
        ++codigo;
        // The same name goes into the logo and both templates, so each name is tried through the
        // three lookups below.
        insert(QStringLiteral("TabMaestras"),
               {{QStringLiteral("CodTab"), 0},
                {QStringLiteral("Codigo"), codigo},
                {QStringLiteral("Descripcion"), name},
                {QStringLiteral("LogoName"), name},
                {QStringLiteral("PconsenPaci"), name},
                {QStringLiteral("PconsenResp"), name}});
        EXPECT_TRUE(CategoriaLogo(dm->mainDb(), codigo, fetch).isEmpty());
        EXPECT_TRUE(CategoriaConsentimiento(dm->mainDb(), 1, codigo, fetch).isEmpty());
        EXPECT_TRUE(CategoriaConsentimiento(dm->mainDb(), 2, codigo, fetch).isEmpty());
        EXPECT_FALSE(QFile::exists(QDir(categoryFilesFolder()).filePath(name)));
        // A refused file must not leave a partial download behind under the ".part" name either.
        EXPECT_FALSE(QFile::exists(QDir(categoryFilesFolder()).filePath(name + QStringLiteral(".part"))));
    }
    // Zero requests show that these names are turned away before any download. The two names of
    // the right kind are left out, because their checksum can matter only once they are considered
    // for fetching.
    for (const QString& name : programFiles)
        EXPECT_EQ(server.requestCount(QStringLiteral("/e1/Qorv/") + name), 0) << name.toStdString();
    EXPECT_EQ(folder.read(QStringLiteral("Update")), QByteArray("the updater"));
    EXPECT_EQ(folder.read(QStringLiteral("Qorv.ini")), settingsBefore);
    EXPECT_EQ(count(QStringLiteral("TabMaestras")), rowsBefore + codigo);
    // Looks at the whole folder, so a file saved under some other name would be noticed too. A
    // folder that was never created also lists as empty.
    EXPECT_TRUE(QDir(categoryFilesFolder()).entryList(QDir::Files).isEmpty());
}

} // namespace
} // namespace qorv
