// Stopping a service with its dependents, and the uninstall of one device by
// DPInst or by removal and registry clean-up.
#include <string>
#include <vector>

#include <winsim/devices.h>
#include <winsim/programs.h>
#include <winsim/services.h>

#include "LibraryTest.h"
#include "MachineParts.h"

namespace {

const std::string ServicesKey = winsim::kServicesKey;

class Services : public LibraryTest {
protected:
    DWORD State(const char* name) { return machine->services().state(name).state; }
    bool KeyExists(const std::string& path) { return machine->registry().open(path) != nullptr; }
    // The debugger output holds the line (its line end is not kept).
    bool Logged(std::string line)
    {
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        for (const std::string& logged : machine->log().lines())
            if (logged == line)
                return true;
        return false;
    }
};

TEST_F(Services, StopServiceStopsTheActiveDependentsFirst)
{
    Start(winsim::MachineBuilder("xp32")
              .service(Service("NTRBDA2", SERVICE_RUNNING, {}, 3000, 1000))
              .service(Service("uMerge", SERVICE_RUNNING, {"NTRBDA2"}, 2000))
              .service(Service("Idle", SERVICE_STOPPED, {"NTRBDA2"})));

    EXPECT_TRUE(dll->StopService("NTRBDA2"));

    EXPECT_EQ(State("NTRBDA2"), SERVICE_STOPPED);
    EXPECT_EQ(State("uMerge"), SERVICE_STOPPED);
    EXPECT_TRUE(Logged("Service stopped.\n"));
    EXPECT_GE(machine->clock().now_ms(), 5000u) << "the stops were waited for";
}

// The debugger line of StopService for a service in a given state.
struct StopCase {
    const char* label;
    std::vector<winsim::ServiceSpec> services;
    const char* line;
    DWORD stateAfter;  // of "NTRBDA2"
};
void PrintTo(const StopCase& value, std::ostream* out) { *out << value.label; }

class StopOutcomes : public Services, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopOutcomes, StopServiceReportsOnTheDebuggerOutputOnly)
{
    winsim::MachineBuilder builder("xp32");
    for (const winsim::ServiceSpec& spec : GetParam().services)
        builder.service(spec);
    Start(builder);

    EXPECT_TRUE(dll->StopService("NTRBDA2"));

