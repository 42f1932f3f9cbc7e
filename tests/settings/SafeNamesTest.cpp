#include <gtest/gtest.h>

#include "SafeNames.h"
#include "../support/case_name.h"

namespace {

struct NameCase {
    const char* text;
    bool plainFileName;
    bool insideFolder;
    bool fileInsideFolder;
    bool relativeFolder;
};

class SafeNamesTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeNamesTest, Checks)
{
    const NameCase& c = GetParam();
    EXPECT_EQ(IsPlainFileName(c.text), c.plainFileName);
    EXPECT_EQ(IsPathInsideFolder(c.text), c.insideFolder);
    EXPECT_EQ(IsFileInsideFolder(c.text), c.fileInsideFolder);
    EXPECT_EQ(IsRelativeFolder(c.text), c.relativeFolder);
}

INSTANTIATE_TEST_SUITE_P(Cases, SafeNamesTest,
                         ::testing::Values(NameCase{"ntrbda2.inf", true, true, true, true},
                                           NameCase{"a..b.inf", true, true, true, true},
                                           NameCase{"Driver\\XP", false, true, true, true},
                                           NameCase{"x64\\a.inf", false, true, true, true},
                                           NameCase{"Driver/XP/", false, true, false, true},
                                           NameCase{"", false, true, false, true},
                                           NameCase{"  ", false, true, false, true},
                                           NameCase{"..", false, false, false, true},
                                           NameCase{"...", false, false, false, true},
                                           NameCase{".", false, true, false, true},
                                           NameCase{"x64\\..", false, false, false, true},
                                           NameCase{"..\\Drivers", false, false, false, true},
                                           NameCase{"..\\a.inf", false, false, false, true},
                                           NameCase{"Driver\\..\\..\\x", false, false, false, true},
                                           NameCase{"Driver\\.. \\x", false, false, false, true},
                                           NameCase{"\\Windows", false, false, false, false},
                                           NameCase{"\\\\server\\share", false, false, false, false},
                                           NameCase{"/x", false, false, false, false},
                                           NameCase{"C:x.inf", false, false, false, false},
                                           NameCase{"C:\\x.inf", false, false, false, false}),
    [](const auto& info) { return std::to_string(info.index) + "_" + case_name(info.param.text); });

}  // namespace
