#include "MachineFixture.h"

#include "vcl.h"

namespace {

class FileChecks : public MachineTest {
protected:
    void SetUp() override
    {
        Use(winsim::MachineBuilder("xp32").file("C:\\Tool\\Drv\\a.inf", "x").folder("C:\\Empty"));
    }
};

TEST_F(FileChecks, TellFilesFromFoldersInAnyCase)
{
    struct Case {
        const char* path;
        bool file;
        bool folder;
    } const cases[] = {
        {"C:\\Tool\\Drv\\a.inf", true, false},
        {"c:\\TOOL\\drv\\A.INF", true, false},
        {"C:\\Tool\\Drv", false, true},
        {"C:\\tool\\drv\\", false, true},
        {"C:\\Empty", false, true},
        {"C:\\Tool\\Drv\\b.inf", false, false},
        {"C:\\Missing\\a.inf", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileExists(c.path), c.file);
        EXPECT_EQ(DirectoryExists(c.path), c.folder);
    }
}

TEST_F(FileChecks, ForceDirectoriesMakesEveryMissingLevel)
{
    EXPECT_TRUE(ForceDirectories("C:\\Tool\\New\\Deeper\\Deepest\\"));
    EXPECT_TRUE(DirectoryExists("C:\\Tool\\New\\Deeper\\Deepest"));
    EXPECT_TRUE(ForceDirectories("C:\\Tool\\New"));  // already there
    EXPECT_TRUE(ForceDirectories("C:\\"));
}

TEST_F(FileChecks, ForceDirectoriesFailsBelowAFileAndRaisesOnAnEmptyPath)
{
    EXPECT_FALSE(ForceDirectories("C:\\Tool\\Drv\\a.inf\\Sub"));
    EXPECT_FALSE(DirectoryExists("C:\\Tool\\Drv\\a.inf\\Sub"));
    EXPECT_THROW(ForceDirectories(""), Exception);
}

TEST_F(FileChecks, CreateDirNeedsItsParent)
{
    EXPECT_FALSE(CreateDir("C:\\NoParent\\Child"));
    EXPECT_TRUE(CreateDir("C:\\NoParent"));
    EXPECT_FALSE(CreateDir("C:\\NoParent"));  // exists
}

}  // namespace
