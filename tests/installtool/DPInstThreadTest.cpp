// The DPInst install and uninstall jobs: which program runs with which command line, and what
// DPInst leaves on the machine.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ApDrvInstall_HwSetting.h"
#include "DPInst_Thread.h"
#include "DPInst_uninstall_thread.h"
#include "DeviceMachine.h"
#include "InstallJob.h"
#include "JobChecks.h"
#include "Ostools.h"
#include "PcHwStatus.h"
#include "ProductSetting.h"
#include "ProductThreadFixture.h"

namespace {

const char* const TvId = "USB\\VID_1E3B&PID_4611";
const std::string InfFolder = ToolFolder + "inf\\";

// The job on the given Windows version (the tests' process keeps the OS code it saw first).
template <class Job>
class JobOn : public Job {
public:
    JobOn(int osCode, ApDrvInstall_HwSetting* setting, int* needReboot, PcHwStatus* status)
        : Job(true, setting, needReboot, status)
    {
        this->OsCode = osCode;
    }
};

class DPInstThreadTest : public ProductThreadTest {
protected:
    void MakeProduct(int osCode, std::vector<std::pair<int32_t, const char*>> values)
    {
        values.emplace_back(ParamId::DrvInstallType_XP32, "1");
        values.emplace_back(ParamId::DrvInstallType_Vista64, "1");
        values.emplace_back(ParamId::driverPathVista64, "inf");
        UseProduct(4000, values);
        osCode_ = osCode;
    }

    template <class Job>
    void Run(InstallJob& job)
    {
        auto thread = std::make_unique<JobOn<Job>>(osCode_, setting_.get(), &needReboot_, status_.get());
        thread->Start();
        job.Run(std::move(thread));
    }

    std::vector<std::string> Runs(const char* program) { return machine().programs().command_lines(program); }

    int osCode_ = OsWinXP32;
};

std::vector<std::pair<int32_t, const char*>> Vista64Slots(const std::vector<const char*>& fileNames)
{
    std::vector<std::pair<int32_t, const char*>> values;
    for (size_t slot = 0; slot < fileNames.size(); ++slot) {
        values.emplace_back(ParamId::InfFileNameVista64_0 + int32_t(slot), fileNames[slot]);
    }
    return values;
}

TEST_F(DPInstThreadTest, DPInstOfTheInfFolderInstallsThePackageOfThePluggedDevice)
{
    Use(winsim::MachineBuilder("xp32")
            .usb_device(Usb(0x1E3B, 0x4611))
            .then(DriverPackage(InfFolder + "tv.inf", {TvId}))
            .program_file(InfFolder + "DPInst.exe", {.name = "dpinst.exe"}));
    auto values = XpInfSlots({"tv.inf", "gone.inf"});
    values.emplace_back(ParamId::qInstall_Restart, "1");
    values.emplace_back(ParamId::silentMsgDPinst, "0");
    values.emplace_back(ParamId::DPinstNoItemInProgramAndFeature, "0");
    MakeProduct(OsWinXP32, values);
    machine().script().answer(IDOK, "Error", "The driver of gone.inf could not be installed.");
    Run<DPInstThread>(*job_);

    EXPECT_EQ(Runs("DPInst.exe"), (std::vector<std::string>{"\"" + InfFolder + "DPInst.exe\" /f /lm /d /se /el"}));
    EXPECT_EQ(job_->Reports(), (std::vector<Report>{{"Install tv.inf", 15},
                                                   {"Install gone.inf", 30},
                                                   {"Waiting....", 90},
                                                   {"Install Complete", 100}}));
    EXPECT_EQ(job_->Final().Result, 0);  // gone.inf is missing
    EXPECT_TRUE(machine().script().failures().empty());
    EXPECT_EQ(needReboot_, 1);
    EXPECT_TRUE(HasDriver(machine(), TvId));
    EXPECT_STREQ(setting_->PeekInfFile(OsWinXP32, 0)->GetMatchedHardwareId()->HardwareId, TvId);
}

struct ArgumentCase {
    const char* label;
    const char* silentMsg;
    const char* noProgramItem;
    const char* arguments;
};

void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.label; }

