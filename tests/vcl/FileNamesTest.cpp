#include <gtest/gtest.h>

#include "vcl.h"

namespace {

struct NameCase {
    const char* name;
    const char* path;
    const char* file;
    const char* ext;
    const char* drive;
};

TEST(FileNames, SplitAtTheLastDelimiter)
{
    const NameCase cases[] = {
        {"C:\\Program Files\\Tavikon\\qInst_Tools.exe", "C:\\Program Files\\Tavikon\\", "qInst_Tools.exe", ".exe", "C:"},
        {"C:\\Drv\\", "C:\\Drv\\", "", "", "C:"},
        {"C:file.ini", "C:", "file.ini", ".ini", "C:"},
        {"drvInstall.ini", "", "drvInstall.ini", ".ini", ""},
        {"archive.tar.gz", "", "archive.tar.gz", ".gz", ""},
        {"C:\\my.dir\\noext", "C:\\my.dir\\", "noext", "", "C:"},  // a dot in a folder is no extension
        {"C:\\dir\\.hidden", "C:\\dir\\", ".hidden", ".hidden", "C:"},
        {"\\\\server\\share\\a\\b.inf", "\\\\server\\share\\a\\", "b.inf", ".inf", "\\\\server\\share"},
        {"", "", "", "", ""},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExtractFilePath(c.name), c.path);
        EXPECT_EQ(ExtractFileName(c.name), c.file);
        EXPECT_EQ(ExtractFileExt(c.name), c.ext);
        EXPECT_EQ(ExtractFileDrive(c.name), c.drive);
    }
}

TEST(FileNames, ChangeFileExtReplacesOrAppends)
{
    EXPECT_EQ(ChangeFileExt("C:\\a\\drvInstall.ini", ".DEU"), "C:\\a\\drvInstall.DEU");
    EXPECT_EQ(ChangeFileExt("C:\\a.b\\file", ".txt"), "C:\\a.b\\file.txt");
    EXPECT_EQ(ChangeFileExt("x.tar.gz", ""), "x.tar");
    EXPECT_EQ(ChangeFileExt("", ".ini"), ".ini");
}

TEST(FileNames, TrailingPathDelimiter)
{
    EXPECT_EQ(IncludeTrailingPathDelimiter("C:\\Drv"), "C:\\Drv\\");
    EXPECT_EQ(IncludeTrailingPathDelimiter("C:\\Drv\\"), "C:\\Drv\\");
    EXPECT_EQ(IncludeTrailingPathDelimiter(""), "\\");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("C:\\Drv\\"), "C:\\Drv");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("C:\\Drv"), "C:\\Drv");
}

TEST(FileNames, ExtractRelativePath)
{
    struct Case {
        const char* base;
        const char* dest;
        const char* expected;
    } const cases[] = {
        {"C:\\Tool\\", "C:\\Tool\\Drv\\XP\\a.inf", "Drv\\XP\\a.inf"},
        {"C:\\Tool\\qInst_Tools.exe", "C:\\Tool\\Drv\\a.inf", "Drv\\a.inf"},  // base is a file name
        {"C:\\Tool\\Sub\\", "C:\\Tool\\Drv\\a.inf", "..\\Drv\\a.inf"},
        {"C:\\A\\B\\C\\", "C:\\A\\x.txt", "..\\..\\x.txt"},
        {"c:\\TOOL\\", "C:\\tool\\a.inf", "a.inf"},  // names compare without case
        {"C:\\Tool\\", "D:\\Tool\\a.inf", "D:\\Tool\\a.inf"},  // another drive: unchanged
        {"C:\\Tool\\", "C:\\Tool\\", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " -> " + c.dest);
        EXPECT_EQ(ExtractRelativePath(c.base, c.dest), c.expected);
    }
}

}  // namespace
