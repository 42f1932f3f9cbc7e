// qInst_Tools as a silent automatic run starts it, without a screen, on a machine folder made from
// the demo machine description: with its device it installs the drivers and exits 0; without it
// the plug-in prompt has nobody to answer it, and the run ends with exit code 1.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "../support/run_program.h"
#include "../support/sandbox.h"
#include "JobChecks.h"
#include <vcl/SysUtils.h>

#include "winsim/devices.h"
#include "winsim/files.h"
#include "winsim/machine.h"

namespace {

struct SilentRun {
    const char* label;
    const char* deviceId;
    const char* plug;  // winsim plug arguments; empty: nothing plugged
    int exitCode;
    int storedPackages;  // oem*.inf copies in the driver store afterwards
    std::vector<std::pair<std::string, std::string>> drivers;  // device id, its driver's service
};

void PrintTo(const SilentRun& c, std::ostream* out) { *out << c.label; }

class SilentRunTest : public ::testing::TestWithParam<SilentRun> {
protected:
    Sandbox sandbox_;
};

TEST_P(SilentRunTest, EndsWithTheDriversInstalledOrExitCodeOne)
{
    const SilentRun& c = GetParam();
    const std::string machine = (sandbox_.path() / "machine").string();
    const std::string environment = "env WINSIM_MACHINE=" + ShellQuoted(machine) + " QT_QPA_PLATFORM=offscreen WINSIM_CLOCK_SPEED=20 ";
    ASSERT_EQ(RunProgram(ShellQuoted(WINSIM_PROGRAM) + " new " + ShellQuoted(machine) + " --from " +
                         ShellQuoted(SAMPLES_DIR "/demo-machine/xp-media-center.json"))
                  .exitCode,
              0);
    if (*c.plug != '\0') {
        const ProgramResult plugged = RunProgram(environment + ShellQuoted(WINSIM_PROGRAM) + " plug " + c.plug);
        ASSERT_EQ(plugged.exitCode, 0) << plugged.output;
    }

    // A run that waits for ever is cut off; its exit code is then 124.
    const ProgramResult run =
        RunProgram(environment + "timeout 120 " + ShellQuoted(QINST_TOOLS_PROGRAM) + " 1 " + c.deviceId + " /s");
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;

    auto opened = winsim::Machine::open(machine);
    EXPECT_EQ(int(winsim::oem_infs(*opened).size()), c.storedPackages);
    for (const auto& [deviceId, service] : c.drivers) {
        EXPECT_EQ(ServiceOf(*opened, deviceId), service) << deviceId;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Program, SilentRunTest,
    ::testing::Values(
        SilentRun{"CompositeStick235", "235", "usb 1E3B 2351 --interfaces 2", 0, 2,
                  {{"USB\\VID_1E3B&PID_2351&MI_00", "DCamUSBEMPIA"}, {"USB\\VID_1E3B&PID_2351&MI_01", "emAudio"}}},
        SilentRun{"TwoStageStick302", "302", "usb 1E3B 3021 --second-stage 3022", 0, 2,
                  {{"USB\\VID_1E3B&PID_3021", "ntrload2"}, {"USB\\VID_1E3B&PID_3022", "qf468d"}}},
        SilentRun{"NoStick235", "235", "", 1, 0, {}},
        SilentRun{"NoStick302", "302", "", 1, 0, {}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
