// qInst_Tools as a silent automatic run starts it, without a screen, on a machine folder made from
// the demo machine description: with its device it installs the drivers and exits 0; without it
// the plug-in prompt has nobody to answer it, and the run ends with exit code 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/run_program.h"
#include "../support/sandbox.h"
#include "JobChecks.h"
#include <vcl/SysUtils.h>

#include "winsim/devices.h"
#include "winsim/files.h"
#include "winsim/machine.h"
#include "winsim/programs.h"
#include "winsim/registry.h"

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

// On Windows XP a standard user cannot install a driver, and nothing elevates the tool: the run asks
// for an administrator, nobody answers without a screen, and the run ends with exit code 1 and the
// form's reason on stderr, the driver not installed.
TEST(StandardUserSilentRun, EndsWithExitCodeOneAndTheReasonAndInstallsNothing)
{
    Sandbox sandbox;
    const std::string machine = (sandbox.path() / "machine").string();
    ASSERT_EQ(RunProgram(ShellQuoted(WINSIM_PROGRAM) + " new " + ShellQuoted(machine) + " --from " +
                         ShellQuoted(SAMPLES_DIR "/demo-machine/xp-media-center.json"))
                  .exitCode,
              0);
    {
        auto opened = winsim::Machine::open(machine);
        opened->add_user("Bob", /*administrator=*/false);
        opened->set_process_user("Bob");
        opened->save();
    }
    const std::string environment =
        "env WINSIM_MACHINE=" + ShellQuoted(machine) + " QT_QPA_PLATFORM=offscreen WINSIM_CLOCK_SPEED=20 ";
    ASSERT_EQ(RunProgram(environment + ShellQuoted(WINSIM_PROGRAM) + " plug usb 1E3B 9251").exitCode, 0);

    const ProgramResult run = RunProgram(environment + "timeout 120 " + ShellQuoted(QINST_TOOLS_PROGRAM) + " 1 925 /s");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("You do not have sufficient security privileges to install hardware"), std::string::npos)
        << run.output;

    auto opened = winsim::Machine::open(machine);
    EXPECT_TRUE(winsim::oem_infs(*opened).empty());
    EXPECT_EQ(ServiceOf(*opened, "USB\\VID_1E3B&PID_9251"), "");
    EXPECT_FALSE(HasService(*opened, "ntrbda2"));
    EXPECT_FALSE(opened->files().exists(opened->folders().system + "\\drivers\\ntrbda2.sys"));
}

// Product 842 runs the EEPROM tool with the machine's reset word: the tool gets it, but neither the
// saved machine (its record of the run) nor `winsim runs` shows it.
TEST(SilentRunSecrets, TheEepromResetWordStaysOutOfTheMachinesRecords)
{
    Sandbox sandbox;
    const std::string machine = (sandbox.path() / "machine").string();
    const std::string winsim = ShellQuoted(WINSIM_PROGRAM);
    ASSERT_EQ(RunProgram(winsim + " new " + ShellQuoted(machine) + " --from " +
                         ShellQuoted(SAMPLES_DIR "/demo-machine/xp-media-center.json"))
                  .exitCode,
              0);
    const std::string tool = "C:\\Program Files\\Tavikon\\EmpiaEpromTool.exe";
    {
        auto opened = winsim::Machine::open(machine);
        opened->files().write(tool, winsim::program_file_contents({}));
        opened->registry().set_value("HKLM\\Software\\Tavikon\\InstllShield_Install", "EepromResetWord", REG_SZ,
                                     winsim::reg_sz_bytes("s3cretword"));
        opened->save();
    }
    ASSERT_EQ(RunProgram(winsim + " plug usb 1E3B 8421 --interfaces 2 --machine " + ShellQuoted(machine)).exitCode, 0);

    const ProgramResult run = RunProgram("env WINSIM_MACHINE=" + ShellQuoted(machine) +
                                         " QT_QPA_PLATFORM=offscreen WINSIM_CLOCK_SPEED=20 timeout 120 " +
                                         ShellQuoted(QINST_TOOLS_PROGRAM) + " 1 842 /s");
    EXPECT_EQ(run.exitCode, 0) << run.output;

    const ProgramResult runs = RunProgram(winsim + " runs --machine " + ShellQuoted(machine));
    EXPECT_NE(runs.output.find("EmpiaEpromTool.exe\" /s resetEprom ***"), std::string::npos) << runs.output;
    EXPECT_EQ(runs.output.find("s3cretword"), std::string::npos) << runs.output;
    // The saved runs; the word itself stays where it is configured, in the registry.
    const std::string recorded =
        nlohmann::json::parse(std::ifstream(std::filesystem::path(machine) / "machine.json"))["program_runs"].dump();
    EXPECT_NE(recorded.find("resetEprom ***"), std::string::npos) << recorded;
    EXPECT_EQ(recorded.find("s3cretword"), std::string::npos) << recorded;
}

struct MachineCase {
    const char* label;
    const char* machine;  // WINSIM_MACHINE below the sandbox; null: unset
    const char* limit;    // commands before the program's start
    const char* message;
};

void PrintTo(const MachineCase& c, std::ostream* out) { *out << c.label; }

class ProgramMachineTest : public ::testing::TestWithParam<MachineCase> {
protected:
    Sandbox sandbox_;
};

// The program needs its machine: without one it says so and ends with exit code 1. A machine it
// cannot save at the end (a full disk; here a file size limit below machine.json's size) loses the
// run's changes: it says so and ends with exit code 1.
TEST_P(ProgramMachineTest, WithoutItsMachineOrWhenItCannotSaveItTheProgramSaysSoAndFails)
{
    const MachineCase& c = GetParam();
    const std::string machine = (sandbox_.path() / "machine").string();
    ASSERT_EQ(RunProgram(ShellQuoted(WINSIM_PROGRAM) + " new " + ShellQuoted(machine) + " --from " +
                         ShellQuoted(SAMPLES_DIR "/demo-machine/xp-media-center.json"))
                  .exitCode,
              0);
    ASSERT_EQ(RunProgram(ShellQuoted(WINSIM_PROGRAM) + " plug usb 1E3B 9251 --machine " + ShellQuoted(machine)).exitCode, 0);
    const std::string variable =
        c.machine == nullptr ? "-u WINSIM_MACHINE" : "WINSIM_MACHINE=" + ShellQuoted((sandbox_.path() / c.machine).string());
    const ProgramResult run = RunProgram(std::string(c.limit) + "exec env " + variable +
                                         " QT_QPA_PLATFORM=offscreen WINSIM_CLOCK_SPEED=20 timeout 120 " +
                                         ShellQuoted(QINST_TOOLS_PROGRAM) + " 1 925 /s");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Program, ProgramMachineTest,
    ::testing::Values(
        MachineCase{"NoMachine", nullptr, "", "qInst_Tools: no machine: set WINSIM_MACHINE"},
        MachineCase{"NoMachineFolder", "nothing", "", "qInst_Tools: cannot open the machine: there is no machine folder"},
        // The shell's limit is in 512-byte blocks; the limit's signal is ignored, so the write fails.
        MachineCase{"MachineNotSaved", "machine", "trap '' XFSZ; ulimit -f 32; ",
                    "qInst_Tools: cannot save the machine, the changes of this run are lost"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
