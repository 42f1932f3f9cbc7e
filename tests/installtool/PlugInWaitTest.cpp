// The plug-in prompt loop and the settle loop of the install threads, run on a thread against a
// machine whose device comes and goes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DeviceMachine.h"
#include "InstallJob.h"
#include "JobChecks.h"
#include "PlugInWait.h"
#include "ProductSetting.h"
#include "ProductThreadFixture.h"

namespace {

const char* const StickId = "USB\\VID_1E3B&PID_3011";
const char* const WarmId = "USB\\VID_1E3B&PID_3012";
const UINT PromptFlags = MB_OKCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND | MB_TOPMOST;

// What a wait gave and how much machine time it took.
struct Outcome {
    bool answer = false;
    uint64_t tookMs = 0;
};

// A thread whose job is a wait.
class WaitJob : public InstallThread {
public:
    WaitJob(ApDrvInstall_HwSetting* setting, int* needReboot, PcHwStatus* status,
            std::function<bool(PlugInWait&)> wait, Outcome& outcome)
        : InstallThread(false, setting, InstallModeInstall, needReboot, status), wait_(std::move(wait)),
          outcome_(outcome)
    {
    }

protected:
    void Execute() override
    {
        const uint64_t start = GetTickCount();
        PlugInWait wait(*this);
        outcome_.answer = wait_(wait);
        outcome_.tookMs = GetTickCount() - start;
    }

private:
    std::function<bool(PlugInWait&)> wait_;
    Outcome& outcome_;
};

class PlugInWaitTest : public ProductThreadTest {
protected:
    // An XP machine with the stick's two INF files; the stick plugged when asked, under its first id.
    void MakeMachine(bool plugged, WORD productId = 0x3011)
    {
        winsim::MachineBuilder builder("xp32");
        if (plugged) {
            builder.usb_device(Usb(0x1E3B, productId));
        }
        builder.then(DriverPackage(ToolFolder + "inf\\cold.inf", {StickId}, "coldrv"))
            .then(DriverPackage(ToolFolder + "inf\\warm.inf", {WarmId}, "warmdrv"))
            .then(DriverPackage(ToolFolder + "inf\\class.inf", {"USB\\Class_FF"}, "classdrv"));
        Use(builder);
        auto values = XpInfSlots({"cold.inf", "warm.inf", "class.inf"});
        values.emplace_back(ParamId::OemProductName, "Stick");
        values.emplace_back(ParamId::ConnectHardwareString, "Plug the %DEVICE% in");
        MakeProduct(301, values);
    }

    PerInfFile* Slot(int position) { return setting_->PeekInfFile(-1, position); }

    // Runs the wait on an install thread.
    Outcome Run(std::function<bool(PlugInWait&)> wait)
    {
        int needReboot = 0;
        Outcome outcome;
        job_->Run(std::make_unique<WaitJob>(setting_.get(), &needReboot, status_.get(), std::move(wait), outcome));
        return outcome;
    }

    std::function<void(winsim::Machine&)> PlugStick()
    {
        return [](winsim::Machine& m) { m.devices().plug_usb(m, Usb(0x1E3B, 0x3011)); };
    }
};

TEST_F(PlugInWaitTest, APresentDeviceIsFoundAfterOneLookWithoutAPromptAndItsMatchStored)
{
    MakeMachine(true);
    PerInfFile* cold = Slot(0);
    const Outcome job = Run([&](PlugInWait& wait) { return wait.ForInf(cold); });
    EXPECT_TRUE(job.answer);
    EXPECT_EQ(job.tookMs, 1000u);
    EXPECT_TRUE(machine().message_boxes().empty());
    EXPECT_STREQ(cold->GetMatchedHardwareId()->HardwareId, StickId);
}

// The prompt repeats after each OK until the device is there; each look reads the devices anew.
TEST_F(PlugInWaitTest, ThePromptRepeatsUntilTheDeviceIsPluggedIn)
{
    MakeMachine(false);
    machine().script().answer(IDOK, "Message").answer(IDOK, "Message", "", PlugStick());
    PerInfFile* cold = Slot(0);
    const Outcome job = Run([&](PlugInWait& wait) { return wait.ForInf(cold); });
    EXPECT_TRUE(job.answer);
    EXPECT_EQ(job.tookMs, 3000u);
    const auto boxes = machine().message_boxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (const winsim::MessageBoxRecord& box : boxes) {
        EXPECT_EQ(box.call.text, "Plug the Stick in");
        EXPECT_EQ(box.call.caption, "Message");
        EXPECT_EQ(box.call.flags, PromptFlags);
        EXPECT_NE(box.call.thread_id, GetCurrentThreadId());  // shown from the worker
    }
    EXPECT_EQ(job_->Form().Calls(), (std::vector<std::string>{"refresh", "topmost off", "topmost on", "refresh",
                                                               "topmost off", "topmost on", "refresh"}));
    EXPECT_TRUE(machine().script().failures().empty());
}

TEST_F(PlugInWaitTest, CancelEndsTheWaitWithFalse)
{
    MakeMachine(false);
    machine().script().answer(IDCANCEL, "Message");
    const Outcome job = Run([&](PlugInWait& wait) { return wait.ForInf(Slot(0)); });
    EXPECT_FALSE(job.answer);
    EXPECT_EQ(machine().message_boxes().size(), 1u);
    EXPECT_TRUE(machine().script().failures().empty());
}

// The two-INF form takes the device under either identity and stores neither match.
TEST_F(PlugInWaitTest, TheTwoInfFormFindsTheDeviceUnderItsSecondIdentity)
{
    MakeMachine(true, 0x3012);
    const Outcome job = Run([&](PlugInWait& wait) { return wait.ForFirstTwoInfs(); });
    EXPECT_TRUE(job.answer);
    EXPECT_TRUE(machine().message_boxes().empty());
    EXPECT_EQ(Slot(0)->GetMatchedHardwareId()->HardwareId[0], '\0');
    EXPECT_EQ(Slot(1)->GetMatchedHardwareId()->HardwareId[0], '\0');
}

TEST_F(PlugInWaitTest, TheTwoInfFormPromptsWhileNeitherIdentityIsThere)
{
    MakeMachine(false);
    machine().script().answer(IDOK, "Message", "", PlugStick());
    const Outcome job = Run([&](PlugInWait& wait) { return wait.ForFirstTwoInfs(); });
    EXPECT_TRUE(job.answer);
    EXPECT_EQ(machine().message_boxes().size(), 1u);
}

// The settle loop ends at the first match with a vendor id; an INF whose ids carry none takes all
// fourteen waits and gives the thirteenth pass's match.
TEST_F(PlugInWaitTest, TheSettleLoopStopsAtAMatchWithAVendorId)
{
    struct Case {
        int position;
        uint64_t tookMs;
        const char* id;
    };
    MakeMachine(true);
    for (const Case c : {Case{0, 2000, StickId}, Case{1, 2000, WarmId}, Case{2, 28000, "USB\\CLASS_FF"}}) {
        SCOPED_TRACE(c.position);
        HARDWARE_ID record = {};
        const Outcome job = Run([&](PlugInWait& wait) {
            record = wait.Settle(Slot(c.position));
            return true;
        });
        EXPECT_EQ(job.tookMs, c.tookMs);
        EXPECT_STREQ(record.HardwareId, c.id);
    }
}

}  // namespace
