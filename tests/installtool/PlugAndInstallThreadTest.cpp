// The plug-and-install jobs against a stick that loads its firmware: plugged in cold, it gets the
// loader driver of INF slot 0, leaves the bus and comes back as another product, which gets the
// driver of INF slot 1.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DeviceMachine.h"
#include "Hz468_install_thread.h"
#include "InstallJob.h"
#include "JobChecks.h"
#include "ProductSetting.h"
#include "ProductThreadFixture.h"
#include "qf461_install_thread.h"
#include "qf468d_install_thread.h"

namespace {

const char* const ColdId = "USB\\VID_1E3B&PID_3011";
const char* const WarmId = "USB\\VID_1E3B&PID_3012";
const std::string Drivers = "C:\\WINDOWS\\system32\\drivers\\";

winsim::UsbDevice ColdStick()
{
    winsim::UsbDevice stick = Usb(0x1E3B, 0x3011);
    stick.second_stage = winsim::UsbSecondStage{0x3012, 1500};
    return stick;
}

winsim::UsbDevice WarmStick()
{
    return Usb(0x1E3B, 0x3012);
}

class PlugAndInstallTest : public ProductThreadTest {
protected:
    // An XP machine with the stick's loader and driver packages below the tool; the builder adds the
    // stick (now, later or not at all).
    void MakeMachine(winsim::MachineBuilder builder)
    {
        builder.then(DriverPackage(ToolFolder + "inf\\loader.inf", {ColdId}, "loader"))
            .then(DriverPackage(ToolFolder + "inf\\stick.inf", {WarmId}, "stickdrv"))
            .file(Drivers + "ntrload2.sys", "old loader")
            .file(Drivers + "ntrbda2.sys", "old driver");
        Use(builder);
    }

    void MakeProduct(int deviceId, const std::vector<const char*>& infs)
    {
        auto values = XpInfSlots(infs);
        values.emplace_back(ParamId::OemProductName, "Stick");
        values.emplace_back(ParamId::ConnectHardwareString, "Plug the %DEVICE% in");
        ProductThreadTest::MakeProduct(deviceId, values);
    }