    EXPECT_TRUE(Logged(GetParam().line)) << GetParam().line;
    if (!GetParam().services.empty()) {
        EXPECT_EQ(State("NTRBDA2"), GetParam().stateAfter);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Services, StopOutcomes,
    ::testing::Values(
        StopCase{"AlreadyStopped", {Service("NTRBDA2")}, "Service stopped.\n", SERVICE_STOPPED},
        StopCase{"Missing", {}, "OpenService() Error", SERVICE_STOPPED},
        StopCase{"DependentRefusesToStop",
                 {Service("NTRBDA2", SERVICE_RUNNING),
                  Service("uMerge", SERVICE_RUNNING, {"NTRBDA2"}, 0, 0, /*acceptsStop=*/false)},
                 "StopService() Error",
                 SERVICE_RUNNING},
        StopCase{"StopTakesLongerThanThirtySeconds",
                 {Service("NTRBDA2", SERVICE_RUNNING, {}, 90000, 5000)},
                 "StopService() Error",
                 SERVICE_STOP_PENDING}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Services, AStopThatTimesOutGivesUpAfterThirtySeconds)
{
    Start(winsim::MachineBuilder("xp32").service(Service("NTRBDA2", SERVICE_RUNNING, {}, 600000, 120000)));
    const std::uint64_t start = machine->clock().now_ms();

    dll->StopService("NTRBDA2");

    const std::uint64_t waited = machine->clock().now_ms() - start;
    EXPECT_GT(waited, 30000u);
    EXPECT_LT(waited, 31000u) << "a long wait hint must not stretch the time-out";
}

// A machine with the device's keys and its running service.
winsim::MachineBuilder TunerMachine(const char* preset = "xp32")
{
    winsim::MachineBuilder builder(preset);
    builder.elevated()
        .reg_sz("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1234&PID_5678\\A1", "Service", "NTRBDA2")
        .reg_sz("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e96c-e325-11ce-bfc1-08002be10318}\\0007",
                "MatchingDeviceId", "usb\\vid_1234&pid_5678")
        .service(Service("NTRBDA2", SERVICE_RUNNING));
    return builder;
}

TEST_F(Services, UninstallByIdOfAnAbsentDeviceCleansTheRegistryAndTheService)
{
    Start(TunerMachine());
    ASSERT_TRUE(dll->LoadDrvMgr());
    const HARDWARE_ID tuner = Record(HwBusUsb, "USB\\VID_1234&PID_5678", 0x1234, 0x5678);

    EXPECT_TRUE(dll->UninstallByID("C:\\Drv\\tuner.inf", &tuner, "NTRBDA2", 0));

    EXPECT_FALSE(KeyExists("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1234&PID_5678"));
    EXPECT_FALSE(KeyExists(
        "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e96c-e325-11ce-bfc1-08002be10318}\\0007"));
    EXPECT_FALSE(KeyExists(ServicesKey + "\\NTRBDA2"));
    EXPECT_TRUE(Logged("Service stopped.\n"));
}

TEST_F(Services, UninstallByIdRemovesAPresentDeviceFirst)
{
    winsim::MachineBuilder builder("xp32");
    builder.then([](winsim::Machine& m) {
        winsim::UsbDevice tuner;
        tuner.vendor = 0x1234;
        tuner.product = 0x5678;
        tuner.serial = "A1";
        m.devices().plug_usb(m, tuner);
    });
    Start(builder);
    ASSERT_TRUE(dll->LoadDrvMgr());
    const HARDWARE_ID tuner = Record(HwBusUsb, "USB\\VID_1234&PID_5678", 0x1234, 0x5678);
    ASSERT_TRUE(dll->IsDeviceInstalled(&tuner));

    EXPECT_TRUE(dll->UninstallByID("C:\\Drv\\tuner.inf", &tuner, "", 0));

    EXPECT_FALSE(dll->IsDeviceInstalled(&tuner));
    EXPECT_FALSE(KeyExists("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1234&PID_5678\\A1"));
}

TEST_F(Services, AFailedRemovalLeavesTheRegistryAloneAndIsReported)
{
    // A 32-bit process on 64-bit Windows cannot remove devices.
    winsim::MachineBuilder builder = TunerMachine("vista64");
    builder.then([](winsim::Machine& m) { m.devices().plug_usb(m, UsbDevice(0x1234, 0x5678, "A1")); });
    Start(builder);
    ASSERT_TRUE(dll->LoadDrvMgr());
    const HARDWARE_ID tuner = Record(HwBusUsb, "USB\\VID_1234&PID_5678", 0x1234, 0x5678);
    ASSERT_TRUE(dll->IsDeviceInstalled(&tuner));

    EXPECT_FALSE(dll->RemoveDevice(&tuner));
    EXPECT_FALSE(dll->UninstallByID("C:\\Drv\\tuner.inf", &tuner, "NTRBDA2", 0));

    EXPECT_TRUE(dll->IsDeviceInstalled(&tuner));
    EXPECT_TRUE(KeyExists("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1234&PID_5678\\A1"));
    EXPECT_TRUE(KeyExists(
        "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e96c-e325-11ce-bfc1-08002be10318}\\0007"));
    EXPECT_TRUE(machine->log().contains("SetupDiRemoveDevice failed with error"));
    EXPECT_EQ(State("NTRBDA2"), SERVICE_STOPPED) << "the service is still stopped and deleted";
}

TEST_F(Services, UninstallByIdWithAnEmptyServiceNameLeavesTheServices)
{
    Start(TunerMachine());
    ASSERT_TRUE(dll->LoadDrvMgr());
    const HARDWARE_ID tuner = Record(HwBusUsb, "USB\\VID_1234&PID_5678", 0x1234, 0x5678);

    EXPECT_TRUE(dll->UninstallByID("C:\\Drv\\tuner.inf", &tuner, "", 0));

    EXPECT_EQ(State("NTRBDA2"), SERVICE_RUNNING);
    EXPECT_TRUE(KeyExists(ServicesKey + "\\NTRBDA2"));
}

// The tuner's driver package: its driver is the kernel driver service NTRBDA2.
const char* const TunerPackage =
    "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Media\r\n"
    "ClassGUID={4d36e96c-e325-11ce-bfc1-08002be10318}\r\nProvider=%Mfg%\r\n"
    "[Manufacturer]\r\n%Mfg%=Models\r\n[Models]\r\n%Dev%=Dev.Install,USB\\VID_1234&PID_5678\r\n[Dev.Install]\r\n"
    "[Dev.Install.Services]\r\nAddService=NTRBDA2,0x00000002,Dev.Service\r\n"
    "[Dev.Service]\r\nServiceType=1\r\nStartType=3\r\nErrorControl=1\r\nServiceBinary=%12%\\ntrbda2.sys\r\n"
    "[Strings]\r\nMfg=\"Tavik\"\r\nDev=\"Tuner\"\r\n";

// A plugged tuner with its driver installed from the package: Plug and Play runs NTRBDA2 for it.
class DrivenTuner : public Services {
protected:
    void SetUp() override
    {
        Start(winsim::MachineBuilder("xp32").file("C:\\Drv\\tuner.inf", TunerPackage).then([](winsim::Machine& m) {
            m.devices().plug_usb(m, UsbDevice(0x1234, 0x5678, "A1"));
        }));
        ASSERT_TRUE(dll->LoadDrvMgr());
        BOOL restart = FALSE;
        ASSERT_TRUE(dll->InstallDevice(nullptr, &tuner, "C:\\Drv\\tuner.inf", &restart, 0, 0));
        ASSERT_EQ(Status("NTRBDA2"), SERVICE_RUNNING);
    }

    DWORD Status(const char* name) { return machine->services().status(*machine, name).dwCurrentState; }

    HARDWARE_ID tuner = Record(HwBusUsb, "USB\\VID_1234&PID_5678", 0x1234, 0x5678);
};

TEST_F(DrivenTuner, StopServiceWhileTheDeviceRunsFailsWithoutWaiting)
{
    const std::uint64_t start = machine->clock().now_ms();

    EXPECT_TRUE(dll->StopService("NTRBDA2"));

    EXPECT_TRUE(Logged("StopService() Error"));
    EXPECT_EQ(machine->clock().now_ms(), start) << "the stop control is refused at once";
    EXPECT_EQ(Status("NTRBDA2"), SERVICE_RUNNING);
}

TEST_F(DrivenTuner, UninstallByIdRemovesTheDeviceSoItsDriverStopsAndGoes)
{
    EXPECT_TRUE(dll->UninstallByID("C:\\Drv\\tuner.inf", &tuner, "NTRBDA2", 0));

    EXPECT_FALSE(dll->IsDeviceInstalled(&tuner));
    EXPECT_TRUE(Logged("Service stopped.\n"));
    EXPECT_FALSE(KeyExists(ServicesKey + "\\NTRBDA2"));
}

// Which DPInst program UninstallByID starts, by OS, flag and the programs
// beside the INF.
struct DpinstCase {
    const char* label;
    const char* preset;
    BYTE flag;
    std::vector<std::string> programs;  // in C:\Drv
    const char* started;                // nullptr: none
    bool missingBox;
};
void PrintTo(const DpinstCase& value, std::ostream* out) { *out << value.label; }

class DpinstBranch : public Services, public ::testing::WithParamInterface<DpinstCase> {};

TEST_P(DpinstBranch, UninstallByIdStartsDpinstFromTheInfFolder)
{
    const DpinstCase& c = GetParam();
    winsim::MachineBuilder builder = TunerMachine(c.preset);
    for (const std::string& program : c.programs)
        builder.program_file("C:\\Drv\\" + program, PlainProgram(4000));
    Start(builder);
    if (c.missingBox)
        machine->script().answer(IDOK, "Can't find DPInst.exe", "Can't find DPInst.exe");
    ASSERT_TRUE(dll->LoadDrvMgr());
    const HARDWARE_ID tuner = Record(HwBusUsb, "USB\\VID_1234&PID_5678", 0x1234, 0x5678);

    const bool result = dll->UninstallByID("C:\\Drv\\tuner.inf", &tuner, "NTRBDA2", c.flag);

    EXPECT_EQ(result, !c.missingBox);
    EXPECT_EQ(machine->message_boxes().size(), c.missingBox ? 1u : 0u);
    std::vector<std::string> started;
    for (const winsim::ProgramRunRecord& run : machine->programs().runs())
        started.push_back(run.command_line);
    if (c.started != nullptr) {
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0], std::string("\"C:\\Drv\\") + c.started + "\" /u \"C:\\Drv\\tuner.inf\" /D");
    } else {
        EXPECT_TRUE(started.empty());
    }
    // Only the SetupAPI way touches the service.
    const bool setupApiWay = c.started == nullptr && !c.missingBox;
    EXPECT_EQ(KeyExists(ServicesKey + "\\NTRBDA2"), !setupApiWay);
}

