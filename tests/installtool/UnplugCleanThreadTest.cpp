// The uninstall jobs that clean up after products whose drivers leave more behind, or whose device
// must be unplugged first: prompts, ended processes, deleted files, services, driver store and
// restart values on a simulated machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CopyInf_install_thread.h"
#include "CopyInf_uninstall_thread.h"
#include "ProductThreadFixture.h"
#include "Hz468_uninstall_thread.h"
#include "Hz759_uninstall_thread.h"
#include "XN925_uninstall_thread.h"
#include "qf461_uninstall_thread.h"
#include "qf468d_uninstall_thread.h"

namespace {

const char* const AdapterId = "USB\\VID_1E3B&PID_9251";
const char* const BoxId = "USB\\VID_1E3B&PID_9252";  // not plugged
const std::string System32 = "C:\\WINDOWS\\system32\\";
const std::string Drivers = System32 + "drivers\\";

class XN925ThreadTest : public ProductThreadTest {
protected:
    // XP with the adapter plugged, or not; its package and the box's staged package, the filters and
    // the driver and ROM files of the product line.
    winsim::MachineBuilder Machine(bool plugged)
    {
        winsim::MachineBuilder builder("xp32");
        if (plugged) {
            builder.usb_device(Usb(0x1E3B, 0x9251));
        }
        builder.then(DriverPackage(ToolFolder + "inf\\adapter.inf", {AdapterId}, "ntrbda2"))
            .then(DriverPackage(ToolFolder + "inf\\box.inf", {BoxId}, "boxdrv"));
        for (const char* file : {"Cpnotify.ax", "CxTVRate.dll", "colorcvt.ax", "qInstallDll_925.dll"}) {
            builder.file(System32 + file, "filter");
        }
        for (const std::string& file : DriverFiles) {
            builder.file(Drivers + file, "driver");
        }
        return builder;
    }

    // Installs the product's INF files as the install job does; a missing INF file fails it.
    void Install(const std::vector<const char*>& slots, int result = 1)
    {
        auto values = XpInfSlots(slots);
        values.emplace_back(ParamId::ServiceNameXp32_0, "ntrbda2");
        values.emplace_back(ParamId::qUnInstall_Restart, "1");
        MakeProduct(925, values);
        Run<CopyInf_install>();
        ASSERT_EQ(Final().Result, result);
    }

