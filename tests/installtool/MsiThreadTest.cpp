// The Windows Installer jobs: msiexec of the system folder runs once per package beside each INF.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ApDrvInstall_HwSetting.h"
#include "DeviceMachine.h"
#include "InstallJob.h"
#include "JobChecks.h"
#include "MsiInstall_Thread.h"
#include "MsiUnInstall_Thread.h"
#include "PcHwStatus.h"
#include "ProductSetting.h"
#include "ProductThreadFixture.h"

namespace {

const std::string InfFolder = ToolFolder + "inf\\";
const std::string Msiexec = "\"C:\\WINDOWS\\system32\\msiExec.exe\" ";
const char* const UninstallKey = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

class MsiThreadTest : public ProductThreadTest {
protected:
    // tv.inf and tv2.inf in one folder with the packages a.msi and x\b.msi.
    void MakeMachine()
    {
        Use(winsim::MachineBuilder("xp32")
                .then(DriverPackage(InfFolder + "tv.inf", {"USB\\VID_1E3B&PID_4611"}))
                .then(DriverPackage(InfFolder + "tv2.inf", {"USB\\VID_1E3B&PID_4612"}, "tv2drv"))
                .file(InfFolder + "a.msi", "package a", FILE_ATTRIBUTE_ARCHIVE)
                .file(InfFolder + "x\\b.msi", "package b", FILE_ATTRIBUTE_ARCHIVE));
        baseline_ = InstalledProducts();
    }

    void MakeProduct(std::vector<std::pair<int32_t, const char*>> values)
    {
        values.emplace_back(ParamId::DrvInstallType_XP32, "2");
        UseProduct(4000, values);
    }

    int InstalledProducts()
    {
        auto key = machine().registry().open(UninstallKey);
        return key == nullptr ? 0 : int(key->subkeys.size()) - baseline_;
    }

    int baseline_ = 0;  // products the new machine has
};

TEST_F(MsiThreadTest, InstallRunsMsiexecForEachPackageOfTheFolderAndItsSubfolders)
{
    MakeMachine();
    auto values = XpInfSlots({"tv.inf", "gone.inf"});
    values.emplace_back(ParamId::silentMsgDPinst, "0");
    values.emplace_back(ParamId::qInstall_Restart, "1");
    MakeProduct(values);
    machine().script().answer(IDOK, "Error", "The driver of gone.inf could not be installed.");
    Run<MsiInstall_Thread>();
    EXPECT_EQ(machine().programs().command_lines("msiExec.exe"),
              (std::vector<std::string>{Msiexec + "/i \"" + InfFolder + "a.msi\"",
                                        Msiexec + "/i \"" + InfFolder + "x\\b.msi\""}));
    EXPECT_EQ(InstalledProducts(), 2);
    EXPECT_EQ(Reports(), (std::vector<Report>{{"Install tv.inf", 15},
                                             {"Install gone.inf", 30},
                                             {"Waiting....", 90},
                                             {"Install Complete", 100}}));
    EXPECT_EQ(Final().Result, 0);  // gone.inf is missing
    EXPECT_TRUE(machine().script().failures().empty());
    EXPECT_EQ(needReboot_, 1);
}

TEST_F(MsiThreadTest, SilentUninstallGluesQuietToTheQuotedPackageOncePerSlot)
{
    MakeMachine();
    auto values = XpInfSlots({"tv.inf", "tv2.inf", "gone.inf"});
    values.emplace_back(ParamId::silentMsgDPinst, "1");
    MakeProduct(values);
    Run<MsiInstall_Thread>();
    ASSERT_EQ(InstalledProducts(), 2);
    machine().programs().runs().clear();

    Run<MsiUninstall_Thread>();
    const std::string a = Msiexec + "/x \"" + InfFolder + "a.msi\"/quiet";
    const std::string b = Msiexec + "/x \"" + InfFolder + "x\\b.msi\"/quiet";
    // Both INFs share the folder: its packages run once for each; the missing INF is passed over.
    EXPECT_EQ(machine().programs().command_lines("msiExec.exe"), (std::vector<std::string>{a, b, a, b}));
    EXPECT_EQ(InstalledProducts(), 0);
    EXPECT_EQ(Reports(), (std::vector<Report>{{"START_PROCESSING", 0}}));
    EXPECT_EQ(Final().Mode, InstallModeUninstall);
    EXPECT_EQ(Final().Result, 1);
    EXPECT_EQ(NeedReboot(machine()), "1");
}

// msiexec's exit code for each package is the job's outcome.
struct MsiOutcome {
    const char* label;
    bool install;
    DWORD exitCode;  // of every msiexec run
    int result;
    int needReboot;
};

void PrintTo(const MsiOutcome& c, std::ostream* out) { *out << c.label; }

class MsiOutcomeTest : public MsiThreadTest, public ::testing::WithParamInterface<MsiOutcome> {};

TEST_P(MsiOutcomeTest, MsiexecsExitCodeDecidesTheResult)
{
    const MsiOutcome& c = GetParam();
    MakeMachine();
    machine().programs().add("msiexec.exe", [&c](winsim::ProgramRun&) { return winsim::ProgramResult{c.exitCode, 0}; });
    auto values = XpInfSlots({"tv.inf"});
    values.emplace_back(ParamId::qInstall_Restart, "0");
    values.emplace_back(ParamId::qUnInstall_Restart, "0");
    MakeProduct(values);
    if (c.install && c.result == 0) {
        machine().script().answer(IDOK, "Error", "The driver of tv.inf could not be installed.");
    }
    if (c.install) {
        Run<MsiInstall_Thread>();
    } else {
        Run<MsiUninstall_Thread>();
    }
    EXPECT_EQ(machine().programs().command_lines("msiExec.exe").size(), 2u);  // a.msi and x\b.msi
    EXPECT_EQ(Final().Result, c.result);
    EXPECT_EQ(needReboot_, c.needReboot);
    EXPECT_TRUE(machine().script().failures().empty());
}

INSTANTIATE_TEST_SUITE_P(
    ExitCodes, MsiOutcomeTest,
    ::testing::Values(MsiOutcome{"InstallFailed", true, 1603, 0, 0},
                      MsiOutcome{"InstallAsksForARestart", true, 3010, 1, 1},
                      MsiOutcome{"InstallStartedARestart", true, 1641, 1, 1},
                      MsiOutcome{"InstallOfAPackageThatIsNoPackage", true, 1620, 0, 0},
                      MsiOutcome{"RemovalFailed", false, 1603, 0, 0},
                      MsiOutcome{"RemovalOfAPackageThatIsNotInstalled", false, 1605, 1, 0},
                      MsiOutcome{"RemovalAsksForARestart", false, 3010, 1, 1}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(MsiThreadTest, AFolderWithoutPackagesRunsNothing)
{
    Use(winsim::MachineBuilder("xp32").then(DriverPackage(InfFolder + "tv.inf", {"USB\\VID_1E3B&PID_4611"})));
    MakeProduct(XpInfSlots({"tv.inf"}));
    Run<MsiInstall_Thread>();
    Run<MsiUninstall_Thread>();
    EXPECT_TRUE(machine().programs().runs().empty());
    EXPECT_EQ(Final().Result, 1);
}

}  // namespace
