#include <gtest/gtest.h>

#include "CmdLineParam.h"
#include "winsim/builder.h"
#include "../support/case_name.h"

namespace {

struct ParseCase {
    const char* text;
    int tokenCount;
    bool autoInstall;
    bool autoUninstall;
    int deviceId;
    bool silent;
    bool fromInstallShield;
    bool uninstallButtonDisabled;
    bool unknownNumber = false;  // a number that is neither 0, 1 nor a device id
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class ParseTest : public ::testing::TestWithParam<ParseCase> {
protected:
    void SetUp() override { machine_ = winsim::MachineBuilder("xp32").make_current(); }
    void TearDown() override { winsim::set_current_machine(nullptr); }
    std::shared_ptr<winsim::Machine> machine_;
};

TEST_P(ParseTest, SetsTheStateOfTheTokens)
{
    const ParseCase& c = GetParam();
    CmdLineParam::Parse(c.text);
    EXPECT_EQ(CmdLineParam::GetTokenCount(), c.tokenCount);
    EXPECT_EQ(CmdLineParam::HasTokens(), c.tokenCount > 0);
    EXPECT_EQ(CmdLineParam::IsAutoInstall(), c.autoInstall);
    EXPECT_EQ(CmdLineParam::IsAutoUninstall(), c.autoUninstall);
    EXPECT_EQ(CmdLineParam::GetDeviceId(), c.deviceId);
    EXPECT_EQ(CmdLineParam::IsSilent(), c.silent);
    EXPECT_EQ(CmdLineParam::IsFromInstallShield(), c.fromInstallShield);
    EXPECT_EQ(CmdLineParam::IsUninstallButtonDisabled(), c.uninstallButtonDisabled);
    EXPECT_EQ(CmdLineParam::HasUnknownNumber(), c.unknownNumber);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseTest,
    ::testing::Values(
        ParseCase{"1 301 /s", 3, true, false, 301, true, false, false},
        ParseCase{"0 /S", 2, false, true, 0, true, false, false},
        ParseCase{"/installshield", 1, false, false, 0, false, true, false},
        ParseCase{"/InstallShield /DBTN2", 2, false, false, 0, false, true, true},
        ParseCase{"99 5000 hello /silent", 4, false, false, 0, false, false, false, true},
        ParseCase{"hello /silent", 2, false, false, 0, false, false, false},
        ParseCase{"1 9999 /s", 3, true, false, 0, true, false, false, true},
        ParseCase{"1 925 -1", 3, true, false, 925, false, false, false, true},
        ParseCase{"0 99999999999", 2, false, true, 0, false, false, false, true},
        ParseCase{"1 $10", 2, true, false, 0, false, false, false, true},
        ParseCase{"1000 100", 2, false, false, 100, false, false, false},
        ParseCase{"4999", 1, false, false, 4999, false, false, false},
        ParseCase{"1 0", 2, true, true, 0, false, false, false},
        ParseCase{"1 2 3 4 5 6 7 8 9 10 /s", 10, true, false, 0, false, false, false, true},
        ParseCase{"   1    /s   ", 2, true, false, 0, true, false, false},
        ParseCase{"1\t/s", 1, false, false, 0, false, false, false},
        ParseCase{"", 0, false, false, 0, false, false, false}),
    [](const auto& info) { return case_name(info.param.text); });

TEST_F(ParseTest, KeepsTheTokensInOrderAndWritesTheTextToTheDebugger)
{
    CmdLineParam::Parse("  1   301  /S ");
    ASSERT_EQ(CmdLineParam::GetTokenCount(), 3);
    EXPECT_EQ(CmdLineParam::GetToken(0), "1");
    EXPECT_EQ(CmdLineParam::GetToken(1), "301");
    EXPECT_EQ(CmdLineParam::GetToken(2), "/S");
    EXPECT_EQ(CmdLineParam::GetToken(3), "");
    const auto lines = machine_->log().lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "***************qInst_Tools.exe****************");
    EXPECT_EQ(lines[lines.size() - 2], "  1   301  /S ");
    EXPECT_EQ(lines[lines.size() - 1], "***************qInst_Tools.exe****************");
}

}  // namespace