    const std::vector<std::string> DriverFiles = {"cxraptor.sys",  "cxraptor.rom",  "apu.rom",
                                                  "makoaudB.rom", "makoaudC.rom", "xc3028.rom"};
};

TEST_F(XN925ThreadTest, EndsTheFilterUsersRemovesTheDevicesTheirStagedInfsAndTheDriverFiles)
{
    Use(Machine(true)
            .process("C:\\TV\\watch.exe", {"C:\\TV\\watch.exe", System32 + "CxTVRate.dll", System32 + "cpnotify.ax"},
                     {}, 1, 4100)
            .process("C:\\TV\\guide.exe", {"C:\\TV\\guide.exe", System32 + "COLORCVT.AX"}, {}, 1, 4104)
            .process("C:\\TV\\other.exe", {"C:\\TV\\other.exe", "C:\\TV\\MyCxTVRate.dll"}, {}, 1, 4108)
            .process(System32 + "csrss.exe", {System32 + "csrss.exe", "C:\\TV\\colorcvt.ax"}, {}, 1, 4112));
    Install({"adapter.inf", "box.inf"});
    ASSERT_TRUE(HasDriver(machine(), AdapterId));
    ASSERT_TRUE(HasService(machine(), "ntrbda2"));
    ASSERT_TRUE(Exists(Drivers + "ntrbda2.sys"));
    ASSERT_EQ(StoreCopiesOf(machine(), Inf({BoxId}, "boxdrv")), 1);

    Run<XN925_unInstall>();
    const std::vector<Report> removal = {{"Removing WDM driver.", 95},
                                         {"Check Device status.", 60},
                                         {"Unregistering Driver Service.", 70},
                                         {"Deleting INF files.", 90},
                                         {"Unistall complete", 100}};
    std::vector<Report> expected = {{"START_PROCESSING", 0}};
    expected.insert(expected.end(), removal.begin(), removal.end());
    expected.insert(expected.end(), removal.begin(), removal.end());
    EXPECT_EQ(Reports(), expected);
    EXPECT_EQ(Final().Mode, InstallModeUninstall);
    EXPECT_EQ(Final().Result, 1);

    const std::string regsvr32 = "\"C:\\WINDOWS\\System32\\regsvr32.exe\" /U /S \"C:\\WINDOWS\\system32\\";
    EXPECT_EQ(machine().programs().command_lines("regsvr32.exe"),
              (std::vector<std::string>{regsvr32 + "Cpnotify.ax\"", regsvr32 + "CxTVRate.dll\"",
                                        regsvr32 + "colorcvt.ax\""}));
    // Every hit of a process is logged and asks for its end; only exact module names count, and
    // the system's processes are never ended.
    EXPECT_FALSE(Running(4100));
    EXPECT_FALSE(Running(4104));
    EXPECT_TRUE(Running(4108));
    EXPECT_TRUE(Running(4112));
    EXPECT_TRUE(machine().log().contains("*****Delete TvRating.dll CpNotify.ax Modlule CXTVRATE.DLL*****"));
    EXPECT_TRUE(machine().log().contains("*****Delete TvRating.dll CpNotify.ax Modlule CPNOTIFY.AX*****"));
    EXPECT_FALSE(machine().log().contains("MYCXTVRATE"));
    for (const char* file : {"Cpnotify.ax", "CxTVRate.dll", "colorcvt.ax", "qInstallDll_925.dll"}) {
        EXPECT_FALSE(Exists(System32 + file)) << file;
    }
    for (const std::string& file : DriverFiles) {
        EXPECT_FALSE(Exists(Drivers + file)) << file;
    }

    // The adapter's driver and store copy go; the removal names no service, so the adapter's
    // service and its driver file stay.
    EXPECT_FALSE(HasDriver(machine(), AdapterId));
    EXPECT_TRUE(HasService(machine(), "ntrbda2"));
    EXPECT_TRUE(Exists(Drivers + "ntrbda2.sys"));
    EXPECT_EQ(StoreCopiesOf(machine(), Inf({AdapterId}, "ntrbda2")), 0);
    EXPECT_EQ(StoreCopiesOf(machine(), Inf({BoxId}, "boxdrv")), 0);
    // The staged copies go by their store names, without a refused call.
    EXPECT_FALSE(machine().log().contains("UnInstallINF"));
    EXPECT_EQ(NeedReboot(machine()), "1");
    EXPECT_EQ(needReboot_, 0);  // the product's restart setting is not read
    EXPECT_TRUE(Prompts().empty());
}

struct WalkEnd {
    const char* label;
    std::vector<const char*> slots;
    bool plugged;
    int result;
};

void PrintTo(const WalkEnd& c, std::ostream* out) { *out << c.label; }

class XN925WalkEndTest : public XN925ThreadTest, public ::testing::WithParamInterface<WalkEnd> {};

// The walk ends at the last filled slot and the job cleans up; a slot whose INF file is missing
// ends the job there, with an error and the closing steps undone.
TEST_P(XN925WalkEndTest, ClosingStepsRunOnlyAfterEveryFilledSlotWasRemoved)
{
    const WalkEnd& c = GetParam();
    Use(Machine(c.plugged));
    Install(c.slots, c.result);  // a missing INF file fails the install as it fails the uninstall

    Run<XN925_unInstall>();
    EXPECT_EQ(Final().Result, c.result);
    const bool closed = c.result == 1;
    EXPECT_EQ(Exists(Drivers + "cxraptor.sys"), !closed);
    EXPECT_EQ(Exists(System32 + "qInstallDll_925.dll"), !closed);
    EXPECT_EQ(NeedReboot(machine()), closed ? "1" : "0");
    EXPECT_FALSE(HasDriver(machine(), AdapterId));
    EXPECT_EQ(StoreCopiesOf(machine(), Inf({AdapterId}, "ntrbda2")), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Slots, XN925WalkEndTest,
    ::testing::Values(WalkEnd{"OneInfPlugged", {"adapter.inf"}, true, 1},
                      WalkEnd{"OneInfUnplugged", {"adapter.inf"}, false, 1},
                      WalkEnd{"MissingInfFile", {"adapter.inf", "gone.inf", "box.inf"}, true, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// The jobs that ask for the device to be unplugged first.
struct UnplugJob {
    const char* label;
    int deviceId;
    ProductThreadTest::MakeThread make;
    std::vector<std::string> driverFiles;  // deleted once the device is out
    bool deletesLibraryCopy;
};

void PrintTo(const UnplugJob& c, std::ostream* out) { *out << c.label; }

template <class Job>
std::unique_ptr<InstallThread> Make(ApDrvInstall_HwSetting* setting, int* needReboot, PcHwStatus* status)
{
    return std::make_unique<Job>(false, setting, needReboot, status);
}

const char* const StickId = "USB\\VID_1E3B&PID_0461";

class UnplugWaitTest : public ProductThreadTest, public ::testing::WithParamInterface<UnplugJob> {
protected:
    // XP with the stick plugged, or not; its package installed, or staged, by the install job.
    void MakeMachine(bool plugged)
    {
        winsim::MachineBuilder builder("xp32");
        if (plugged) {
            builder.usb_device(Usb(0x1E3B, 0x0461));
        }
        builder.then(DriverPackage(ToolFolder + "inf\\stick.inf", {StickId}, "stickdrv"));
        for (const std::string& file : GetParam().driverFiles) {
            builder.file(Drivers + file, "driver");
        }
        builder.file(System32 + "qInstallDll_" + std::to_string(GetParam().deviceId) + ".dll", "library");
        Use(builder);
        auto values = XpInfSlots({"stick.inf"});
        values.emplace_back(ParamId::UnConnectHardwareString, "Unplug %DEVICE% now");
        values.emplace_back(ParamId::OemProductName, "the stick");
        values.emplace_back(ParamId::qUnInstall_Restart, "1");
        MakeProduct(GetParam().deviceId, values);
        Run<CopyInf_install>();
        ASSERT_EQ(StoreCopiesOf(machine(), Inf({StickId}, "stickdrv")), 1);
    }

    // What the job removes once the device is out, or leaves when the user cancels.
    void ExpectRemoved(bool removed)
    {
        EXPECT_EQ(Final().Result, removed ? 1 : 0);
        for (const std::string& file : GetParam().driverFiles) {
            EXPECT_EQ(Exists(Drivers + file), !removed) << file;
        }
        EXPECT_EQ(StoreCopiesOf(machine(), Inf({StickId}, "stickdrv")), removed ? 0 : 1);
        const std::string libraryCopy = System32 + "qInstallDll_" + std::to_string(GetParam().deviceId) + ".dll";
        EXPECT_EQ(Exists(libraryCopy), !(removed && GetParam().deletesLibraryCopy));
        // The main window applies the restart setting of these products itself.
        EXPECT_EQ(needReboot_, 0);
        EXPECT_EQ(NeedReboot(machine()), "0");
        EXPECT_EQ(machine().script().pending(), 0u);
        EXPECT_TRUE(machine().script().failures().empty());
    }
};

TEST_P(UnplugWaitTest, APresentDeviceIsAskedOutUntilItIsGoneThenItsDriversAreRemoved)
{
    MakeMachine(true);
    ASSERT_TRUE(HasDriver(machine(), StickId));
    // OK without pulling the stick brings the prompt back.
    machine().script().answer(IDOK, "Message").answer(IDOK, "Message", "", UnplugUsb(0x0461));
    Run(GetParam().make);
    EXPECT_EQ(Prompts(), (std::vector<std::string>{"Unplug the stick now", "Unplug the stick now"}));
    const std::vector<std::string> topmost = {"topmost off", "topmost on"};
    std::vector<std::string> switches;
    for (const std::string& call : job_->Form().Calls()) {
        if (call.rfind("topmost", 0) == 0) {
            switches.push_back(call);
        }
    }
    EXPECT_EQ(switches, (std::vector<std::string>{"topmost off", "topmost on", "topmost off", "topmost on"}));
    ExpectRemoved(true);
}

TEST_P(UnplugWaitTest, AnAbsentDeviceIsNotAskedFor)
{
    MakeMachine(false);
    Run(GetParam().make);
    EXPECT_TRUE(Prompts().empty());
    ExpectRemoved(true);
}

TEST_P(UnplugWaitTest, CancelEndsTheJobWithNothingRemoved)
{
    MakeMachine(true);
    machine().script().answer(IDCANCEL, "Message");
    Run(GetParam().make);
    EXPECT_EQ(Prompts().size(), 1u);
    EXPECT_TRUE(HasDriver(machine(), StickId));
    ExpectRemoved(false);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, UnplugWaitTest,
    ::testing::Values(UnplugJob{"QF468D", 302, Make<QF468D_unInstall>, {"ntrload2.sys", "ntrbda2.sys"}, true},
                      UnplugJob{"Qf461", 461, Make<Qf461_unInstall>, {"RXW314ULD.sys"}, false},
                      UnplugJob{"Hz468", 301, Make<Hz468_unInstall>, {"RXW314ULD.sys"}, false}),
    [](const auto& info) { return std::string(info.param.label); });

// A device that cannot be removed stays installed: the uninstall has failed, whatever else it
// cleaned up. (Product 461's job removes nothing before its devices are unplugged; it shares the
// removal of all INF devices with products 302 and 7591.)
struct StuckDevice {
    const char* label;
    int deviceId;
    ProductThreadTest::MakeThread make;
};

void PrintTo(const StuckDevice& c, std::ostream* out) { *out << c.label; }

std::unique_ptr<InstallThread> MakeQF468DNotAsking(ApDrvInstall_HwSetting* setting, int* needReboot, PcHwStatus* status)
{
    auto thread = std::make_unique<QF468D_unInstall>(true, setting, needReboot, status);
    thread->AskToUnplugFirst = 0;
    thread->Start();
    return thread;
}

class StuckDeviceTest : public ProductThreadTest, public ::testing::WithParamInterface<StuckDevice> {};

TEST_P(StuckDeviceTest, AnUninstallThatLeavesTheDeviceInstalledFails)
{
    Use(winsim::MachineBuilder("xp32")
            .usb_device(Usb(0x1E3B, 0x0461))
            .then(DriverPackage(ToolFolder + "inf\\stick.inf", {StickId}, "stickdrv")));
    MakeProduct(GetParam().deviceId, XpInfSlots({"stick.inf"}));
    Run<CopyInf_install>();
    ASSERT_TRUE(HasDriver(machine(), StickId));
    machine().devices().faults().remove_device_error = ERROR_ACCESS_DENIED;
    Run(GetParam().make);
    EXPECT_EQ(Final().Result, 0);
    EXPECT_EQ(Final().Done, 1);
    EXPECT_EQ(StoreCopiesOf(machine(), Inf({StickId}, "stickdrv")), 1);  // kept for the device
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, StuckDeviceTest,
    ::testing::Values(StuckDevice{"CopyInf", 4000, Make<CopyInf_unInstall>},
                      StuckDevice{"QF468D", 302, MakeQF468DNotAsking},
                      StuckDevice{"Hz759", 7591, Make<Hz759_unInstall>}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ProductThreadTest, QF468DWithoutTheUnplugQuestionRemovesAPresentDevice)
{
    Use(winsim::MachineBuilder("xp32")
            .usb_device(Usb(0x1E3B, 0x0461))
            .then(DriverPackage(ToolFolder + "inf\\stick.inf", {StickId}, "stickdrv")));
    MakeProduct(302, XpInfSlots({"stick.inf"}));
    Run<CopyInf_install>();
    auto thread = std::make_unique<QF468D_unInstall>(true, setting_.get(), &needReboot_, status_.get());
    thread->AskToUnplugFirst = 0;
    thread->Start();
    job_->Run(std::move(thread));
    EXPECT_TRUE(Prompts().empty());
    EXPECT_EQ(Final().Result, 1);
    EXPECT_FALSE(HasDriver(machine(), StickId));
}

// Hz468 removes every id of each filled slot in turn, and stops at a slot without its INF file.
TEST_F(ProductThreadTest, Hz468RemovesEachIdOfTheSlotsTheFilterNamesAndStopsAtAMissingInf)
{
    const char* otherId = "USB\\VID_1E3B&PID_0462";
    for (const bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "missing INF" : "every INF there");
        Use(winsim::MachineBuilder("xp32")
                .then(DriverPackage(ToolFolder + "inf\\stick.inf", {StickId, otherId}, "stickdrv"))
                .file(Drivers + "RXW314ULD.sys", "loader"));
        auto values = XpInfSlots({"stick.inf", missing ? "gone.inf" : nullptr});
        values.emplace_back(ParamId::VidPidHwNameXp32_0, "VID_1E3B&PID_0461");
        MakeProduct(301, values);
        Run<CopyInf_install>();
        ASSERT_EQ(StoreCopiesOf(machine(), Inf({StickId, otherId}, "stickdrv")), 1);
        Run<Hz468_unInstall>();
        // Only the id the filter names is removed.
        EXPECT_EQ(Reports(), (std::vector<Report>{{"Removing WDM driver.", 0},
                                                  {"Check Device status.", 60},
                                                  {"Unregistering Driver Service.", 70},
                                                  {"Deleting INF files.", 90},
                                                  {"Unistall complete", 100}}));
        EXPECT_EQ(Final().Result, missing ? 0 : 1);
        EXPECT_FALSE(Exists(Drivers + "RXW314ULD.sys"));
        EXPECT_EQ(StoreCopiesOf(machine(), Inf({StickId, otherId}, "stickdrv")), 0);
    }
}

TEST_F(ProductThreadTest, Hz759EndsTheFilterUsersDeletesFiltersDriversAndServiceAndAsksForARestart)
{
    const char* boxId = "USB\\VID_1E3B&PID_7591";
    Use(winsim::MachineBuilder("xp32")
            .usb_device(Usb(0x1E3B, 0x7591))
            .then(DriverPackage(ToolFolder + "inf\\box.inf", {boxId}, "boxdrv"))
            // The box's merge driver, from a package of its own (its second INF) that stays in the store.
            .then(DriverPackage(ToolFolder + "inf\\merge.inf", {"USB\\VID_1E3B&PID_7592"}, "uMerge"))
            .service({.name = "uMerge", .image_path = "system32\\drivers\\uMerge.sys"})
            .file("C:\\WINDOWS\\inf\\oem7.inf", Inf({"USB\\VID_1E3B&PID_7592"}, "uMerge"))
            .file(System32 + "Cpnotify.ax", "filter")
            .file(System32 + "TVRating.dll", "filter")
            .file(System32 + "qInstallDll_7591.dll", "library")
            .file(Drivers + "R4usbwdm.sys", "driver")
            .file(Drivers + "Xc3028.rom", "firmware")
            .process("C:\\TV\\watch.exe", {"C:\\TV\\watch.exe", System32 + "TVRating.dll", System32 + "CPNOTIFY.AX"},
                     {}, 1, 4100)
            .process("C:\\TV\\other.exe", {"C:\\TV\\other.exe", "C:\\TV\\MyTVRating.dll"}, {}, 1, 4104));
    auto values = XpInfSlots({"box.inf", "merge.inf"});
    values.emplace_back(ParamId::qUnInstall_Restart, "1");
    MakeProduct(7591, values);
    Run<CopyInf_install>();
    ASSERT_TRUE(HasService(machine(), "uMerge"));

    Run<Hz759_unInstall>();
    EXPECT_EQ(Final().Result, 1);
    const std::string regsvr32 = "\"C:\\WINDOWS\\System32\\regsvr32.exe\" /U /S \"C:\\WINDOWS\\system32\\";
    EXPECT_EQ(machine().programs().command_lines("regsvr32.exe"),
              (std::vector<std::string>{regsvr32 + "Cpnotify.ax\"", regsvr32 + "TVRating.dll\""}));
    EXPECT_FALSE(Running(4100));
    EXPECT_TRUE(Running(4104));
    // Both hits of the process are logged.
    EXPECT_TRUE(machine().log().contains("*****Delete TvRating.dll CpNotify.ax Modlule TVRATING.DLL*****"));
    EXPECT_TRUE(machine().log().contains("*****Delete TvRating.dll CpNotify.ax Modlule CPNOTIFY.AX*****"));
    for (const std::string& file : {System32 + "Cpnotify.ax", System32 + "TVRating.dll", System32 + "qInstallDll_7591.dll",
                                    Drivers + "R4usbwdm.sys", Drivers + "Xc3028.rom"}) {
        EXPECT_FALSE(Exists(file)) << file;
    }
    EXPECT_FALSE(HasDriver(machine(), boxId));
    EXPECT_FALSE(HasService(machine(), "uMerge"));
    EXPECT_EQ(StoreCopiesOf(machine(), Inf({boxId}, "boxdrv")), 0);
    EXPECT_EQ(needReboot_, 1);
    EXPECT_EQ(NeedReboot(machine()), "1");
}

}  // namespace
