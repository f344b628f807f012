/*
 * Checks how schema text turns into the commands that upgrade a database, and how a database file
 * reads back into the same schema. Pipe-separated lines go through Schema::parse, compareSchemas
 * takes the current schema first and the target second, and commandLines turns the result into
 * text that a test can compare whole. Two tests go through database files, dumping them with
 * Schema::fromDatabase, and there the connection handle has to be gone before the connection is
 * removed. The last two cover which lines of a package belong to which database and the messages
 * for malformed text.
 */
#include "base/db/Database.h"
#include "base/db/Schema.h"
#include "data/SchemaCompare.h"
#include "support/data/DataFixture.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qorv;

namespace {

// Parses text that a test expects to be good. A parse error is recorded with EXPECT, which does
// not stop the test, so the schema is returned either way and a later comparison may fail as well.
// The defaults read the lines of version 0 for no particular database.
Schema parsed(const QString& text, int version = 0, const QString& database = QString())
{
    QString error;
    Schema s = Schema::parse(text, version, &error, database);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return s;
}

// The order of the arguments gives the direction: the commands turn current into target, so what
// only the target has is created or added and what only the current side has is dropped.
QStringList compareLines(const QString& current, const QString& target)
{
    return commandLines(compareSchemas(parsed(current), parsed(target)));
}

// The cases below edit this text by search and replace, so their search strings must match it to
// the letter. A replace that finds nothing leaves the base as it is, and the case then compares
// two equal schemas. The index name in the last line has no brackets, so replacing [name] reaches
// the column and the index's column list but not the index name.
const char* kBase = "0|T|[MED]|[id]|4|| NOT NULL||\n"
                    "0|T|[MED]|[name]|11|50|||\n"
                    "0|T|[MED]|[units]|4|||0|\n"
                    "0|I|[MED]|PrimaryKey|UNIQUE |[id]| WITH PRIMARY DISALLOW NULL|\n"
                    "0|I|[MED]|name| |[name]||\n";

} // namespace

