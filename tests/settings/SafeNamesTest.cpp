#include <gtest/gtest.h>

#include "SafeNames.h"

namespace {

struct NameCase {
    const char* text;
    bool plainFileName;
    bool insideFolder;
};

class SafeNamesTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeNamesTest, Checks)
{
    const NameCase& c = GetParam();
    EXPECT_EQ(IsPlainFileName(c.text), c.plainFileName);
    EXPECT_EQ(IsPathInsideFolder(c.text), c.insideFolder);
}

INSTANTIATE_TEST_SUITE_P(Cases, SafeNamesTest,
                         ::testing::Values(NameCase{"ntrbda2.inf", true, true},
                                           NameCase{"a..b.inf", true, true},
                                           NameCase{"Driver\\XP", false, true},
                                           NameCase{"Driver/XP/", false, true},
                                           NameCase{"", false, true},
                                           NameCase{"  ", false, true},
                                           NameCase{"..", false, false},
                                           NameCase{"...", false, false},
                                           NameCase{".", false, true},
                                           NameCase{"Driver\\..\\..\\x", false, false},
                                           NameCase{"Driver\\.. \\x", false, false},
                                           NameCase{"\\Windows", false, false},
                                           NameCase{"/x", false, false},
                                           NameCase{"C:x.inf", false, false},
                                           NameCase{"C:\\x.inf", false, false}));

}  // namespace
