/*
 * Checks how blister photos are named, found, filed and matched to a load. The name tests work on
 * files in a temporary folder, where the names already on disk decide the next free one. The
 * folder tests cover each source of the photo folder in turn: a given database path, a link file,
 * the settings entry and the database already open. The code tests fill a database with two
 * patients who share a load number, then compare scanned texts with the load that is expected.
 */
#include "validation/BlisterPhotos.h"

#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "settings/Settings.h"
#include "support/data/DataFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace qorv;
using namespace qorv::test;

namespace {

// Builds times in the machine's own zone. The expected names count seconds from local midnight on
// 1 January 2014, so the numbers hold in whatever zone the tests run.
QDateTime local(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

// Creates missing parent folders first, because opening a file for writing does not make them. A
// failed ASSERT_TRUE leaves only this function; the calling test goes on.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

} // namespace

TEST(BlisterPhotoNames, IdPaddedToFiveAndWholeSecondsSince2014)
{
    struct Case {
        qint64 id;
        QDateTime at;
        const char* name;
    };
    // 00:01:40 is 60 + 40 = 100 seconds after the start, and one second into 2 January is 86400 +
    // 1 = 86401.
    const Case cases[] = {
        {42, local(2014, 1, 1, 0, 1, 40), "00042_100.jpg"},
        {123456, local(2014, 1, 1, 0, 1, 40), "123456_100.jpg"}, // longer ids whole, not cut to five
        {12345, local(2014, 1, 1, 0, 0, 0), "12345_0.jpg"},
        {7, local(2014, 1, 1, 0, 0, 0, 999), "00007_0.jpg"}, // the fraction is dropped
        {1, local(2014, 1, 2, 0, 0, 1), "00001_86401.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(blisterPhotoName(c.id, c.at), QString::fromLatin1(c.name)) << c.name;
}

TEST(BlisterPhotoNames, ASecondPhotoInTheSameSecondKeepsTheFirst)
{
    TempProgramFolder folder;
    const QString dir = folder.file(QStringLiteral("Blister_Captures"));
    const QDateTime at = local(2014, 1, 1, 0, 1, 40);
    const QString first = newBlisterPhotoPath(dir, 42, at);
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("00042_100.jpg"));
    // The file has to be on disk before the next call, so that its name counts as taken.
    touch(first);
    // Half a second later is still second 100 once the fraction is dropped, so the name clashes
    // and the number moves on to 101.
    const QString second = newBlisterPhotoPath(dir, 42, at.addMSecs(500));
    EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("00042_101.jpg"));
    touch(second);
    // With 100 and 101 both taken, the search has to step twice to reach 102.
    EXPECT_EQ(QFileInfo(newBlisterPhotoPath(dir, 42, at)).fileName(), QStringLiteral("00042_102.jpg"));
    // Another load's photo of that second is no obstacle.
    EXPECT_EQ(QFileInfo(newBlisterPhotoPath(dir, 43, at)).fileName(), QStringLiteral("00043_100.jpg"));
}

TEST(BlisterPhotoNames, PhotosOfALoadOldestFirstAndNoOtherLoads)
{
    TempProgramFolder folder;
    const QString dir = folder.file(QStringLiteral("Blister_Captures"));
    // The numbers differ in length on purpose: sorted as text, 1000 would come before 900, while
    // by time it comes last. The names without a number or with another extension must be left out
    // although they start with 00042_.
    for (const char* n : {"00042_900.jpg", "00042_1000.jpg", "00042_100.jpg", "00043_1.jpg", "12345_1.jpg",
                          "123456_2.jpg", "00042_notes.jpg", "00042_7.png"})
        touch(QDir(dir).filePath(QString::fromLatin1(n)));
    QStringList names;
    for (const QString& p : blisterPhotosOfLoad(dir, 42))
        names << QFileInfo(p).fileName();
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("00042_100.jpg"), QStringLiteral("00042_900.jpg"),
                           QStringLiteral("00042_1000.jpg")}));
    // Five characters alone would take load 123456's photos for load 12345's.
    ASSERT_EQ(blisterPhotosOfLoad(dir, 12345).size(), 1);
    EXPECT_EQ(QFileInfo(blisterPhotosOfLoad(dir, 12345).first()).fileName(), QStringLiteral("12345_1.jpg"));
    // A folder that does not exist gives an empty list, the same as a load without photos.
    EXPECT_TRUE(blisterPhotosOfLoad(folder.file(QStringLiteral("missing")), 42).isEmpty());
}