class DPInstArgumentTest : public DPInstThreadTest, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(DPInstArgumentTest, SilenceAndTheProgramListEntryPutTheirSwitchesInFront)
{
    Use(winsim::MachineBuilder("xp32")
            .then(DriverPackage(InfFolder + "tv.inf", {TvId}))
            .program_file(InfFolder + "DPInst.exe", {.name = "dpinst.exe"}));
    auto values = XpInfSlots({"tv.inf"});
    values.emplace_back(ParamId::silentMsgDPinst, GetParam().silentMsg);
    values.emplace_back(ParamId::DPinstNoItemInProgramAndFeature, GetParam().noProgramItem);
    MakeProduct(OsWinXP32, values);
    Run<DPInstThread>(*job_);
    EXPECT_EQ(Runs("DPInst.exe"), (std::vector<std::string>{"\"" + InfFolder + "DPInst.exe\" " + GetParam().arguments}));
}

INSTANTIATE_TEST_SUITE_P(
    Switches, DPInstArgumentTest,
    ::testing::Values(ArgumentCase{"plain", "0", "0", "/f /lm /d /se /el"},
                      ArgumentCase{"silent", "1", "0", "/sw /f /lm /d /se /el"},
                      ArgumentCase{"noItem", "0", "1", "/sa /f /lm /d /se /el"},
                      ArgumentCase{"both", "1", "1", "/sa /sw /f /lm /d /se /el"}),
    [](const auto& info) { return std::string(info.param.label); });

struct ChoiceCase {
    const char* label;
    const char* preset;
    int osCode;
    std::vector<const char*> programs;
    const char* chosen;
};

void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.label; }

