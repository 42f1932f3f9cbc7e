#include <gtest/gtest.h>

#include <string>

#include "HardwareId.h"
#include "../support/case_name.h"

namespace {

struct SplitCase {
    const char* text;
    const char* vid;
    const char* pid;
    const char* subsys;
    const char* mi;
};

class SplitHardwareIdTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitHardwareIdTest, CutsTheTaggedParts)
{
    const SplitCase& c = GetParam();
    // Parts whose tag is absent keep what the caller passed.
    std::string vid = "keep", pid = "keep", subsys = "keep", mi = "keep";
    SplitHardwareId(c.text, vid, pid, subsys, mi);
    EXPECT_EQ(vid, c.vid);
    EXPECT_EQ(pid, c.pid);
    EXPECT_EQ(subsys, c.subsys);
    EXPECT_EQ(mi, c.mi);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitHardwareIdTest,
    ::testing::Values(SplitCase{"usb\\vid_1234&pid_5a6b&mi_01", "VID_1234", "PID_5A6B", "keep", "MI_01"},
                      SplitCase{"PCI\\VEN_1E3C&DEV_4681&SUBSYS_46811E3C&REV_01", "VEN_1E3C", "DEV_4681",
                                "SUBSYS_46811E3C", "keep"},
                      SplitCase{"VEN_1111&VID_2222", "VID_2222", "keep", "keep", "keep"},
                      SplitCase{"USB\\VID_12&PID_34&MI_0", "VID_12&P", "PID_34&M", "keep", "MI_0"},
                      SplitCase{"USB\\VID_1", "VID_1", "keep", "keep", "keep"},
                      SplitCase{"AVSTREAM\\{00000000-0000-0000-0000-000000000000}", "keep", "keep", "keep", "keep"},
                      SplitCase{"", "keep", "keep", "keep", "keep"}),
    [](const auto& info) { return case_name(info.param.text); });

}  // namespace
