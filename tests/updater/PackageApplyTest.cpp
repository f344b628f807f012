// Applying the packages of the update folder: the dispatch by module, the
// installers, the hand-over files and where each version is recorded.
#include "UpdaterTestSupport.h"

#include "base/Cp1252.h"
#include "base/IniFile.h"
#include "support/TempProgramFolder.h"
#include "support/data/DataFixture.h"
#include "updater/PackageApply.h"
#include "updater/UpdateServer.h"
#include "updater/UpdaterData.h"
#include "updater/UpdaterState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace qorv;
using namespace qorv::upd;
using namespace qorv::test;

namespace {

// An installer that records its arguments in ran.txt beside it and ends
// with the given exit code.
QByteArray installerScript(int exitCode, const char* tag = "setup")
{
    // Appending lets several runs add up in one file, and $@ records the arguments. The file lands
    // beside the script that runs, so a copy started in the program folder writes there.
    return QByteArray("#!/bin/sh\necho \"") + tag + " $@\" >> \"$(dirname \"$0\")/ran.txt\"\nexit "
        + QByteArray::number(exitCode) + "\n";
}

// Sets up an update folder and runs whole passes over it. put() drops a package in, apply() runs
// the pass, and version() and waiting() show the two traces of its outcome: the version recorded
// in an INI file and whether the package was consumed.
class PackageApplyTest : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        updaterRunState() = UpdaterRunState();
        QDir().mkpath(folder.file("UPDATE"));
    }
    void put(const QString& name, const QByteArray& bytes) { folder.write("UPDATE/" + name, bytes); }
    QString version(const QString& ini, const QString& key) const
    {
        return IniFile(folder.file(ini)).readString("VERSION", key);
    }
    // Sorted by name, so a test can compare the whole list at once.
    QStringList waiting() const { return QDir(folder.file("UPDATE")).entryList(QDir::Files, QDir::Name); }
    // Without a TDMU the pass has no database, which is enough for packages that are only copied
    // or run.
    bool apply(TDMU* dmu = nullptr) { return ApplyUpdatePackages(hostIniPath(), dmu); }
};

TEST_F(PackageApplyTest, DispatchByModule)
{
    // The version is not listed because it is taken from the package name. A null key or handOver
    // leaves out that check.
    struct Case {
        const char* package;
        QByteArray bytes;
        const char* key; // recorded in the host INI file, or null
        const char* handOver; // the file left beside the updater, or null
        bool consumed;
    };
    const Case cases[] = {
        {"MAQ_35.upd", "tarball 35", "MAQ", "Qorv_Version_35.tar.gz", true},
        {"UPDATE_7.upd", "new updater", "UPDATE", "UPDATE.UPD", true},
        {"MPIC_4.upd", "pic", "MPIC", nullptr, true},
        {"MPC_2.UPD", "pc", "MPC", nullptr, true},
        {"MLINUX_6.upd", "linux", "MLINUX", nullptr, true},
        {"Qorv_9.upd", installerScript(0), "Qorv", nullptr, true},
        {"OTROS_3.upd", installerScript(0), "OTROS", nullptr, true},
        {"QorvMAQ_5.upd", installerScript(0), "QorvMAQ", nullptr, true},
        {"XYZ_1.upd", "unknown", nullptr, nullptr, false},
    };
    // An older hand-over file shows that the updater's package replaces what is already there.
    folder.write("UPDATE.UPD", "old updater");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.package);
        // Clears the folder so that each pass sees only its own package.
        QDir(folder.file("UPDATE")).removeRecursively();
        QDir().mkpath(folder.file("UPDATE"));
        put(QString::fromLatin1(c.package), c.bytes);
        // True is expected for XYZ_1.upd as well, although it is neither recorded nor consumed.
        // The result therefore does not say that a package was applied.
        EXPECT_TRUE(apply());
        EXPECT_EQ(waiting().isEmpty(), c.consumed);
        if (c.key) {
            // "MAQ_35.upd" gives "35.upd" after the underscore and "35" before the point.
            const QString v = QString::fromLatin1(c.package).section('_', 1).section('.', 0, 0);
            EXPECT_EQ(version("Qorv.ini", QString::fromLatin1(c.key)), v);
        }
        if (c.handOver)
            EXPECT_EQ(folder.read(QString::fromLatin1(c.handOver)), c.bytes);
    }
    EXPECT_EQ(version("Qorv.ini", "XYZ"), QString());
    // Three lines for the three installer packages, each run once and silently; the other modules
    // start nothing.
    EXPECT_EQ(folder.read("ran.txt"), QByteArray("setup /VERYSILENT\nsetup /VERYSILENT\nsetup /VERYSILENT\n"));
    EXPECT_FALSE(QFile::exists(folder.file("Setup"))) << "the installer copy is removed after its run";

    // A second machine package keeps the first hand-over file.
    put("MAQ_36.upd", "tarball 36");
    EXPECT_TRUE(apply());
    EXPECT_TRUE(QFile::exists(folder.file("Qorv_Version_35.tar.gz")));
    EXPECT_EQ(folder.read("Qorv_Version_36.tar.gz"), QByteArray("tarball 36"));
}

