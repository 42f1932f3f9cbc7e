// The recursive file finder on a built machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <vcl/Classes.h>
#include <winsim/builder.h>

#include "Dir.h"

namespace {

std::vector<std::string> Found(const std::string& searchPath, BYTE attributeMask = 0x27)
{
    TStringList list;
    Dir(searchPath, attributeMask).CopyToStringList(&list);
    std::vector<std::string> paths;
    for (int i = 0; i < list.Count(); ++i)
        paths.push_back(list.Strings(i));
    return paths;
}

void SetAttributes(winsim::MachineBuilder& builder, std::string path, DWORD attributes)
{
    builder.then([=](winsim::Machine& machine) { machine.files().set_attributes(path, attributes); });
}

TEST(Dir, ListsAFoldersOwnFilesBeforeThoseOfItsSubfoldersDepthFirst)
{
    auto machine = winsim::MachineBuilder("xp32")
                       .file("C:\\Pkg\\a.msi", "a")
                       .file("C:\\Pkg\\x\\b.msi", "b")
                       .file("C:\\Pkg\\x\\deep\\c.msi", "c")
                       .file("C:\\Pkg\\y\\d.msi", "d")
                       .file("C:\\Pkg\\z.msi", "z")
                       .file("C:\\Pkg\\readme.txt", "not a package")
                       .make_current();

    const std::vector<std::string> paths = Found("C:\\Pkg\\*.msi");

    ASSERT_EQ(paths.size(), 5u);
    // Within one folder the order is the folder listing's; across folders it is fixed.
    EXPECT_EQ(paths[2], "C:\\Pkg\\x\\b.msi");
    EXPECT_EQ(paths[3], "C:\\Pkg\\x\\deep\\c.msi");
    EXPECT_EQ(paths[4], "C:\\Pkg\\y\\d.msi");
    EXPECT_NE(std::find(paths.begin(), paths.begin() + 2, "C:\\Pkg\\a.msi"), paths.begin() + 2);
    EXPECT_NE(std::find(paths.begin(), paths.begin() + 2, "C:\\Pkg\\z.msi"), paths.begin() + 2);
}

TEST(Dir, SearchesHiddenFoldersButNoFolderWhoseNameStartsWithADot)
{
    winsim::MachineBuilder builder("xp32");
    builder.file("C:\\Pkg\\hidden\\h.inf", "h").file("C:\\Pkg\\.svn\\s.inf", "s").file("C:\\Pkg\\.dot.inf", "d");
    SetAttributes(builder, "C:\\Pkg\\hidden", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    auto machine = builder.make_current();

    EXPECT_EQ(Found("C:\\Pkg\\*.inf"), std::vector<std::string>{"C:\\Pkg\\hidden\\h.inf"});
}

TEST(Dir, ListsOnlyFilesThatCarryABitOfTheAttributeMask)
{
    winsim::MachineBuilder builder("xp32");
    builder.file("C:\\Inf\\archive.inf", "a")
        .file("C:\\Inf\\hidden.inf", "h", FILE_ATTRIBUTE_HIDDEN)
        .file("C:\\Inf\\system.inf", "s", FILE_ATTRIBUTE_SYSTEM)
        .file("C:\\Inf\\plain.inf", "p", FILE_ATTRIBUTE_NORMAL)
        .folder("C:\\Inf\\folder.inf");
    auto machine = builder.make_current();

    std::vector<std::string> all = Found("C:\\Inf\\*.inf");
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"C:\\Inf\\archive.inf", "C:\\Inf\\hidden.inf", "C:\\Inf\\system.inf"}));

    EXPECT_EQ(Found("C:\\Inf\\*.inf", FILE_ATTRIBUTE_HIDDEN), std::vector<std::string>{"C:\\Inf\\hidden.inf"});
}

TEST(Dir, AMissingFolderGivesNoResults)
{
    auto machine = winsim::MachineBuilder("xp32").make_current();

    EXPECT_TRUE(Found("C:\\WINDOWS\\Inf\\Other\\*.inf").empty());
}

TEST(Dir, AppendsToWhatTheListHolds)
{
    auto machine = winsim::MachineBuilder("xp32").file("C:\\Pkg\\a.msi", "a").make_current();
    TStringList list;
    list.Add("first");

    Dir("C:\\Pkg\\*.msi", 0x27).CopyToStringList(&list);

    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Strings(0), "first");
    EXPECT_EQ(list.Strings(1), "C:\\Pkg\\a.msi");
}

}  // namespace
