// The copy-INF install and uninstall jobs against machines with plugged devices and driver INFs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ApDrvInstall_HwSetting.h"
#include "CopyInf_install_thread.h"
#include "CopyInf_uninstall_thread.h"
#include "DeviceMachine.h"
#include "InstallJob.h"
#include "JobChecks.h"
#include "PcHwStatus.h"
#include "ProductSetting.h"
#include "ProductThreadFixture.h"

namespace {

const char* const TvId = "USB\\VID_1E3B&PID_4611";

class CopyInfThreadTest : public ProductThreadTest {
protected:
    // An XP machine with the TV stick plugged; a.inf serves it, c.inf serves a stick that is not there.
    void MakeMachine(winsim::MachineBuilder builder = winsim::MachineBuilder("xp32"))
    {
        builder.usb_device(Usb(0x1E3B, 0x4611))
            .then(DriverPackage(ToolFolder + "inf\\a.inf", {TvId}, "tvdrv"))
            .then(DriverPackage(ToolFolder + "inf\\c.inf", {"USB\\VID_1E3B&PID_9999"}, "otherdrv"));
        Use(builder);
    }

    using ProductThreadTest::MakeProduct;
    void MakeProduct(std::vector<std::pair<int32_t, const char*>> values) { MakeProduct(4000, std::move(values)); }
};

TEST_F(CopyInfThreadTest, InstallWalksTheFilledSlotsInstallsThePresentDeviceAndStagesTheRest)
{
    MakeMachine();
    // Slot 1 names a missing file, slot 2 is empty: slot 3 moves up to the third position.
    auto values = XpInfSlots({"a.inf", "b.inf", nullptr, "c.inf"});
    values.emplace_back(ParamId::qInstall_Restart, "1");
    MakeProduct(values);
    machine().script().answer(IDOK, "Error", "The driver of b.inf could not be installed.");
    Run<CopyInf_install>();

    EXPECT_EQ(Reports(), (std::vector<Report>{{"Install a.inf", 15},
                                                   {"Install b.inf", 30},
                                                   {"Install c.inf", 45},
                                                   {"Waiting....", 90},
                                                   {"Install Complete", 100}}));
    EXPECT_EQ(Final().Mode, InstallModeInstall);
    EXPECT_EQ(Final().Result, 0);  // b.inf is missing
    EXPECT_EQ(Final().Done, 1);
    EXPECT_EQ(needReboot_, 1);
    EXPECT_TRUE(HasDriver(machine(), TvId));
    EXPECT_TRUE(HasService(machine(), "tvdrv"));
    EXPECT_EQ(StoreCopiesOf(machine(), Inf({TvId}, "tvdrv")), 1);
    // The absent stick's package waits in the store for its device.
    EXPECT_EQ(StoreCopiesOf(machine(), Inf({"USB\\VID_1E3B&PID_9999"}, "otherdrv")), 1);
    EXPECT_STREQ(setting_->PeekInfFile(-1, 0)->GetMatchedHardwareId()->HardwareId, TvId);
    EXPECT_EQ(NeedReboot(machine()), "0");
    EXPECT_EQ(machine().message_boxes().size(), 1u);
    EXPECT_TRUE(machine().script().failures().empty());
}

// Nothing to install is no success.
TEST_F(CopyInfThreadTest, InstallWithoutSlotsFailsAndLeavesTheRestartFlagWithoutTheSetting)
{
    MakeMachine();
    MakeProduct({{ParamId::qInstall_Restart, "0"}});
    needReboot_ = 5;
    machine().script().answer(IDOK, "Error", "No INF file for this Windows version");
    Run<CopyInf_install>();
    EXPECT_EQ(Reports(), (std::vector<Report>{{"Waiting....", 90}, {"Install Complete", 100}}));
    EXPECT_EQ(Final().Result, 0);
    EXPECT_TRUE(machine().script().failures().empty());
    EXPECT_EQ(needReboot_, 5);
    EXPECT_FALSE(HasDriver(machine(), TvId));
}

// The package of a.inf lacks the driver file it copies: its install fails while c.inf is staged.
TEST_F(CopyInfThreadTest, AFailedInstallIsReportedAsAFailure)
{
    MakeMachine();
    ASSERT_TRUE(DeleteFileA((ToolFolder + "inf\\tvdrv.sys").c_str()));
    MakeProduct(XpInfSlots({"a.inf", "c.inf"}));
    machine().script().answer(IDOK, "Error", "The driver of a.inf could not be installed.");
    Run<CopyInf_install>();
    EXPECT_EQ(machine().script().pending(), 0u);
    EXPECT_TRUE(machine().script().failures().empty());
    EXPECT_EQ(Final().Result, 0);
    EXPECT_EQ(Reports().back(), (Report{"Install Complete", 100}));
    EXPECT_FALSE(HasDriver(machine(), TvId));
    EXPECT_EQ(StoreCopiesOf(machine(), Inf({"USB\\VID_1E3B&PID_9999"}, "otherdrv")), 1);
}

TEST_F(CopyInfThreadTest, AnInstallTerminatedBeforeItStartsDoesNothing)
{
    MakeMachine();
    MakeProduct(XpInfSlots({"a.inf"}));
    auto thread = std::make_unique<CopyInf_install>(true, setting_.get(), &needReboot_, status_.get());
    thread->Terminate();
    thread->Start();
    job_->Run(std::move(thread));
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(Final().Result, 0);
    EXPECT_EQ(Final().Done, 1);
    EXPECT_FALSE(HasDriver(machine(), TvId));
}

// The install waits up to four seconds for an interface that has not shown up; a present one is
// installed after the first look. The job's own pauses take 7.5 seconds.
TEST_F(CopyInfThreadTest, AnAbsentInterfaceIsWaitedForThenStaged)
{
    const char* interfaceId = "USB\\VID_1E3B&PID_2351&MI_01";
    struct Case {
        bool plugged;
        uint64_t jobMs;
    };
    for (const Case c : {Case{true, 7500}, Case{false, 11500}}) {
        SCOPED_TRACE(c.plugged ? "plugged" : "absent");
        winsim::MachineBuilder builder("xp32");
        if (c.plugged) {
            builder.usb_device(Usb(0x1E3B, 0x2351, 0)).usb_device(Usb(0x1E3B, 0x2351, 1));
        }
        Use(builder.then(DriverPackage(ToolFolder + "inf\\box.inf", {interfaceId}, "boxdrv")));
        MakeProduct(XpInfSlots({"box.inf"}));
        const uint64_t start = machine().clock().now_ms();
        Run<CopyInf_install>();
        EXPECT_EQ(machine().clock().now_ms() - start, c.jobMs);
        EXPECT_EQ(HasDriver(machine(), interfaceId), c.plugged);
        EXPECT_EQ(StoreCopiesOf(machine(), Inf({interfaceId}, "boxdrv")), 1);
        EXPECT_TRUE(machine().message_boxes().empty());
    }
}

TEST_F(CopyInfThreadTest, UninstallRemovesTheDeviceItsInfCopiesAndTheLibraryCopy)
{
    MakeMachine();
    auto values = XpInfSlots({"a.inf", "b.inf"});
    values.emplace_back(ParamId::ServiceNameXp32_0, "tvdrv");
    values.emplace_back(ParamId::qUnInstall_Restart, "1");
    MakeProduct(values);
    Run<CopyInf_install>();
    ASSERT_TRUE(HasDriver(machine(), TvId));
    const std::string libraryCopy = machine().folders().system + "\\qInstallDll_4000.dll";
    machine().files().write(libraryCopy, "library");

    Run<CopyInf_unInstall>();
    // The missing b.inf is passed over without a report.
    EXPECT_EQ(Reports(), (std::vector<Report>{{"START_PROCESSING", 0},
                                              {"Removing WDM driver.", 0},
                                              {"Check Device status.", 60},
                                              {"Unregistering Driver Service.", 70},
                                              {"Deleting INF files.", 90},
                                              {"Unistall complete", 100}}));
    EXPECT_EQ(Final().Mode, InstallModeUninstall);
    EXPECT_EQ(Final().Result, 1);
    EXPECT_EQ(needReboot_, 1);
    EXPECT_FALSE(HasDriver(machine(), TvId));
    EXPECT_EQ(StoreCopiesOf(machine(), Inf({TvId}, "tvdrv")), 0);
    EXPECT_FALSE(machine().files().exists(libraryCopy));
    EXPECT_EQ(NeedReboot(machine()), "1");
}

TEST_F(CopyInfThreadTest, UninstallLeavesADeviceThatTheInfFilterDoesNotName)
{
    MakeMachine();
    MakeProduct(XpInfSlots({"a.inf"}));
    Run<CopyInf_install>();
    ASSERT_TRUE(HasDriver(machine(), TvId));
    setting_->PeekInfFile(-1, 0)->SetVidPidHwName("USB\\VID_1E3B&PID_4612");

    Run<CopyInf_unInstall>();
    EXPECT_EQ(Reports(), (std::vector<Report>{{"START_PROCESSING", 0}, {"Removing WDM driver.", 0}}));
    EXPECT_EQ(Final().Result, 1);
    EXPECT_TRUE(HasDriver(machine(), TvId));
    EXPECT_EQ(StoreCopiesOf(machine(), Inf({TvId}, "tvdrv")), 1);
}

struct AdapterCase {
    const char* label;
    const char* hardwareId;
    bool cleaned;
};

void PrintTo(const AdapterCase& c, std::ostream* out) { *out << c.label; }

class AdapterCleanUpTest : public CopyInfThreadTest, public ::testing::WithParamInterface<AdapterCase> {};

TEST_P(AdapterCleanUpTest, OnlyTheAdapterProductEndsModuleUsersAndRemovesItsDriversServicesAndStagedInf)
{
    const std::string drivers = "C:\\WINDOWS\\system32\\drivers\\";
    const std::string coldInf = Inf({"USB\\VID_1209&PID_0001"}, "ntrload2");
    const std::string adapterInf = Inf({"USB\\VID_1E3B&PID_9251"}, "NTRBDA2");
    Use(winsim::MachineBuilder("xp32")
            .file(ToolFolder + "inf\\cold.inf", coldInf)
            .file(ToolFolder + "inf\\adapter.inf", adapterInf)
            // The adapter's own package is installed too: it added the driver's service.
            .file("C:\\WINDOWS\\inf\\oem9.inf", adapterInf)
            .file(drivers + "ntrbda2.sys", "driver")
            .file(drivers + "ntrload2.sys", "loader")
            .service({.name = "NTRBDA2", .image_path = "system32\\drivers\\ntrbda2.sys"})
            .service({.name = "ntrload2", .image_path = "system32\\drivers\\ntrload2.sys"})
            .process("C:\\TV\\watch.exe", {"C:\\TV\\watch.exe", "C:\\WINDOWS\\system32\\kswdmcap.ax", "C:\\WINDOWS\\system32\\kstvtune.ax"}, {}, 1, 4100)
            .process("C:\\TV\\bda.exe", {"C:\\TV\\bda.exe", "C:\\TV\\ntrbda2.ax"}, {}, 1, 4104)
            .process("C:\\TV\\proxy.exe", {"C:\\TV\\proxy.exe", "C:\\TV\\NtrBda2Proxy.dll"}, {}, 1, 4112)
            .process("C:\\Tools\\notes.exe", {"C:\\Tools\\notes.exe", "C:\\WINDOWS\\system32\\user32.dll"}, {}, 1,
                     4108));
    // The adapter's loader package waits in the store for the adapter.
    MakeProduct(XpInfSlots({"cold.inf"}));
    Run<CopyInf_install>();
    ASSERT_EQ(StoreCopiesOf(machine(), coldInf), 1);

    // The product to remove names the adapter's INF, which adds the driver's service; the
    // loader's service is known by its package in the store, which the clean-up removes.
    auto values = XpInfSlots({"adapter.inf"});
    values.emplace_back(ParamId::Q_HardwareID, GetParam().hardwareId);
    MakeProduct(values);
    Run<CopyInf_unInstall>();
    EXPECT_EQ(Final().Result, 1);

    const bool cleaned = GetParam().cleaned;
    EXPECT_EQ(!machine().processes().find(4100)->running(), cleaned);
    EXPECT_EQ(!machine().processes().find(4104)->running(), cleaned);
    EXPECT_TRUE(machine().processes().find(4108)->running());
    EXPECT_TRUE(machine().processes().find(4112)->running());  // the driver's name, not its file name
    EXPECT_EQ(machine().log().contains("*****Delete TvRating.dll CpNotify.ax Modlule KSWDMCAP.AX*****"), cleaned);
    EXPECT_EQ(machine().log().contains("*****Delete TvRating.dll CpNotify.ax Modlule NTRBDA2.AX*****"), cleaned);
    // A process is asked once to end: its further modules are not looked at.
    EXPECT_FALSE(machine().log().contains("Modlule KSTVTUNE.AX"));
    EXPECT_EQ(machine().files().exists(drivers + "ntrbda2.sys"), !cleaned);
    EXPECT_EQ(machine().files().exists(drivers + "ntrload2.sys"), !cleaned);
    EXPECT_EQ(HasService(machine(), "NTRBDA2"), !cleaned);
    EXPECT_EQ(HasService(machine(), "ntrload2"), !cleaned);
    EXPECT_EQ(StoreCopiesOf(machine(), coldInf), cleaned ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Products, AdapterCleanUpTest,
                         ::testing::Values(AdapterCase{"adapter", "302", true}, AdapterCase{"other", "925", false}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