    template <class Job>
    uint64_t Run()
    {
        const uint64_t start = machine().clock().now_ms();
        job_->Run(std::make_unique<Job>(false, setting_.get(), &needReboot_, status_.get()));
        return machine().clock().now_ms() - start;
    }
};

// The stick arrives while the job waits for it: the look after the first wait misses it, the user
// answers the prompt, the next look finds it. Its loader is installed, it comes back as its second
// product during the pause and gets its driver. Product 461 gives the stick two seconds more.
TEST_F(PlugAndInstallTest, TheTwoStagesInstallAStickThatArrivesWhileTheJobWaits)
{
    struct Case {
        int deviceId;
        bool qf461;
        uint64_t jobMs;
    };
    for (const Case c : {Case{301, false, 8000}, Case{461, true, 10000}}) {
        SCOPED_TRACE(c.deviceId);
        MakeMachine(winsim::MachineBuilder("xp32").usb_device(ColdStick(), 1500));
        machine().script().answer(IDOK, "Message", "Plug the Stick in");
        MakeProduct(c.deviceId, {"loader.inf", "stick.inf"});
        const uint64_t took = c.qf461 ? Run<Qf461_install>() : Run<Hz468_install>();

        EXPECT_EQ(took, c.jobMs);
        EXPECT_EQ(job_->Reports(), (std::vector<Report>{{"Install INF files completely.", 100}}));
        EXPECT_EQ(job_->Final().Result, 1);
        EXPECT_EQ(MessageBoxTexts(machine()), (std::vector<std::string>{"Message: Plug the Stick in"}));
        EXPECT_TRUE(machine().script().failures().empty());
        EXPECT_FALSE(IsPresent(machine(), ColdId));
        EXPECT_EQ(ServiceOf(machine(), ColdId), "loader");
        EXPECT_TRUE(HasDriver(machine(), WarmId));
        EXPECT_EQ(ServiceOf(machine(), WarmId), "stickdrv");
        EXPECT_STREQ(setting_->PeekInfFile(-1, 1)->GetMatchedHardwareId()->HardwareId, WarmId);
        EXPECT_EQ(needReboot_, 0);
    }
}

// The driver package lacks its driver file: its install fails, and the job says so instead of
// claiming the install.
TEST_F(PlugAndInstallTest, AFailedDriverInstallEndsTheJobWithTheErrorAndNoResult)
{
    for (const int deviceId : {301, 461, 302}) {
        SCOPED_TRACE(deviceId);
        MakeMachine(winsim::MachineBuilder("xp32").usb_device(ColdStick()));
        ASSERT_TRUE(DeleteFileA((ToolFolder + "inf\\stickdrv.sys").c_str()));
        machine().script().answer(IDOK, "Error", "The driver of stick.inf could not be installed.");
        MakeProduct(deviceId, {"loader.inf", "stick.inf"});
        if (deviceId == 302) {
            Run<QF468D_install>();
        } else if (deviceId == 461) {
            Run<Qf461_install>();
        } else {
            Run<Hz468_install>();
        }
        EXPECT_EQ(job_->Final().Result, 0);
        EXPECT_TRUE(job_->Reports().empty());
        EXPECT_EQ(machine().script().pending(), 0u);
        EXPECT_TRUE(machine().script().failures().empty());
        EXPECT_EQ(ServiceOf(machine(), ColdId), "loader");
        EXPECT_FALSE(HasDriver(machine(), WarmId));
    }
}

TEST_F(PlugAndInstallTest, CancelEndsTheJobWithTheOldLoaderRemovedAndNothingInstalled)
{
    MakeMachine(winsim::MachineBuilder("xp32"));
    winsim::copy_oem_inf(machine(), ToolFolder + "inf\\loader.inf", 0);  // an earlier install's
    ASSERT_EQ(StoreCopiesOf(machine(), Inf({ColdId}, "loader")), 1);
    machine().script().answer(IDCANCEL, "Message");
    MakeProduct(301, {"loader.inf", "stick.inf"});
    Run<Hz468_install>();
    EXPECT_EQ(job_->Final().Result, 0);
    EXPECT_TRUE(job_->Reports().empty());
    EXPECT_EQ(StoreCopiesOf(machine(), Inf({ColdId}, "loader")), 0);
    EXPECT_EQ(StoreCopiesOf(machine(), Inf({WarmId}, "stickdrv")), 0);
    EXPECT_EQ(machine().message_boxes().size(), 1u);
}

// Without the INF files both stages need, the job says so and installs nothing.
TEST_F(PlugAndInstallTest, AMissingInfSlotIsReportedAndEndsTheJobWithoutResult)
{
    struct Case {
        int deviceId;
        std::vector<const char*> infs;
        const char* error;
    };
    const Case cases[] = {
        {301, {"loader.inf"}, "Error: Installing Stick failed: INF file 2 of 2 is missing for this Windows version."},
        {461, {}, "Error: Installing Stick failed: INF file 1 of 2 is missing for this Windows version."},
        {302, {}, "Error: Installing Stick failed: INF file 1 of 1 is missing for this Windows version."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deviceId);
        MakeMachine(winsim::MachineBuilder("xp32").usb_device(ColdStick()));
        machine().script().answer(IDOK, "Error");
        MakeProduct(c.deviceId, c.infs);
        if (c.deviceId == 302) {
            Run<QF468D_install>();
        } else {
            Run<Hz468_install>();
        }
        EXPECT_EQ(job_->Final().Result, 0);
        EXPECT_EQ(MessageBoxTexts(machine()), (std::vector<std::string>{c.error}));
        EXPECT_EQ(ServiceOf(machine(), ColdId), "");
    }
}

TEST_F(PlugAndInstallTest, TheOneStageAdapterInstallDeletesTheOldDriverFilesAndAsksNothing)
{
    MakeMachine(winsim::MachineBuilder("xp32").usb_device(WarmStick()));
    MakeProduct(302, {"stick.inf"});
    const uint64_t took = Run<QF468D_install>();
    EXPECT_EQ(took, 1000u + 2000u + 3000u);
    EXPECT_EQ(job_->Reports(), (std::vector<Report>{{"Install INF files completely.", 100}}));
    EXPECT_EQ(job_->Final().Result, 1);
    EXPECT_TRUE(machine().message_boxes().empty());
    EXPECT_FALSE(machine().files().exists(Drivers + "ntrload2.sys"));
    EXPECT_FALSE(machine().files().exists(Drivers + "ntrbda2.sys"));
    EXPECT_EQ(ServiceOf(machine(), WarmId), "stickdrv");
}

// The two-stage adapter install: a stick already warm needs no prompt, and the loader is still put
// in the store for the next cold plug; a cold stick goes through both stages.
TEST_F(PlugAndInstallTest, TheTwoStageAdapterInstallTakesTheStickUnderEitherIdentity)
{
    for (const bool warm : {true, false}) {
        SCOPED_TRACE(warm ? "warm" : "cold");
        MakeMachine(winsim::MachineBuilder("xp32").usb_device(warm ? WarmStick() : ColdStick()));
        MakeProduct(302, {"loader.inf", "stick.inf"});
        Run<QF468D_install>();
        EXPECT_EQ(job_->Final().Result, 1);
        EXPECT_TRUE(machine().message_boxes().empty());
        EXPECT_FALSE(machine().files().exists(Drivers + "ntrbda2.sys"));
        EXPECT_EQ(StoreCopiesOf(machine(), Inf({ColdId}, "loader")), 1);
        EXPECT_EQ(ServiceOf(machine(), ColdId), warm ? "(no device)" : "loader");
        EXPECT_EQ(ServiceOf(machine(), WarmId), "stickdrv");
        EXPECT_TRUE(IsPresent(machine(), WarmId));
    }
}

}  // namespace