// Compares the base with one edited target per case and expects the whole command list in order. A
// changed column gives a single ALTER carrying the target's definition, while a changed index
// gives a DROP followed by a CREATE, both with the new column list.
TEST(SchemaCompare, CommandsForTheCasesOfAnUpgrade)
{
    const QString base = QString::fromLatin1(kBase);
    // The targets are built from copies of base, because replace and remove change the string they
    // are called on and base still serves as the current side.
    struct Case {
        const char* what;
        QString target;
        QStringList expected;
    } cases[] = {
        {"equal, names in another letter case",
         QString(base)
             .replace(QStringLiteral("[name]"), QStringLiteral("[NAME]"))
             .replace(QStringLiteral("[MED]"), QStringLiteral("[med]")),
         {}},
        {"new table of three columns",
         base + "0|T|[LOT]|[id]|4||||\n0|T|[LOT]|[lot]|11|20|||\n0|T|[LOT]|[expiry]|9||||\n",
         {"T|CREATE||[LOT]|[id]|4||||", "T|ALTER|ADD|[LOT]|[lot]|11|20|||", "T|ALTER|ADD|[LOT]|[expiry]|9||||"}},
        {"size 50 to 100",
         QString(base).replace(QStringLiteral("[name]|11|50"), QStringLiteral("[name]|11|100")),
         {"T|ALTER|ALTER|[MED]|[name]|11|100|||"}},
        {"dropped column",
         QString(base).remove(QStringLiteral("0|T|[MED]|[units]|4|||0|\n")),
         {"T|ALTER|DROP|[MED]|[units]|4|||0|"}},
        {"index columns changed",
         QString(base).replace(QStringLiteral("name| |[name]|"), QStringLiteral("name| |[name],[units]|")),
         {"I|DROP| |[MED]|name|[name],[units]||", "I|CREATE| |[MED]|name|[name],[units]||"}},
        {"lower-case default kept as written",
         QString(base).replace(QStringLiteral("[units]|4|||0|"), QStringLiteral("[units]|4|||abc|")),
         {"T|ALTER|ALTER|[MED]|[units]|4|||abc|"}},
        {"nullability",
         QString(base).replace(QStringLiteral("[name]|11|50||"), QStringLiteral("[name]|11|50| NOT NULL|")),
         {"T|ALTER|ALTER|[MED]|[name]|11|50| NOT NULL||"}},
        {"new relation",
         base + "0|T|[LOT]|[idMed]|4||||\n0|C|[LOT]|[MedLot]|[idMed]|[MED]([id])|\n",
         {"T|CREATE||[LOT]|[idMed]|4||||", "C|CREATE|[LOT]|[MedLot]|[idMed]|[MED]([id])|"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareLines(base, c.target), c.expected) << c.what;

    // A default that differs only in letter case is a different value.
    const QString lower = QString(base).replace(QStringLiteral("[units]|4|||0|"), QStringLiteral("[units]|4|||abc|"));
    const QString upper = QString(base).replace(QStringLiteral("[units]|4|||0|"), QStringLiteral("[units]|4|||ABC|"));
    // The current side holds ABC and the target abc, and the ALTER carries the target's spelling.
    // The next check shows that equal lower-case defaults give no command.
    EXPECT_EQ(compareLines(upper, lower), QStringList{QStringLiteral("T|ALTER|ALTER|[MED]|[units]|4|||abc|")});
    EXPECT_TRUE(compareLines(lower, lower).isEmpty());
}

// Between the two texts table A gains column z with an index on it and loses column gone, index
// old and relation AB, so one comparison yields commands of three kinds. Among columns and among
// indexes the addition comes before the removal, and the drop of column gone stands ahead of the
// drop of the index over it.
TEST(SchemaCompare, CommandListHoldsColumnsThenIndexesThenRelationsThenPackageSql)
{
    const QString current = QStringLiteral("0|T|[A]|[x]|4||||\n0|T|[A]|[gone]|4||||\n0|I|[A]|old| |[gone]||\n"
                                           "0|T|[B]|[y]|4||||\n0|C|[A]|[AB]|[x]|[B]([y])|\n");
    const QString target = QStringLiteral("0|T|[A]|[x]|4||||\n0|T|[A]|[z]|11|10|||\n0|I|[A]|z| |[z]||\n"
                                          "0|T|[B]|[y]|4||||\n");
    QList<SchemaCommand> cmds = compareSchemas(parsed(current), parsed(target));
    // The SQL is wrapped separately and appended here, so its place at the end comes from this
    // line and not from the comparison.
    cmds += sqlCommands({QStringLiteral("UPDATE A SET z = 'q'")});
    EXPECT_EQ(
        commandLines(cmds),
        (QStringList{QStringLiteral("T|ALTER|ADD|[A]|[z]|11|10|||"), QStringLiteral("T|ALTER|DROP|[A]|[gone]|4||||"),
                     QStringLiteral("I|CREATE| |[A]|z|[z]||"), QStringLiteral("I|DROP| |[A]|old|[gone]||"),
                     QStringLiteral("C|DROP|[A]|[AB]|[x]|[B]([y])|"), QStringLiteral("S|UPDATE A SET z = 'q'|")}));
}

TEST(SchemaCompare, EveryBuiltInSchemaCreatedAndDumpedGivesNoCommand)
{
    QTemporaryDir dir;
    int n = 0;
    for (DatabaseKind kind : {DatabaseKind::Main, DatabaseKind::History, DatabaseKind::Cie10}) {
        // The counter goes up here, so the file and the connection of one pass carry different
        // numbers: db0.dat is opened as dump_1.
        const QString path = dir.filePath(QStringLiteral("db%1.dat").arg(n++));
        test::createDatabaseFile(path, kind);
        const QString conn = QStringLiteral("dump_%1").arg(n);
        ASSERT_TRUE(openDatabaseFile(conn, path).ok());
        {
            // The handle lives in this inner block because Qt expects no QSqlDatabase object of a
            // connection to be left when removeDatabase is called for it.
            QSqlDatabase db = QSqlDatabase::database(conn);
            Schema dumped;
            QString error;
            ASSERT_TRUE(Schema::fromDatabase(db, &dumped, &error)) << error.toStdString();
            const Schema& shipped = Schema::builtIn(kind);
            EXPECT_EQ(commandLines(compareSchemas(dumped, shipped)), QStringList()) << path.toStdString();
            // The dump written as text reads back to the same schema, line
            // for line the shipped text where the shipped text is canonical.
            const Schema reread = parsed(dumped.text(0));
            EXPECT_EQ(commandLines(compareSchemas(reread, shipped)), QStringList());
            // Compares the number of lines and not their wording, since a shipped line may be
            // spelled differently and still mean the same. Empty parts are skipped so that a line
            // break at the end does not count.
            EXPECT_EQ(dumped.text(0).split('\n', Qt::SkipEmptyParts).size(),
                      Schema::builtInText(kind).split('\n', Qt::SkipEmptyParts).size());
            db.close();
        }
        QSqlDatabase::removeDatabase(conn);
    }
}

// Expects the dump to match the text character for character, which is stricter than an empty
// command list: the order of lines, the letter case and the empty fields all count. The text must
// therefore stand in the order and form that Schema::text writes.
TEST(SchemaCompare, DumpGivesBackWhatWasBuiltFromText)
{
    // Every type code, widths, defaults in their letter case, an index with
    // attributes on a non-counter key, a relation.
    const QString text = QStringLiteral(
        "0|T|[ALLTYPES]|[k]|5|| NOT NULL||\n"
        "0|T|[ALLTYPES]|[b1]|1|||0|\n0|T|[ALLTYPES]|[b2]|2||||\n0|T|[ALLTYPES]|[b3]|3||||\n"
        "0|T|[ALLTYPES]|[b4]|4|| NOT NULL|7|\n0|T|[ALLTYPES]|[b6]|6||||\n0|T|[ALLTYPES]|[b7]|7||||\n"
        "0|T|[ALLTYPES]|[b8]|8||||\n0|T|[ALLTYPES]|[b9]|9||||\n0|T|[ALLTYPES]|[b10]|10||||\n"
        "0|T|[ALLTYPES]|[b11]|11|35||abc|\n0|T|[ALLTYPES]|[quote]|11|10||it's|\n0|T|[ALLTYPES]|[b12]|12||||\n0|T|["
        "ALLTYPES]|[b13]|13||||\n"
        "0|T|[ALLTYPES]|[b14]|14||||\n"
        "0|I|[ALLTYPES]|PrimaryKey|UNIQUE |[k]| WITH PRIMARY DISALLOW NULL|\n"
        "0|I|[ALLTYPES]|pair|UNIQUE |[b4],[b11]| WITH IGNORE NULL|\n"
        "0|T|[CHILD]|[id]|4|| NOT NULL||\n0|T|[CHILD]|[k]|4||||\n"
        "0|I|[CHILD]|PrimaryKey|UNIQUE |[id]| WITH PRIMARY DISALLOW NULL|\n"
        "0|C|[CHILD]|[AllChild]|[k]|[ALLTYPES]([k])|\n");
    // The default it's is among the columns because its apostrophe has to survive the way into the
    // database and back.
    const Schema target = parsed(text);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.dat"));
    ASSERT_TRUE(openDatabaseFile(QStringLiteral("dump_types"), path, true).ok());
    {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("dump_types"));
        QString error;
        ASSERT_TRUE(target.createIn(db, &error)) << error.toStdString();
        Schema dumped;
        ASSERT_TRUE(Schema::fromDatabase(db, &dumped, &error));
        EXPECT_EQ(dumped.text(0), text);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("dump_types"));
}

TEST(SchemaCompare, EachDatabaseReadsOnlyItsOwnPartOfAPackage)
{
    // A D line hands the lines after it to the database it names, and those before it fall here to
    // data.dat. For version 12 that gives table A to data.dat, and AHIST with its UPDATE to
    // dataH.dat.
    const QString package = QStringLiteral("12|T|[A]|[x]|4||||\n"
                                           "12|S|UPDATE A SET x = 1|\n"
                                           "12|D|dataH.dat|\n"
                                           "12|T|[AHIST]|[x]|4||||\n"
                                           "12|S|UPDATE AHIST SET x = 2|\n"
                                           "11|D|other.dat|\n");
    EXPECT_EQ(parsed(package, 12, QStringLiteral("data.dat")).tables(), QStringList{QStringLiteral("A")});
    // The file name matches in another letter case, and a call without a name, as in the next
    // check, takes both parts.
    EXPECT_EQ(parsed(package, 12, QStringLiteral("DATAH.DAT")).tables(), QStringList{QStringLiteral("AHIST")});
    EXPECT_EQ(parsed(package, 12).tables(), (QStringList{QStringLiteral("A"), QStringLiteral("AHIST")}));
    QString error;
    EXPECT_EQ(Schema::parseCommands(package, 12, &error, QStringLiteral("dataH.dat")),
              QStringList{QStringLiteral("UPDATE AHIST SET x = 2")});
    EXPECT_TRUE(Schema::namesDatabase(package, 12, QStringLiteral("datah.dat")));
    // The line naming other.dat belongs to version 11, so it does not count for version 12. The
    // text of the next check has no D line at all and so names no database.
    EXPECT_FALSE(Schema::namesDatabase(package, 12, QStringLiteral("other.dat")));
    EXPECT_FALSE(Schema::namesDatabase(QStringLiteral("12|T|[A]|[x]|4||||\n"), 12, QStringLiteral("dataH.dat")));
}

TEST(SchemaCompare, BadSchemaTextIsRefusedNamingItsLine)
{
    struct Case {
        const char* text;
        const char* mention;
    } cases[] = {
        {"0|T|[A]|[x]|4||||\nv1|T|[A]|[y]|4||||\n", "line 2"},
        {"0|T|[A]|[x]|99||||\n", "unknown type code"},
        {"0|T|[A]|[x]|4|\n", "missing fields"},
        {"0|T|[A]|[x]|11|wide|||\n", "not a whole number"},
        {"0|I|[A]|ix| |[x]|\n", "missing fields"},
        {"0|T|[A]|[x]|4||||\n0|C|[A]|[r]|[x]|B|\n", "line 2"},
        {"0|T|[A]|[x]|5||||\n0|T|[A]|[y]|5||||\n", "second counter"},
        {"0|S|\n", "line 1"},
    };
    for (const Case& c : cases) {
        QString error;
        const QString text = QString::fromLatin1(c.text);
        const Schema s = Schema::parse(text, 0, &error);
        QString commandError;
        Schema::parseCommands(text, 0, &commandError);
        // The two readers need not report the same faults, so their messages are joined and the
        // expected words may come from either.
        const QString both = error + ' ' + commandError;
        EXPECT_TRUE(both.contains(QString::fromLatin1(c.mention))) << c.text << " -> " << both.toStdString();
        // If the command reader found nothing wrong, the schema must be empty, even when good
        // lines came before the bad one.
        EXPECT_TRUE(s.isEmpty() || !commandError.isEmpty()) << c.text;
    }
}
