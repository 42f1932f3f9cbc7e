// qInst_Tools as a person runs it without a screen, on the demo machine's description with only its
// Windows version changed and the adapter plugged in: on every version it installs the adapter's
// driver silently and removes it again, through User Account Control's elevation where Windows has
// it; a declined elevation installs nothing and ends with exit code 1; no run waits for ever.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "../support/run_program.h"
#include "../support/sandbox.h"
#include "JobChecks.h"

#include "winsim/devices.h"
#include "winsim/machine.h"

namespace {

const char* const kAdapter = "USB\\VID_1E3B&PID_9251";

class EveryWindowsRun : public ::testing::Test {
protected:
    // A machine from the demo description on this Windows version, with the adapter plugged in.
    void MakeMachine(const std::string& os, bool declineElevation = false)
    {
        machine_ = (sandbox_.path() / ("machine-" + os)).string();
        const ProgramResult made = RunProgram(ShellQuoted(WINSIM_PROGRAM) + " new " + ShellQuoted(machine_) + " --from " +
                                              ShellQuoted(SAMPLES_DIR "/demo-machine/xp-media-center.json") + " --os " +
                                              os + (declineElevation ? " --decline-elevation" : ""));
        ASSERT_EQ(made.exitCode, 0) << made.output;
        const ProgramResult plugged = RunProgram(Environment() + ShellQuoted(WINSIM_PROGRAM) + " plug usb 1E3B 9251");
        ASSERT_EQ(plugged.exitCode, 0) << plugged.output;
    }

    // A run that waits for ever is cut off; its exit code is then 124.
    ProgramResult RunTool(const std::string& parameters)
    {
        return RunProgram(Environment() + "timeout 120 " + ShellQuoted(QINST_TOOLS_PROGRAM) + " " + parameters);
    }

    ProgramResult RunWinsim(const std::string& arguments)
    {
        return RunProgram(Environment() + ShellQuoted(WINSIM_PROGRAM) + " " + arguments);
    }

    // The state `winsim services` shows for the service; "" when it lists no such service.
    std::string ShownState(const std::string& service)
    {
        const ProgramResult listed = RunWinsim("services " + ShellQuoted(service));
        EXPECT_EQ(listed.exitCode, 0) << listed.output;
        std::istringstream lines(listed.output);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(service + " ", 0) != 0)
                continue;
            const size_t state = line.find_first_not_of(' ', service.size());
            return line.substr(state, line.find("  ", state) - state);
        }
        return "";
    }

    std::shared_ptr<winsim::Machine> Opened() { return winsim::Machine::open(machine_); }

private:
    std::string Environment() const
    {
        return "env WINSIM_MACHINE=" + ShellQuoted(machine_) + " QT_QPA_PLATFORM=offscreen WINSIM_CLOCK_SPEED=20 ";
    }

    Sandbox sandbox_;
    std::string machine_;
};

struct Windows {
    const char* os;
    bool elevates;  // UAC is on: the first process starts the tool again elevated
};

void PrintTo(const Windows& c, std::ostream* out) { *out << c.os; }

class SilentRunOnEveryWindows : public EveryWindowsRun, public ::testing::WithParamInterface<Windows> {};

TEST_P(SilentRunOnEveryWindows, InstallsTheAdapterAndRemovesItAgain)
{
    MakeMachine(GetParam().os);
    const ProgramResult install = RunTool("1 925 /s");
    EXPECT_EQ(install.exitCode, 0) << install.output;
    {
        auto machine = Opened();
        EXPECT_EQ(ServiceOf(*machine, kAdapter), "ntrbda2");
        EXPECT_EQ(winsim::oem_infs(*machine).size(), 1u);
        // Where UAC is on, the first process started the tool again elevated; that one ended with 0.
        int elevatedStarts = 0;
        for (const winsim::ProgramRunRecord& run : machine->programs().runs()) {
            if (run.verb == "runas") {
                ++elevatedStarts;
                EXPECT_TRUE(run.elevated);
                EXPECT_EQ(run.exit_code, std::optional<DWORD>(0));
            }
        }
        EXPECT_EQ(elevatedStarts, GetParam().elevates ? 1 : 0);
    }
    const ProgramResult uninstall = RunTool("0 925 /s");
    EXPECT_EQ(uninstall.exitCode, 0) << uninstall.output;
    auto machine = Opened();
    EXPECT_FALSE(HasDriver(*machine, kAdapter));
    EXPECT_TRUE(winsim::oem_infs(*machine).empty());
}