TEST_F(PackageApplyTest, NothingToApply)
{
    EXPECT_FALSE(apply()) << "empty update folder";
    // A file whose name is not that of a package counts as nothing to do, unlike a package of an
    // unknown module.
    put("notes.txt", "text");
    EXPECT_FALSE(apply()) << "no package";
    QDir(folder.file("UPDATE")).removeRecursively();
    EXPECT_FALSE(apply()) << "no update folder";
}

TEST_F(PackageApplyTest, AFailingInstallerRecordsNothing)
{
    // An earlier version is stored first, so the test can tell that a failure keeps it and does
    // not merely leave the key unset.
    IniFile(folder.file("Qorv.ini")).writeString("VERSION", "Qorv", "8");
    put("Qorv_9.upd", installerScript(1));
    EXPECT_FALSE(apply());
    EXPECT_EQ(version("Qorv.ini", "Qorv"), QStringLiteral("8"));
    EXPECT_EQ(waiting(), QStringList{"Qorv_9.upd"}) << "kept for another try";
    EXPECT_EQ(folder.read("ran.txt"), QByteArray("setup /VERYSILENT\n"));
    EXPECT_FALSE(QFile::exists(folder.file("Setup")));

    // An installer that does not end in time is stopped and counts as failed.
    QFile::remove(folder.file("ran.txt"));
    // exec: the stopped installer leaves no child behind holding the test's output open.
    put("Qorv_9.upd", "#!/bin/sh\nexec sleep 30\n");
    // This installer's limit is short enough for the script's 30-second sleep to outlast it. It is
    // passed by pointer and so has to live until the call returns.
    SetupInstaller quick(300);
    EXPECT_FALSE(ApplyUpdatePackages(hostIniPath(), nullptr, {}, &quick));
    EXPECT_EQ(version("Qorv.ini", "Qorv"), QStringLiteral("8"));
}

TEST_F(PackageApplyTest, AFailedCopyRecordsNothing)
{
    // A folder where the hand-over file should go cannot be replaced by a file.
    QDir().mkpath(folder.file("Qorv_Version_35.tar.gz/inside"));
    put("MAQ_35.upd", "tarball");
    // The package stays in the folder and MAQ stays unrecorded, so a later pass can try the copy
    // again.
    EXPECT_FALSE(apply());
    EXPECT_EQ(version("Qorv.ini", "MAQ"), QString());
    EXPECT_EQ(waiting(), QStringList{"MAQ_35.upd"});
}

// Adds a main and a history database to the program folder for packages that need an open TDMU.
class DatabasePackageTest : public PackageApplyTest {
protected:
    void SetUp() override
    {
        // The base goes first because it resets the run state and creates the folder the packages
        // are put in.
        PackageApplyTest::SetUp();
        createDatabaseFile(folder.file("data.dat"), DatabaseKind::Main);
        createDatabaseFile(folder.file("dataH.dat"), DatabaseKind::History);
        IniFile(folder.file("Qorv.ini")).writeString("VERSION", "LOG", "0");
    }
    QByteArray schemaPackage(const QString& extra = QString()) const
    {
        // The package is the program's own main schema marked as version 12. The extra lines come
        // after it, so a test can add a change or a failing statement to a schema that is
        // otherwise complete.
        return toCp1252(asVersion(Schema::builtInText(DatabaseKind::Main), 12) + extra);
    }
};

