// A silent uninstall deletes the service that the product's settings name only when the product's
// own INF adds it: another vendor's driver of that name, added by that vendor's package for other
// devices, stays.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>

#include "../support/run_program.h"
#include "../support/sandbox.h"
#include "DeviceMachine.h"

#include "winsim/machine.h"
#include "winsim/registry.h"
#include "winsim/services.h"

namespace {

// Runs the tool and winsim as separate processes on a machine folder in a sandbox and checks which
// services outlive a silent uninstall. The machine starts as JSON text built around the service
// name under test; winsim turns it into a folder, and the tool finds that folder through an
// environment variable. The processes share state only through this folder, so the checks open it
// afresh after the tool has exited. The log is read as well, to tell a service that was
// deliberately kept from one that was merely left over.
struct GuardCase {
    const char* label;
    const char* serviceName;  // the product's ServiceName setting
    // True expects the service's key gone and no refusal in the log; false expects the key kept
    // and the refusal logged.
    bool deleted;
};

void PrintTo(const GuardCase& c, std::ostream* out) { *out << c.label; }

// A JSON string of the text.
std::string Json(const std::string& text)
{
    // Backslashes, quotes, CR and LF are escaped, so a\b becomes "a\\b" with its quotes. The text
    // must hold no other control characters, since JSON does not allow them raw.
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') {
            quoted += '\\';
            quoted += c;
        } else if (c == '\r') {
            quoted += "\\r";
        } else if (c == '\n') {
            quoted += "\\n";
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string ServiceEntries(const std::string& name)
{
    // The key is already quoted and escaped here, so it is joined in as it stands. The four values
    // share it and end without a comma; the caller puts one between two services. Type 1 is a
    // kernel driver and Start 3 means started on demand.
    const std::string key = Json("HKLM\\SYSTEM\\CurrentControlSet\\Services\\" + name);
    return "{\"key\": " + key + ", \"name\": \"Type\", \"type\": \"REG_DWORD\", \"data\": 1},"
           "{\"key\": " + key + ", \"name\": \"Start\", \"type\": \"REG_DWORD\", \"data\": 3},"
           "{\"key\": " + key + ", \"name\": \"ErrorControl\", \"type\": \"REG_DWORD\", \"data\": 1},"
           "{\"key\": " + key + ", \"name\": \"ImagePath\", \"type\": \"REG_EXPAND_SZ\", \"data\": " +
           Json("system32\\drivers\\" + name + ".sys") + "}";
}

// Product 777's INF adds its driver tv777; another vendor's package in the store (oem5.inf, for its
// own device) adds vnddrv. Both services are registered.
std::string Description(const char* serviceName)
{
    // Only the last line differs between cases. The INF name and VID_1E3B&PID_7771 must match the
    // INF file written below, and 777 is the device id that the tests pass to the tool.
    const std::string ini = "[TV777]\r\nQ_HardwareID=777\r\nInstallDriver=777\r\nbEnableType=1\r\n"
                            "OemProductName=Tavik TV-777\r\ndriverXPPath32=inf\\TV777\r\nDrvInstallType_XP32=3\r\n"
                            "InfFileNameXp32_0=tv777.inf\r\nVidPidHwNameXp32_0=VID_1E3B&PID_7771\r\n"
                            "ServiceNameXp32_0=" + std::string(serviceName) + "\r\n";
    const std::string tool = "C:\\Program Files\\Tavikon\\";
    // Paths built at run time are escaped by Json, while the fixed ones are escaped by hand for
    // both C++ and JSON: four backslashes in the source are two in the JSON and one in the path.
    // ServiceEntries returns finished JSON and must not be quoted again.
    return "{\"os\": \"xp32\", \"program\": " + Json(tool + "qInst_Tools.exe") +
           ", \"files\": ["
           "{\"path\": " + Json(tool + "drvInstall.ini") + ", \"text\": " + Json(ini) + "},"
           "{\"path\": " + Json(tool + "inf\\TV777\\tv777.inf") + ", \"text\": " +
           Json(Inf({"USB\\VID_1E3B&PID_7771"}, "tv777")) + "},"
           "{\"path\": " + Json(tool + "inf\\TV777\\tv777.sys") + ", \"text\": \"driver\"},"
           "{\"path\": \"C:\\\\WINDOWS\\\\inf\\\\oem5.inf\", \"text\": " +
           Json(Inf({"USB\\VID_0BDA&PID_1234"}, "vnddrv")) + "},"
           "{\"path\": \"C:\\\\WINDOWS\\\\system32\\\\drivers\\\\vnddrv.sys\", \"text\": \"driver\"},"
           "{\"path\": \"C:\\\\WINDOWS\\\\system32\\\\drivers\\\\tv777.sys\", \"text\": \"driver\"}"
           "], \"registry\": [" + ServiceEntries("vnddrv") + "," + ServiceEntries("tv777") + "]}";
}

// The sandbox belongs to the fixture object, and GoogleTest makes a new one for each test, so no
// machine carries over from one case to the next.
class ServiceGuardRunTest : public ::testing::TestWithParam<GuardCase> {
protected:
    // A machine made from the description for the product's ServiceName setting.
    std::string MakeMachine(const char* serviceName)
    {
        const std::string description = (sandbox_.path() / "tv777.json").string();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before winsim reads it.
        std::ofstream(description) << Description(serviceName);
        const std::string machine = (sandbox_.path() / "machine").string();
        const ProgramResult made = RunProgram(ShellQuoted(WINSIM_PROGRAM) + " new " + ShellQuoted(machine) + " --from " +
                                              ShellQuoted(description));
        // A fatal assertion cannot be used in a function that returns a value, so callers must
        // check HasFailure() before they use the machine.
        EXPECT_EQ(made.exitCode, 0) << made.output;
        return machine;
    }

    static ProgramResult RunTool(const std::string& machine, const std::string& parameters)
    {
        // The parameters are left unquoted so that the shell splits "0 777 /s" into three
        // arguments. The offscreen platform lets Qt start without a display, and a run that hangs
        // is stopped after 120 seconds with exit code 124.
        return RunProgram("env WINSIM_MACHINE=" + ShellQuoted(machine) +
                          " QT_QPA_PLATFORM=offscreen WINSIM_CLOCK_SPEED=20 timeout 120 " +
                          ShellQuoted(QINST_TOOLS_PROGRAM) + " " + parameters);
    }

    Sandbox sandbox_;
};

TEST_P(ServiceGuardRunTest, TheUninstallDeletesOnlyAServiceThatTheProductsInfAdds)
{
    const GuardCase& c = GetParam();
    const std::string machine = MakeMachine(c.serviceName);
    ASSERT_FALSE(HasFailure());

    const ProgramResult run = RunTool(machine, "0 777 /s");
    EXPECT_EQ(run.exitCode, 0) << run.output;

    auto opened = winsim::Machine::open(machine);
    const std::string services = std::string(winsim::kServicesKey) + "\\";
    // Opening a missing key gives null, so one comparison serves both cases: for vnddrv the key
    // must be there, for tv777 it must not.
    EXPECT_EQ(opened->registry().open(services + c.serviceName) == nullptr, c.deleted);
    const ProgramResult log = RunProgram(ShellQuoted(WINSIM_PROGRAM) + " log --machine " + ShellQuoted(machine));
    EXPECT_EQ(log.output.find(std::string("Service ") + c.serviceName + " is no driver of the product") !=
                  std::string::npos,
              !c.deleted)
        << log.output;
    // The other service is never touched.
    const std::string other = std::string(c.serviceName) == "vnddrv" ? "tv777" : "vnddrv";
    EXPECT_NE(opened->registry().open(services + other), nullptr);
}

// With the device plugged in, Plug and Play runs the installed driver; the uninstall removes the
// device first, so the driver stops, the stop finds it stopped and the service goes.
TEST_F(ServiceGuardRunTest, APluggedDevicesRunningDriverStopsWithItsDeviceAndGoes)
{
    // This test shares the fixture but has no parameter, so it names the service itself;
    // GetParam() must not be called here.
    const std::string machine = MakeMachine("tv777");
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(RunProgram(ShellQuoted(WINSIM_PROGRAM) + " plug usb 1E3B 7771 --machine " + ShellQuoted(machine)).exitCode, 0);
    const ProgramResult install = RunTool(machine, "1 777 /s");
    ASSERT_EQ(install.exitCode, 0) << install.output;
    {
        // The block drops this view of the machine before the uninstall changes the folder; the
        // later checks open a new one. Seeing the driver run first gives the "Service stopped."
        // check below its meaning.
        auto installed = winsim::Machine::open(machine);
        EXPECT_EQ(installed->services().status(*installed, "tv777").dwCurrentState, DWORD(SERVICE_RUNNING));
    }

    const ProgramResult uninstall = RunTool(machine, "0 777 /s");
    EXPECT_EQ(uninstall.exitCode, 0) << uninstall.output;
    auto opened = winsim::Machine::open(machine);
    EXPECT_EQ(opened->registry().open(std::string(winsim::kServicesKey) + "\\tv777"), nullptr);
    const ProgramResult log = RunProgram(ShellQuoted(WINSIM_PROGRAM) + " log --machine " + ShellQuoted(machine));
    EXPECT_NE(log.output.find("Service stopped."), std::string::npos) << log.output;
}

INSTANTIATE_TEST_SUITE_P(Program, ServiceGuardRunTest,
                         ::testing::Values(GuardCase{"AnotherVendorsDriverStays", "vnddrv", false},
                                           GuardCase{"TheProductsDriverGoes", "tv777", true}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