class DPInstChoiceTest : public DPInstThreadTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(DPInstChoiceTest, The64BitSystemsPreferDPInstX64AndTheOthersDPInst)
{
    winsim::MachineBuilder builder(GetParam().preset);
    builder.then(DriverPackage(InfFolder + "tv.inf", {TvId}, "tvdrv", GetParam().osCode == OsVista64));
    for (const char* program : GetParam().programs) {
        builder.program_file(InfFolder + program);
    }
    Use(builder);
    MakeProduct(GetParam().osCode, GetParam().osCode == OsWinXP32 ? XpInfSlots({"tv.inf"}) : Vista64Slots({"tv.inf"}));
    Run<DPInstThread>(*job_);
    ASSERT_EQ(machine().programs().runs().size(), 1u);
    EXPECT_EQ(machine().programs().runs()[0].image_path, InfFolder + GetParam().chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, DPInstChoiceTest,
    ::testing::Values(ChoiceCase{"vista64Both", "vista64", OsVista64, {"DPInst.exe", "DPInstX64.exe"}, "DPInstX64.exe"},
                      ChoiceCase{"vista64Only32", "vista64", OsVista64, {"DPInst.exe"}, "DPInst.exe"},
                      ChoiceCase{"xpBoth", "xp32", OsWinXP32, {"DPInst.exe", "DPInstX64.exe"}, "DPInst.exe"},
                      ChoiceCase{"xpOnly64", "xp32", OsWinXP32, {"DPInstX64.exe"}, "DPInstX64.exe"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(DPInstThreadTest, The64BitSystemWithoutDPInstRunsTheX64InstallerWithTheMatchAndWhereTheDeviceIs)
{
    Use(winsim::MachineBuilder("vista64")
            .usb_device(Usb(0x1E3B, 0x4611))
            .then(DriverPackage(InfFolder + "tv.inf", {TvId}, "tvdrv", true))
            .then(DriverPackage(InfFolder + "far.inf", {"USB\\VID_1E3B&PID_9999"}, "fardrv", true))
            .then(DriverPackage(InfFolder + "none.inf", {}, "nonedrv", true))
            .program_file(ToolFolder + "AMD64\\Inst_X64.exe"));
    MakeProduct(OsVista64, Vista64Slots({"tv.inf", "far.inf", "none.inf"}));
    Run<DPInstThread>(*job_);
    const std::string window = std::to_string(reinterpret_cast<ULONG_PTR>(job_->MainWindow()));
    const std::string program = "\"" + ToolFolder + "AMD64\\Inst_X64.exe\" \"" + window;
    EXPECT_EQ(Runs("Inst_X64.exe"),
              (std::vector<std::string>{program + "|" + TvId + "|" + InfFolder + "tv.inf|AT_BUS\"",
                                        program + "|USB\\VID_1E3B&PID_9999|" + InfFolder + "far.inf|NOT_AT_BUS\"",
                                        program + "|0000|" + InfFolder + "none.inf|NOT_AT_BUS\""}));
    EXPECT_EQ(job_->Final().Result, 1);
}

TEST_F(DPInstThreadTest, AMissingX64InstallerIsReportedAndTheJobGoesOn)
{
    Use(winsim::MachineBuilder("vista64")
            .then(DriverPackage(InfFolder + "tv.inf", {TvId}, "tvdrv", true))
            .then(DriverPackage(InfFolder + "b.inf", {TvId}, "tvdrv", true)));
    machine().script().answer(IDOK, "Can't find Inst_X64.exe").answer(IDOK, "Can't find Inst_X64.exe");
    machine().script().answer(IDOK, "Error", "The driver of tv.inf, b.inf could not be installed.");
    MakeProduct(OsVista64, Vista64Slots({"tv.inf", "b.inf"}));
    Run<DPInstThread>(*job_);
    EXPECT_EQ(machine().message_boxes().size(), 3u);
    EXPECT_EQ(machine().script().pending(), 0u);
    EXPECT_TRUE(machine().programs().runs().empty());
    EXPECT_EQ(job_->Reports().back(), (Report{"Install Complete", 100}));
    EXPECT_EQ(job_->Final().Result, 0);  // nothing was installed
}

// What the installer's exit code says is the job's outcome.
struct OutcomeCase {
    const char* label;
    const char* preset;
    int osCode;
    const char* program;  // below the tool's folder; null: none
    DWORD exitCode;
    int result;
    int needReboot;
};

void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.label; }

class DPInstOutcomeTest : public DPInstThreadTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(DPInstOutcomeTest, TheInstallersExitCodeDecidesTheResult)
{
    const OutcomeCase& c = GetParam();
    const bool x64 = c.osCode == OsVista64;
    winsim::MachineBuilder builder(c.preset);
    builder.usb_device(Usb(0x1E3B, 0x4611)).then(DriverPackage(InfFolder + "tv.inf", {TvId}, "tvdrv", x64));
    if (c.program != nullptr) {
        builder.program_file(ToolFolder + c.program, {.exit_code = c.exitCode});
    }
    Use(builder);
    if (c.result == 0) {
        machine().script().answer(IDOK, "Error", "The driver of tv.inf could not be installed.");
    }
    auto values = x64 ? Vista64Slots({"tv.inf"}) : XpInfSlots({"tv.inf"});
    values.emplace_back(ParamId::qInstall_Restart, "0");
    MakeProduct(c.osCode, values);
    Run<DPInstThread>(*job_);
    EXPECT_EQ(machine().programs().runs().size(), c.program != nullptr ? 1u : 0u);
    EXPECT_EQ(job_->Final().Result, c.result);
    EXPECT_EQ(needReboot_, c.needReboot);
    EXPECT_EQ(machine().script().pending(), 0u);
    EXPECT_TRUE(machine().script().failures().empty());
}

INSTANTIATE_TEST_SUITE_P(
    ExitCodes, DPInstOutcomeTest,
    ::testing::Values(OutcomeCase{"DPInstInstalled", "xp32", OsWinXP32, "inf\\DPInst.exe", 0x00000001, 1, 0},
                      OutcomeCase{"DPInstAsksForARestart", "xp32", OsWinXP32, "inf\\DPInst.exe", 0x40000001, 1, 1},
                      OutcomeCase{"DPInstFailedBit", "xp32", OsWinXP32, "inf\\DPInst.exe", 0x80010000, 0, 0},
                      OutcomeCase{"DPInstFailedPackageCount", "xp32", OsWinXP32, "inf\\DPInst.exe", 0x00010001, 0, 0},
                      OutcomeCase{"NoInstallerOn32Bit", "xp32", OsWinXP32, nullptr, 0, 0, 0},
                      OutcomeCase{"X64InstallerDone", "vista64", OsVista64, "Inst_X64.exe", 0, 1, 0},
                      OutcomeCase{"X64InstallerFailed", "vista64", OsVista64, "Inst_X64.exe", ERROR_FILE_NOT_FOUND, 0, 0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(DPInstThreadTest, TheWdmaUsbInfIsTheSystemsCopyWhileDPInstComesFromTheConfiguredFolder)
{
    Use(winsim::MachineBuilder("xp32")
            .file(InfFolder + "WDMA_USB.Inf", "not the system's")
            .then(DriverPackage("C:\\WINDOWS\\inf\\wdma_usb.inf", {TvId}))
            .program_file(InfFolder + "DPInst.exe"));
    MakeProduct(OsWinXP32, XpInfSlots({"WDMA_USB.Inf"}));
    Run<DPInstThread>(*job_);
    EXPECT_EQ(job_->Reports().front(), (Report{"Install wdma_usb.inf", 15}));
    EXPECT_EQ(setting_->PeekInfFile(OsWinXP32, 0)->GetInfPath(), "C:\\WINDOWS\\inf\\wdma_usb.inf");
    EXPECT_EQ(Runs("DPInst.exe").size(), 1u);
}

TEST_F(DPInstThreadTest, UninstallHasDPInstRemoveEachSlotsPackage)
{
    Use(winsim::MachineBuilder("xp32")
            .usb_device(Usb(0x1E3B, 0x4611))
            .then(DriverPackage(InfFolder + "tv.inf", {TvId}))
            .then(DriverPackage(InfFolder + "b.inf", {"USB\\VID_1E3B&PID_0002"}, "bdrv"))
            .then(DriverPackage(InfFolder + "c.inf", {"USB\\VID_1E3B&PID_0003"}, "cdrv"))
            .program_file(InfFolder + "DPInst.exe", {.name = "dpinst.exe"}));
    auto values = XpInfSlots({"tv.inf", "b.inf", "c.inf"});
    values.emplace_back(ParamId::silentMsgDPinst, "1");
    values.emplace_back(ParamId::qUnInstall_Restart, "1");
    MakeProduct(OsWinXP32, values);
    Run<DPInstThread>(*job_);
    ASSERT_TRUE(HasDriver(machine(), TvId));

    InstallJob uninstall;
    Run<DPInst_unInstall>(uninstall);
    const std::string program = "\"" + InfFolder + "DPInst.exe\" /sw /u \"" + InfFolder;
    const std::vector<std::string> runs = Runs("DPInst.exe");
    ASSERT_EQ(runs.size(), 6u);  // the install ran DPInst once per slot
    EXPECT_EQ(std::vector<std::string>(runs.begin() + 3, runs.end()),
              (std::vector<std::string>{program + "tv.inf\" /d", program + "b.inf\" /d", program + "c.inf\" /d"}));
    EXPECT_EQ(uninstall.Reports(), (std::vector<Report>{{"START_PROCESSING", 0}}));
    EXPECT_EQ(uninstall.Final().Result, 1);
    EXPECT_EQ(needReboot_, 1);
    EXPECT_EQ(NeedReboot(machine()), "1");
    EXPECT_FALSE(IsPresent(machine(), TvId));
    EXPECT_EQ(StoreCopiesOf(machine(), Inf({TvId})), 0);
}

// DPInst that could not remove a package leaves its device installed: the uninstall has failed.
TEST_F(DPInstThreadTest, UninstallFailsWhenDPInstReportsAFailedPackage)
{
    Use(winsim::MachineBuilder("xp32")
            .then(DriverPackage(InfFolder + "tv.inf", {TvId}))
            .program_file(InfFolder + "DPInst.exe", {.exit_code = 0x80010000}));
    MakeProduct(OsWinXP32, XpInfSlots({"tv.inf"}));
    Run<DPInst_unInstall>(*job_);
    EXPECT_EQ(Runs("DPInst.exe").size(), 1u);
    EXPECT_EQ(job_->Final().Result, 0);
    EXPECT_EQ(NeedReboot(machine()), "1");
}

TEST_F(DPInstThreadTest, UninstallStopsAtAFolderWithoutDPInst)
{
    Use(winsim::MachineBuilder("xp32").then(DriverPackage(InfFolder + "tv.inf", {TvId})));
    machine().script().answer(IDOK, "Can't find DPInst.exe", "Can't find DPInst.exe");
    auto values = XpInfSlots({"tv.inf"});
    values.emplace_back(ParamId::qUnInstall_Restart, "1");
    MakeProduct(OsWinXP32, values);
    Run<DPInst_unInstall>(*job_);
    ASSERT_EQ(machine().message_boxes().size(), 1u);
    EXPECT_EQ(machine().message_boxes()[0].call.flags, UINT(MB_OK));
    EXPECT_EQ(job_->Final().Result, 0);
    EXPECT_EQ(job_->Final().Done, 1);
    EXPECT_EQ(needReboot_, 0);
    EXPECT_EQ(NeedReboot(machine()), "0");
}

}  // namespace