TEST_F(DatabasePackageTest, SchemaAndCatalogueRecordedInTheInstalledVersionsIni)
{
    // With country 1 the catalogue's key is MED1, matching the package name; BD carries no
    // country.
    updaterRunState().country = "1";
    // The added line describes a further column, Nuevo, whose presence at the end shows that the
    // schema was applied to the database.
    put("BD_12.UPD", schemaPackage("12|T|[MEDICAMENTO]|[Nuevo]|11|30|||\n"));
    put("MED1_7.UPD", toCp1252("M;1;ASPIRINA;500 MG;1;1;G\r\nM;2;IBUPROFENO;600 MG;2;1;G\r\n"));
    TDMU dmu;
    ASSERT_TRUE(dmu.open());
    EXPECT_TRUE(apply(&dmu));
    EXPECT_TRUE(waiting().isEmpty());
    EXPECT_EQ(version("Qorv.ini", "BD"), QStringLiteral("12"));
    EXPECT_EQ(version("Qorv.ini", "MED1"), QStringLiteral("7"));
    EXPECT_EQ(tableRows(folder.file("data.dat"), "MEDICAMENTO").size(), 2);
    withDatabase(folder.file("data.dat"),
                 [](QSqlDatabase& db) { EXPECT_TRUE(db.record("MEDICAMENTO").contains("Nuevo")); });
}

TEST_F(DatabasePackageTest, DatabaseInAnotherFolderKeepsItsVersionsBesideIt)
{
    QDir().mkpath(folder.file("db"));
    // The files are moved before a TDMU opens them, and BDfile then tells the program where the
    // database went.
    QFile::rename(folder.file("data.dat"), folder.file("db/data.dat"));
    QFile::rename(folder.file("dataH.dat"), folder.file("db/dataH.dat"));
    IniFile(folder.file("Qorv.ini")).writeString("VERSION", "BDfile", "db/data.dat");
    // The path beside the database is named even though no file is there yet. Versions go to it
    // only once it exists, so until then the host INI file is used.
    EXPECT_EQ(LocalVersionIni(), folder.file("db/Qorv.ini"));
    EXPECT_EQ(installedVersionsIni(hostIniPath()), hostIniPath()) << "falls back while the file does not exist";
    // An empty VERSION section is enough to move the recording here; the host file must then stay
    // without BD.
    folder.write("db/Qorv.ini", "[VERSION]\r\n");
    put("BD_12.upd", schemaPackage());
    TDMU dmu;
    ASSERT_TRUE(dmu.open());
    EXPECT_TRUE(apply(&dmu));
    EXPECT_EQ(version("db/Qorv.ini", "BD"), QStringLiteral("12"));
    EXPECT_EQ(version("Qorv.ini", "BD"), QString());
}

TEST_F(DatabasePackageTest, AFailingSchemaStatementLeavesEverythingAsItWas)
{
    // The contents are taken before the run, so the comparison covers the whole database and not
    // just the table the packages name.
    const QString before = databaseContents(folder.file("data.dat"));
    // The extra statement names a table that does not exist and comes after the whole schema text,
    // so it fails at the end of the package.
    put("BD_12.upd", schemaPackage("12|S|UPDATE NO_SUCH_TABLE SET x = 1|\n"));
    put("MED_7.upd", toCp1252("M;1;ASPIRINA;500 MG;1;1;G\r\n"));
    TDMU dmu;
    ASSERT_TRUE(dmu.open());
    // The medicine package is sound by itself, yet it is neither imported nor recorded once the
    // schema has failed.
    EXPECT_FALSE(apply(&dmu));
    EXPECT_EQ(databaseContents(folder.file("data.dat")), before);
    EXPECT_EQ(version("Qorv.ini", "BD"), QString());
    EXPECT_EQ(version("Qorv.ini", "MED"), QString());
    EXPECT_EQ(waiting(), (QStringList{"BD_12.upd", "MED_7.upd"})) << "the catalogue waits for its schema";
}

} // namespace
