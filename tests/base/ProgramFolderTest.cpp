#include "base/ProgramFolder.h"

#include "support/TempProgramFolder.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace qorv;
using qorv::test::ProgramFolderTest;

TEST_F(ProgramFolderTest, FollowsQorvHome)
{
    EXPECT_EQ(programFolder(), folder.path());
    EXPECT_EQ(programFile("data.dat"), folder.file("data.dat"));
}

TEST_F(ProgramFolderTest, FindsFilesWithoutRegardToCase)
{
    folder.write("Qorv.INI", "[VERSION]\n");
    EXPECT_EQ(programFile("qorv.ini"), folder.file("Qorv.INI"));
    EXPECT_EQ(programFile("QORV.ini"), folder.file("Qorv.INI"));
}

// A name missing in its exact case is looked for in a listing of the folder
// kept while the folder is unchanged: a file added, renamed or removed
// afterwards must still be seen at once, also when the listing was old
// enough to be trusted.
TEST_F(ProgramFolderTest, FindsFilesAddedRenamedOrRemovedAfterALookup)
{
    const auto ageFolder = [&] {
        const timespec times[2] = {{::time(nullptr) - 10, 0}, {::time(nullptr) - 10, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folder.path()).constData(), times, 0), 0);
    };
    ageFolder();
    EXPECT_EQ(programFile("qorv.ini"), folder.file("qorv.ini"));
    EXPECT_EQ(programFile("qorv.ini"), folder.file("qorv.ini")); // from the kept listing
    folder.write("Qorv.INI", "[VERSION]\n");
    EXPECT_EQ(programFile("qorv.ini"), folder.file("Qorv.INI"));
    ageFolder();
    EXPECT_EQ(programFile("qorv.ini"), folder.file("Qorv.INI"));
    ASSERT_TRUE(QFile::rename(folder.file("Qorv.INI"), folder.file("QORV.Ini")));
    EXPECT_EQ(programFile("qorv.ini"), folder.file("QORV.Ini"));
    ASSERT_TRUE(QFile::remove(folder.file("QORV.Ini")));
    EXPECT_EQ(programFile("qorv.ini"), folder.file("qorv.ini"));
}

// A name found in its exact case is answered from what was found while the
// folder is unchanged: the file removed, or replaced by one in another
// case, is seen at once all the same.
TEST_F(ProgramFolderTest, AFileFoundInItsExactCaseIsLookedForAgainOnceTheFolderChanges)
{
    const auto ageFolder = [&] {
        const timespec times[2] = {{::time(nullptr) - 10, 0}, {::time(nullptr) - 10, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folder.path()).constData(), times, 0), 0);
    };
    folder.write("Qorv.ini", "[VERSION]\n");
    ageFolder();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(programFile("Qorv.ini"), folder.file("Qorv.ini"));
    ASSERT_TRUE(QFile::rename(folder.file("Qorv.ini"), folder.file("QORV.INI")));
    EXPECT_EQ(programFile("Qorv.ini"), folder.file("QORV.INI"));
    ageFolder();
    EXPECT_EQ(programFile("Qorv.ini"), folder.file("QORV.INI"));
    ASSERT_TRUE(QFile::remove(folder.file("QORV.INI")));
    EXPECT_EQ(programFile("Qorv.ini"), folder.file("Qorv.ini"));
    EXPECT_FALSE(QFile::exists(programFile("Qorv.ini")));
}

TEST_F(ProgramFolderTest, ExecutableSiblingUsesBaseName)
{
    setExecutableNameOverride("Qorv_Dosarion.exe");
    EXPECT_EQ(executableBaseName(), "Qorv_Dosarion");
    EXPECT_EQ(executableSibling(".log"), folder.file("Qorv_Dosarion.log"));
    setExecutableNameOverride("Qorv");
    EXPECT_EQ(executableSibling(".Mlog"), folder.file("Qorv.Mlog"));
    setExecutableNameOverride(QString());
}