INSTANTIATE_TEST_SUITE_P(
    Services, DpinstBranch,
    ::testing::Values(DpinstCase{"Vista64OnlyX64", "vista64", 1, {"DPInstX64.exe"}, "DPInstX64.exe", false},
                      DpinstCase{"Vista64Both", "vista64", 1, {"DPInst.exe", "DPInstX64.exe"}, "DPInst.exe", false},
                      DpinstCase{"Vista32OnlyX64", "vista32", 1, {"DPInstX64.exe"}, nullptr, true},
                      DpinstCase{"Vista32", "vista32", 1, {"DPInst.exe"}, "DPInst.exe", false},
                      DpinstCase{"XpTakesSetupApi", "xp32", 1, {"DPInst.exe"}, nullptr, false},
                      DpinstCase{"FlagZeroTakesSetupApi", "vista64", 0, {"DPInst.exe"}, nullptr, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Services, UninstallByIdWaitsForDpinstAtMostAboutTwoHundredSeconds)
{
    Start(TunerMachine("vista64").program_file("C:\\Drv\\DPInst.exe", PlainProgram(600000)));
    const HARDWARE_ID tuner = Record(HwBusUsb, "USB\\VID_1234&PID_5678", 0x1234, 0x5678);
    const std::uint64_t start = machine->clock().now_ms();

    EXPECT_TRUE(dll->UninstallByID("C:\\Drv\\tuner.inf", &tuner, "", 1));

    const std::uint64_t waited = machine->clock().now_ms() - start;
    EXPECT_GE(waited, 199000u);
    EXPECT_LE(waited, 201000u);
    ASSERT_EQ(machine->programs().runs().size(), 1u);
    EXPECT_FALSE(machine->programs().runs()[0].exit_code.has_value()) << "DPInst is left running";
}

TEST_F(Services, UninstallByIdRefusesAnInfPathThatWouldBreakDpinstsCommandLine)
{
    Start(TunerMachine("vista64").program_file("C:\\Drv\\DPInst.exe", PlainProgram(0)));
    const HARDWARE_ID tuner = Record(HwBusUsb, "USB\\VID_1234&PID_5678", 0x1234, 0x5678);

    EXPECT_FALSE(dll->UninstallByID("C:\\Drv\\tuner.inf\" /q \"x", &tuner, "", 1));
    EXPECT_FALSE(dll->UninstallByID("tuner.inf", &tuner, "", 1));

    EXPECT_TRUE(machine->programs().runs().empty());
    EXPECT_TRUE(machine->log().contains("Refused INF path"));
}

}  // namespace