TEST(BlisterPhotoFolder, BesideTheDatabaseOrInTheProgramFolder)
{
    // Must exist before the calls below: relative database paths are expected to resolve to this
    // folder, although it is never passed in.
    TempProgramFolder folder;
    const QString inProgram = QDir(folder.path()).filePath(QStringLiteral("Blister_Captures"));
    struct Case {
        const char* database;
        QString expected;
    };
    // Both separators are accepted, and the result uses forward slashes, so a share written with
    // backslashes comes back as //servidor/qorv. Only a path that really names the root,
    // /data.dat, gives a folder there.
    const Case cases[] = {
        {".\\data.dat", inProgram},
        {"./data.dat", inProgram},
        {"data.dat", inProgram}, // no folder part: never the root of a drive
        {"", inProgram}, // no database known
        {"/srv/farmacia/datos/data.dat", QStringLiteral("/srv/farmacia/datos/Blister_Captures")},
        {"\\\\servidor\\qorv\\data.dat", QStringLiteral("//servidor/qorv/Blister_Captures")},
        {"/data.dat", QStringLiteral("/Blister_Captures")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(blisterPhotoFolderFor(QString::fromUtf8(c.database)), c.expected) << c.database;
}

TEST(BlisterPhotoFolder, ALinkFileSendsThePhotosBesideTheDatabaseItNames)
{
    TempProgramFolder folder;
    // The comment line and the CRLF endings check that the reader skips the first and keeps no
    // carriage return in the path. The target folder need not exist, since only its name is
    // derived.
    folder.write(QStringLiteral("data.udl"), QByteArrayLiteral("; link\r\nData Source=/mnt/compartido/data.dat\r\n"));
    EXPECT_EQ(blisterPhotoFolder(), QStringLiteral("/mnt/compartido/Blister_Captures"));
}

TEST(BlisterPhotoFolder, WithoutLinkFileTheDatabaseOfBDfile)
{
    TempProgramFolder folder;
    // No data.udl is written here, so the settings entry decides. ASSERT stops the test if the
    // entry could not be stored, as the comparison would then mean nothing.
    ASSERT_TRUE(inikeys::DatabaseFile.write(QStringLiteral("/srv/qorv/data.dat")));
    EXPECT_EQ(blisterPhotoFolder(), QStringLiteral("/srv/qorv/Blister_Captures"));
}

// --- codes ---------------------------------------------------------------------------------------

class BlisterPhotoCodes : public DataModuleTest {
protected:
    void SetUp() override
    {
        // Has to run first: the rows below go into the database that the base fixture prepares.
        DataModuleTest::SetUp();
        insert(QStringLiteral("Paciente"),
               {{QStringLiteral("idPaciente"), 12},
                {QStringLiteral("Nombre"), QStringLiteral("ANA")},
                {QStringLiteral("IDWEBPaci"), QStringLiteral("77777")}});
        // Has no IDWEBPaci, so 77777 can lead only to patient 12.
        insert(QStringLiteral("Paciente"),
               {{QStringLiteral("idPaciente"), 13}, {QStringLiteral("Nombre"), QStringLiteral("LUIS")}});
        // Number 345 is given to a load of each patient, so a load is identified by patient and
        // number together, not by the number alone.
        load345 = addLoad(12, {{QStringLiteral("refRecarga"), 345}});
        load346 = addLoad(12, {{QStringLiteral("refRecarga"), 346}});
        otherPatient345 = addLoad(13, {{QStringLiteral("refRecarga"), 345}});
    }

    // The one lookup object serves twice: by reference to find loads, and by pointer as the finder
    // that turns a cloud identifier into a patient. recarga is the row id of the expected load,
    // not its refRecarga.
    PhotoCodeCheck check(const QString& code, int paciente, qint64 recarga)
    {
        DatabasePhotoLookup lookup(dm->mainDb());
        return checkBlisterPhotoCode(code, paciente, recarga, lookup, &lookup);
    }

    // Row ids returned by addLoad, set again for each test. The digits in the names are the
    // refRecarga values.
    qint64 load345 = 0, load346 = 0, otherPatient345 = 0;
};

TEST_F(BlisterPhotoCodes, Ean8NamesPatientAndLoadNumber)
{
    // 00123457 splits into 0012, 345 and check digit 7: the weighted sum 3 + 2 + 9 + 4 + 15 is 33,
    // and 7 brings it to 40. No finder is needed, as the patient number is in the code itself.
    const BlisterPhotoCode parts = splitBlisterPhotoCode(QStringLiteral("00123457"), nullptr);
    EXPECT_EQ(parts.paciente.toInt(), 12);
    EXPECT_EQ(parts.refRecarga.toInt(), 345);

    const PhotoCodeCheck expected = check(QStringLiteral("00123457"), 12, load345);
    EXPECT_TRUE(expected.expected);
    // ASSERT rather than EXPECT, because found is dereferenced on the next line.
    ASSERT_TRUE(expected.found);
    EXPECT_EQ(expected.found->idRecarga, load345);

    // The same code while another load of the patient is expected.
    const PhotoCodeCheck other = check(QStringLiteral("00123457"), 12, load346);
    // A mismatch still fills found, so the caller can tell which load the photo really belongs to.
    EXPECT_FALSE(other.expected);
    ASSERT_TRUE(other.found);
    EXPECT_EQ(other.found->idRecarga, load345);
}

TEST_F(BlisterPhotoCodes, CodesThatNameNoExpectedLoad)
{
    struct Case {
        const char* why;
        QString code;
        int paciente;
        qint64 recarga;
    };
    // The long lot makes this 60 characters, more than the 52 of the kind 1 text in the next test,
    // so it cannot be turned down merely for being short.
    const QString gs1 = QStringLiteral("0108470001234567") + QStringLiteral("17261231") + QStringLiteral("10LOTE")
        + QString(30, u'1');
    // In the first case only the last digit is off: 0012345 calls for 7, not 8. The bare 345 does
    // match an existing load number, but without a patient it must not be accepted.
    const Case cases[] = {
        {"wrong check digit", QStringLiteral("00123458"), 12, load345},
        {"13-digit EAN", QStringLiteral("8470001234563"), 12, load345},
        {"GS1 pack code", gs1, 12, load345},
        {"another patient's load of that number", QStringLiteral("00133453"), 12, load345},
        {"no such load", QStringLiteral("00129993"), 12, load345},
        {"the load number alone", QStringLiteral("345"), 12, load345},
        {"empty", QString(), 12, load345},
        {"text", QStringLiteral("ABC"), 12, load345},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(check(c.code, c.paciente, c.recarga).expected) << c.why;
}

TEST_F(BlisterPhotoCodes, BlisterCodeTextsOfEachKind)
{
    // Kind 1: patient in characters 2-6, load in 7-11.
    const QString kind1 = QStringLiteral("1") + QStringLiteral("00012") + QStringLiteral("00345")
        + QStringLiteral("261216") + QStringLiteral("1000").repeated(7) + QStringLiteral("1")
        + QStringLiteral("060080");
    EXPECT_TRUE(check(kind1, 12, load345).expected);
    EXPECT_FALSE(check(kind1, 12, load346).expected);
    // Kind 3: the patient by cloud identifier in characters 2-6.
    QString kind3 = kind1;
    kind3[0] = u'3';
    // Five characters replace five, so the load number stays in characters 7-11.
    kind3.replace(1, 5, QStringLiteral("77777"));
    const BlisterPhotoCode parts = splitBlisterPhotoCode(kind3, nullptr);
    EXPECT_TRUE(parts.paciente.isEmpty()); // no finder: no patient
    EXPECT_TRUE(check(kind3, 12, load345).expected);
    // Kind 0 names no patient.
    QString kind0 = kind1;
    // Patient and load digits are still those of kind 1, so the leading character alone causes the
    // refusal.
    kind0[0] = u'0';
    EXPECT_FALSE(check(kind0, 12, load345).expected);
}

// Gives the test an open data module without the patients and loads of BlisterPhotoCodes.
class BlisterPhotoFolderOpen : public DataModuleTest {};

TEST_F(BlisterPhotoFolderOpen, TheDatabaseTheDataModuleOpenedWinsOverBDfile)
{
    // Written after the opening: the running program keeps its photos beside
    // the database it works on.
    ASSERT_TRUE(inikeys::DatabaseFile.write(QStringLiteral("/srv/otra/data.dat")));
    // Both sides are cleaned, so that a different spelling of the same path does not fail the
    // comparison.
    EXPECT_EQ(QDir::cleanPath(blisterPhotoFolder()),
              QDir::cleanPath(QFileInfo(databasePath(DatabaseKind::Main)).absolutePath()
                              + QStringLiteral("/Blister_Captures")));
    // Also ties the result to the fixture's own folder, so the check does not rest on databasePath
    // alone.
    EXPECT_EQ(QDir::cleanPath(QFileInfo(blisterPhotoFolder()).absolutePath()),
              QDir::cleanPath(QFileInfo(folder.path()).absoluteFilePath()));
}
