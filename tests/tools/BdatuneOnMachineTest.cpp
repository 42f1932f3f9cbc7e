// bdatune on a simulated Windows machine: the driver the machine installed for its adapter runs in
// the simulated kernel with the machine's service key and the machine's device identity.
#include <gtest/gtest.h>

#include "AdapterMachine.h"
#include "../support/ts_check.h"
#include "../support/run_program.h"
#include "../support/sandbox.h"

#include <bda_session.h>
#include <machine_driver.h>

#include <adapter/trace.h>


#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

ProgramResult RunBdatune(const std::string& arguments)
{
    return RunProgram(std::string(BDATUNE_PROGRAM) + " " + arguments);
}

class BdatuneOnMachine : public ::testing::Test {
protected:
    std::filesystem::path Machine() const { return sandbox_.path() / "machine"; }

    Sandbox sandbox_;
};

// The machine's service key decides the driver's default bandwidth: the value the INF's AddReg wrote
// (8), or one written there afterwards; the tune programs that bandwidth's timing word.
struct ServiceKeyCase {
    std::optional<uint32_t> bandwidth;
    int expectedMHz;
};

class BdatuneServiceKey : public BdatuneOnMachine, public ::testing::WithParamInterface<ServiceKeyCase> {};

TEST_P(BdatuneServiceKey, TheInstalledDriverRunsWithTheMachinesServiceKeyAndDevice)
{
    const ServiceKeyCase& c = GetParam();
    std::shared_ptr<winsim::Machine> machine = MakeAdapterMachine(Machine(), {.bandwidth = c.bandwidth});

    const bdatune::InstalledDriver installed = bdatune::FindInstalledDriver(*machine, 0x1E3B, 0x9251);
    EXPECT_EQ(installed.instanceId, std::string("USB\\VID_1E3B&PID_9251\\") + kAdapterSerial);
    EXPECT_EQ(installed.service, "ntrbda2");
    EXPECT_EQ(installed.image, "C:\\WINDOWS\\system32\\DRIVERS\\ntrbda2.sys");
    EXPECT_EQ(installed.hostModule.filename(), "ntrbda2.so");
    EXPECT_EQ(installed.identity.serial, kAdapterSerial);

    adapter::AdapterOptions options;
    ksim::Kernel kernel;
    options.clock = [&kernel] { return std::chrono::nanoseconds(kernel.Now() * 100); };
    bdatune::TakeIdentity(options, installed.identity);
    adapter::DvbtAdapter adapter(options);
    ksim::Driver& driver = bdatune::LoadInstalledDriver(kernel, machine, installed);
    ASSERT_EQ(driver.EntryStatus(), STATUS_SUCCESS);
    EXPECT_TRUE(kernel.LogContains("ntrbda2: default bandwidth " + std::to_string(c.expectedMHz) + " MHz"));

    ksim::DeviceNode& node = kernel.PlugUsbDevice(adapter, driver);
    ASSERT_EQ(node.Start(), STATUS_SUCCESS);
    EXPECT_TRUE(kernel.LogContains("ntrbda2: EEPROM vendor 1E3B product 9251 release 100 format 2 serial 54321"));
    std::unique_ptr<ksim::FileHandle> filter;
    ASSERT_EQ(node.OpenFilter(filter), STATUS_SUCCESS);
    adapter.ClearTraces();
    std::ostringstream out;
    bdatune::BdaSession session(kernel, *filter, out);
    EXPECT_EQ(session.Tune(690000, 0), c.expectedMHz == 7) << out.str();  // the channel there has 7 MHz

    const uint32_t timingWord = uint32_t(c.expectedMHz) * 1384401;  // 24 bits
    const std::vector<adapter::RegisterAccess> part = {adapter::DemodWrite(0x0017, uint16_t(timingWord >> 16)),
                                                       adapter::DemodWrite(0x0018, uint16_t(timingWord))};
    const std::vector<adapter::RegisterAccess> trace = adapter.RegisterTrace();
    EXPECT_NE(std::search(trace.begin(), trace.end(), part.begin(), part.end()), trace.end());
    filter.reset();
    node.Remove();
}

INSTANTIATE_TEST_SUITE_P(Bdatune, BdatuneServiceKey,
                         ::testing::Values(ServiceKeyCase{std::nullopt, 8}, ServiceKeyCase{7u, 7}),
                         [](const auto& info) { return "Bandwidth" + std::to_string(info.param.expectedMHz); });

// Without the adapter, or with no driver installed for it, the program says which and fails, whether
// the machine is named by --machine or by WINSIM_MACHINE; the options that would replace the machine's
// driver, service key or EEPROM are refused. The machine that installed the driver gives a recording
// of the mapped PIDs, also while the installing process still holds the machine.
TEST_F(BdatuneOnMachine, TheProgramNeedsTheInstalledDriverAndThenRecords)
{
    const std::string program = BDATUNE_PROGRAM;
    const std::string machine = Machine().string();
    const struct {
        AdapterMachine machine;
        std::string commandLine;
        int exitCode;
        const char* message;
    } refused[] = {
        {{.plugged = false, .installed = false, .bandwidth = {}}, program + " --machine " + machine + " stats", 1,
         "bdatune: no adapter USB\\VID_1E3B&PID_9251 is plugged"},
        {{.installed = false, .bandwidth = {}}, "WINSIM_MACHINE=" + machine + " " + program + " stats", 1,
         "bdatune: no driver installed for USB\\VID_1E3B&PID_9251 (device USB\\VID_1E3B&PID_9251\\"},
        {{}, program + " --machine " + machine + " --bandwidth 7 stats", 2,
         "bdatune: with a machine, the driver, its service key and the adapter's EEPROM are the machine's"},
    };
    for (const auto& c : refused) {
        std::filesystem::remove_all(Machine());
        MakeAdapterMachine(Machine(), c.machine);
        const ProgramResult result = RunProgram(c.commandLine);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("open filter"), std::string::npos) << result.output;
    }

    // The install's process still holds the machine while bdatune reads it.
    std::filesystem::remove_all(Machine());
    const std::shared_ptr<winsim::Machine> held = MakeAdapterMachine(Machine(), {});
    const std::filesystem::path file = sandbox_.path() / "capture.ts";
    const ProgramResult result = RunBdatune("--machine " + Machine().string() +
                                            " tune 474000 pids add 0 0x100 0x101 record " + file.string() +
                                            " --seconds 1");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("service ntrbda2, image C:\\WINDOWS\\system32\\DRIVERS\\ntrbda2.sys"),
              std::string::npos)
        << result.output;
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bdatest::TsReport report = bdatest::CheckTransportStream(bytes);
    EXPECT_TRUE(report.Valid());
    EXPECT_EQ(report.programmes.at(1), 0x0100);
    std::set<uint16_t> pids;
    for (const auto& [pid, count] : report.packetsPerPid) {
        pids.insert(pid);
    }
    EXPECT_EQ(pids, (std::set<uint16_t>{0, 0x100, 0x101}));
}

}  // namespace
