#include "base/ProgramFolder.h"

#include "support/TempProgramFolder.h"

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

TEST_F(ProgramFolderTest, ExecutableSiblingUsesBaseName)
{
    setExecutableNameOverride("Qorv_Dosarion.exe");
    EXPECT_EQ(executableBaseName(), "Qorv_Dosarion");
    EXPECT_EQ(executableSibling(".log"), folder.file("Qorv_Dosarion.log"));
    setExecutableNameOverride("Qorv");
    EXPECT_EQ(executableSibling(".Mlog"), folder.file("Qorv.Mlog"));
    setExecutableNameOverride(QString());
}
