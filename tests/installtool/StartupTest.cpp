#include <gtest/gtest.h>
// Every case runs on Vista: the OS version is read once per process.

#include <algorithm>
#include <string>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "CmdLineParam.h"
#include "ToolMachine.h"
#include "checkAdminMain.h"
#include "qInst_Tools.h"

namespace {

const char* const kParseBanner = "***************qInst_Tools.exe****************";

int RunWinMain() { return WinMain(nullptr, nullptr, const_cast<char*>(""), SW_SHOWNORMAL); }

bool Logged(winsim::Machine& machine, const std::string& line)
{
    const auto lines = machine.log().lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

using StartupTest = ToolMachineTest;

TEST_F(StartupTest, AnAdministratorTakesTheParametersFromTheCommandLine)
{
    Use(winsim::MachineBuilder("vista32").uac(false).file("C:\\Tools\\drvInstall.ini", "[InstallData]\r\nCmdLineParameter=0\r\n"),
        {"1", "301", "/s"});
    EXPECT_EQ(RunWinMain(), 0);
    EXPECT_TRUE(CmdLineParam::IsAutoInstall());
    EXPECT_FALSE(CmdLineParam::IsAutoUninstall());
    EXPECT_EQ(CmdLineParam::GetDeviceId(), 301);
    EXPECT_TRUE(CmdLineParam::IsSilent());
    const auto lines = machine().log().lines();
    const auto start = std::find(lines.begin(), lines.end(), "***************qInst_Tools.exe***1111*************");
    ASSERT_LT(start + 2, lines.end());
    EXPECT_EQ(start[1], "\"C:\\Tools\\qInst_Tools.exe\" 1 301 /s");
    EXPECT_TRUE(Logged(machine(), "1 301 /s "));  // the parsed text: each parameter and a blank
    EXPECT_TRUE(machine().programs().runs().empty());
}

struct IniCase {
    const char* label;
    const char* drvInstall;  // null: no such file
    const char* setup;
    int tokenCount;
    bool autoUninstall;
    bool silent;
};

void PrintTo(const IniCase& c, std::ostream* out) { *out << c.label; }

class IniParameterTest : public ToolMachineTest, public ::testing::WithParamInterface<IniCase> {};

TEST_P(IniParameterTest, WithoutParametersTheSettingsIniGivesTheText)
{
    const IniCase& c = GetParam();
    winsim::MachineBuilder builder("vista32");
    builder.uac(false);
    if (c.drvInstall) {
        builder.file("C:\\Tools\\drvInstall.ini", c.drvInstall);
    }
    if (c.setup) {
        builder.file("C:\\Tools\\_qSetup.ini", c.setup);
    }
    Use(builder);
    EXPECT_EQ(RunWinMain(), 0);
    EXPECT_TRUE(machine().message_boxes().empty());
    EXPECT_TRUE(Logged(machine(), kParseBanner));
    EXPECT_EQ(CmdLineParam::GetTokenCount(), c.tokenCount);
    EXPECT_EQ(CmdLineParam::IsAutoUninstall(), c.autoUninstall);
    EXPECT_EQ(CmdLineParam::IsSilent(), c.silent);
}

INSTANTIATE_TEST_SUITE_P(
    Files, IniParameterTest,
    ::testing::Values(
        IniCase{"drvInstall", "[InstallData]\r\nCmdLineParameter=0 /s\r\n", "[InstallData]\r\nCmdLineParameter=1\r\n",
                2, true, true},
        IniCase{"setupOnly", nullptr, "[InstallData]\r\nCmdLineParameter= 0 \r\n", 1, true, false},
        IniCase{"noKey", "[Other]\r\nCmdLineParameter=0\r\n", nullptr, 0, false, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(StartupTest, WithoutParametersAndWithoutSettingsIniTheToolEndsWithABox)
{
    Use(winsim::MachineBuilder("vista32").uac(false));
    EXPECT_EQ(RunWinMain(), 0);
    const auto boxes = machine().message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].call.text, "Can't find Ini file");
    EXPECT_EQ(boxes[0].call.caption, "Error");
    EXPECT_EQ(boxes[0].call.flags, UINT(MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND | MB_TOPMOST));
    EXPECT_FALSE(Logged(machine(), kParseBanner));
}

TEST_F(StartupTest, WithoutRightsAndWithUacTheToolStartsItselfElevated)
{
    Use(winsim::MachineBuilder("vista32").user("Ann", false).uac(true), {"1", "301", "/s"});
    EXPECT_EQ(RunWinMain(), 0);
    const auto& runs = machine().programs().runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].verb, "runas");
    EXPECT_EQ(runs[0].image_path, kToolPath);
    EXPECT_EQ(runs[0].command_line, "\"C:\\Tools\\qInst_Tools.exe\" 1 301 /S");
    EXPECT_TRUE(CmdLineParam::IsSilent());
    EXPECT_EQ(CmdLineParam::GetToken(2), "/S");
}

TEST_F(StartupTest, WithoutRightsAndWithoutUacTheToolAsksForAnAdministrator)
{
    Use(winsim::MachineBuilder("vista32").uac(false).user("Bob", false).file("C:\\Tools\\drvInstall.ini",
                                                               "[InstallData]\r\nCmdLineParameter=1\r\n"));
    bool shown = false;
    QTimer::singleShot(0, [&shown] {
        auto* form = qobject_cast<TcheckAdminForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        shown = form->isVisible();
        form->cancelButton->click();
    });
    EXPECT_EQ(RunWinMain(), 0);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(Logged(machine(), kParseBanner));  // the settings INI was not read
    EXPECT_TRUE(machine().programs().runs().empty());
}

}  // namespace