std::string WindowsName(const ::testing::TestParamInfo<const char*>& info) { return std::string("Windows_") + info.param; }

INSTANTIATE_TEST_SUITE_P(Versions, SilentRunOnEveryWindows,
                         ::testing::Values(Windows{"2000", false}, Windows{"xp32", false}, Windows{"xp64", false},
                                           Windows{"vista32", true}, Windows{"vista64", true}, Windows{"7", true}),
                         [](const auto& info) { return std::string("Windows_") + info.param.os; });

class DeclinedElevation : public EveryWindowsRun, public ::testing::WithParamInterface<const char*> {};

TEST_P(DeclinedElevation, InstallsNothingAndEndsWithExitCodeOne)
{
    MakeMachine(GetParam(), /*declineElevation=*/true);
    const ProgramResult install = RunTool("1 925 /s");
    EXPECT_EQ(install.exitCode, 1) << install.output;
    auto machine = Opened();
    EXPECT_EQ(ServiceOf(*machine, kAdapter), "");
    EXPECT_TRUE(winsim::oem_infs(*machine).empty());
}

INSTANTIATE_TEST_SUITE_P(Versions, DeclinedElevation, ::testing::Values("vista32", "vista64", "7"), WindowsName);

// Without /s the completion form follows the install; without a screen it is dismissed.
TEST_F(EveryWindowsRun, AnAutomaticRunWithoutAScreenEndsByItself)
{
    MakeMachine("xp32");
    const ProgramResult install = RunTool("1 925");
    EXPECT_EQ(install.exitCode, 0) << install.output;
    EXPECT_EQ(ServiceOf(*Opened(), kAdapter), "ntrbda2");
}

// Plug and Play runs the adapter's driver while the adapter is plugged in and has it; the
// uninstall removes the adapter, so the driver stops and the run ends.
TEST_F(EveryWindowsRun, TheDriverServiceRunsWhileTheAdapterIsPluggedIn)
{
    MakeMachine("xp32");
    const ProgramResult install = RunTool("1 925 /s");
    ASSERT_EQ(install.exitCode, 0) << install.output;
    EXPECT_EQ(ShownState("ntrbda2"), "running");

    const std::string adapter = FindDevice(*Opened(), kAdapter)->device.instance_id;
    ASSERT_EQ(RunWinsim("unplug " + ShellQuoted(adapter)).exitCode, 0);
    EXPECT_EQ(ShownState("ntrbda2"), "stopped");
    ASSERT_EQ(RunWinsim("plug usb 1E3B 9251").exitCode, 0);
    EXPECT_EQ(ShownState("ntrbda2"), "running");

    const ProgramResult uninstall = RunTool("0 925 /s");
    EXPECT_EQ(uninstall.exitCode, 0) << uninstall.output;
    EXPECT_FALSE(IsPresent(*Opened(), kAdapter));
    // The product's uninstall of 925 names no service: the stopped driver's service stays.
    EXPECT_EQ(ShownState("ntrbda2"), "stopped");
}

// Windows 98 has no process token: the run-as-administrator form is shown and, without a screen,
// dismissed.
TEST_F(EveryWindowsRun, OnWindows98TheSilentRunEndsWithExitCodeOne)
{
    MakeMachine("98");
    const ProgramResult install = RunTool("1 925 /s");
    EXPECT_EQ(install.exitCode, 1) << install.output;
    EXPECT_TRUE(winsim::oem_infs(*Opened()).empty());
}

}  // namespace
