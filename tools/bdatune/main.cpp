// bdatune: plugs the simulated DVB-T adapter into the simulated kernel, loads the driver module,
// starts the device, opens its filter, prints what the driver reported and runs the commands given:
// tune, read the signal statistics, map PIDs, record the transport stream. On a simulated Windows
// machine it runs the driver the machine has installed for its plugged adapter.
#include "arguments.h"
#include "bda_session.h"
#include "installed_driver.h"
#include "machine_driver.h"

#include <adapter/dvbt_adapter.h>
#include <ksim/kernel.h>
#include <windows_errors/error_text.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: bdatune [options] [command ...]\n"
    "\n"
    "Plugs the simulated DVB-T adapter into the simulated kernel, loads the ntrbda2 driver,\n"
    "starts the device, opens its BDA filter, prints what the driver reported and runs the\n"
    "commands in order. With a machine (--machine DIR or WINSIM_MACHINE), the adapter plugged\n"
    "into it, its driver's module and the driver's service key are the machine's.\n"
    "The antenna carries 474000 and 522000 kHz (8 MHz) and 690000 kHz\n"
    "(7 MHz). Time is the simulated kernel's.\n"
    "\n"
    "commands:\n"
    "  tune FREQ_KHZ [--bandwidth N]   tune the tuner node (then the bandwidth N MHz, when given);\n"
    "                                  fails without a lock\n"
    "  stats                           print the lock and presence flags, the signal strength and\n"
    "                                  quality in percent and the demodulator's bit error count\n"
    "  pids add PID...                 map PIDs on the PID-filter node (decimal or 0x hex)\n"
    "  pids remove PID...              unmap PIDs\n"
    "  i2c write ADDRESS BYTE...       raw write on the adapter's I2C bus (8-bit address)\n"
    "  record FILE --seconds N         write N seconds of the transport stream to FILE, up to the\n"
    "                                  last whole picture and audio frame; fails without packets\n"
    "\n"
    "options:\n"
    "  --machine DIR      the simulated Windows machine whose installed driver runs\n"
    "  --eeprom VARIANT   valid (default), config-below-20, wrong-boot-byte, blank\n"
    "  --fault FAULT      none (default), no-demodulator, no-tuner, missing-endpoint,\n"
    "                     timeout (one answer times out at start), stall (the command pipe\n"
    "                     stalls before the open), disconnect (the adapter leaves before the open)\n"
    "  --full-speed       the adapter runs at full speed (64-byte bulk packets)\n"
    "  --as-user          open the filter as a standard user's program (by default as an\n"
    "                     administrator's tool with the load-driver privilege enabled)\n"
    "  --bandwidth N      the driver's service value \"bandwidth\" (a DWORD)\n"
    "  --driver PATH      the driver module (default: ntrbda2.so beside this program)\n"
    "  --help             this text\n";

std::string DefaultDriverPath()
{
    // Resolves the program's own file through Linux's /proc, so the module is found whatever the
    // working directory is. A failure throws, and main reports it.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ntrbda2.so").string();
}

using windows_errors::ntstatus_text;

// Command names here are the joined forms, such as "pids-add" for "pids add" on the command line.
// The result is what decides whether Run goes on to the next command.
bool RunCommand(bdatune::BdaSession& session, const bdatune::Command& command)
{
    if (command.name == "tune") {
        return session.Tune(command.frequencyKHz, command.bandwidthMHz);
    }
    if (command.name == "stats") {
        return session.PrintStatistics();
    }
    if (command.name == "pids-add") {
        return session.MapPids(command.pids);
    }
    if (command.name == "pids-remove") {
        return session.UnmapPids(command.pids);
    }
    if (command.name == "i2c-write") {
        return session.WriteI2c(command.address, command.bytes);
    }
    // Every name not matched above ends up here, so a new command needs its own branch before this
    // line.
    return session.Record(command.path, command.seconds);
}

// "474000 kHz (8 MHz), 522000 kHz (8 MHz), ..."
std::string AntennaText(const std::vector<adapter::AntennaChannel>& antenna)
{
    std::string text;
    for (const adapter::AntennaChannel& channel : antenna) {
        // The separator goes in front of each channel but the first. An empty list gives an empty
        // text, for which the session leaves out its note about the antenna.
        text += (text.empty() ? "" : ", ") + std::to_string(channel.frequencyKHz) + " kHz (" +
                std::to_string(channel.bandwidthMHz) + " MHz)";
    }
    return text;
}

void PrintNewLog(const ksim::Kernel& kernel, size_t& printed)
{
    // Log returns all entries, so the caller's counter marks where the last call stopped: with 3
    // printed and 5 in the log, entries 3 and 4 are shown and the counter becomes 5. One counter
    // must serve the whole run, or lines would appear twice.
    const std::vector<std::string> log = kernel.Log();
    for (; printed < log.size(); ++printed) {
        std::cout << "  " << log[printed];
        // Emptiness is tested before back(), which is undefined on an empty string. Entries that
        // bring their own newline get no second one.
        if (log[printed].empty() || log[printed].back() != '\n') {
            std::cout << '\n';
        }
    }
}

// The driver the machine has installed for its adapter; nullopt with the reason on stderr.
std::optional<bdatune::InstalledDriver> FindDriverOnMachine(const std::string& folder,
                                                            std::shared_ptr<winsim::Machine>& machine)
{
    try {
        // The machine is handed out through the parameter because Run needs it again for loading
        // the driver. It may be set even when nullopt is returned, if the folder could be read but
        // no driver was found.
        machine = bdatune::ReadMachine(folder);
        bdatune::InstalledDriver driver =
            bdatune::FindInstalledDriver(*machine, adapter::kVendorId, adapter::kProductId);
        std::cout << "machine " << folder << ": adapter " << driver.instanceId << ", service "
                  << driver.service << ", image " << driver.image << "\n";
        return driver;
    } catch (const bdatune::InstalledDriverError& error) {
        std::cerr << "bdatune: " << error.what() << "\n";
        return std::nullopt;
    }
}

// Goes through the life of a device in order: load, add, start, open, commands, close, remove.
// Each stage prints its status followed by the kernel log lines it caused, and a failure ends the
// run with exit code 1.
int Run(const bdatune::Options& options)
{
    std::shared_ptr<winsim::Machine> machine;
    std::optional<bdatune::InstalledDriver> installed;
    if (!options.machine.empty()) {
        installed = FindDriverOnMachine(options.machine, machine);
        if (!installed) {
            return 1;
        }
    }

    adapter::AdapterOptions adapterOptions;
    // The chosen variant comes first, and a machine's identity then overwrites it with an image of
    // its own.
    adapterOptions.eeprom = adapter::MakeEepromImage(options.eeprom);
    if (installed) {
        bdatune::TakeIdentity(adapterOptions, installed->identity);
    }
    adapterOptions.highSpeed = !options.fullSpeed;
    adapterOptions.demodulator.present = options.fault != "no-demodulator";
    adapterOptions.tuner.present = options.fault != "no-tuner";
    // The adapter outlives the kernel that holds it on its bus, and runs on the kernel's clock.
    ksim::Kernel* clockSource = nullptr;
    // The lambda holds a reference to the pointer, not its present null value, so the assignment
    // after the kernel is built takes effect. The clock must not be called before that. Kernel
    // time is in 100 ns units: 50,000,000 becomes 5,000,000,000 ns, or 5 seconds.
    adapterOptions.clock = [&clockSource] { return std::chrono::nanoseconds(clockSource->Now() * 100); };
    adapter::DvbtAdapter adapter(adapterOptions);
    // This fault and the timeout are set before the adapter is plugged in, so the driver meets
    // them while it is being added and started.
    if (options.fault == "missing-endpoint") {
        adapter.OmitEndpoint(adapter::kStreamEndpoint);
    }
    if (options.fault == "timeout") {
        adapter.TimeOutTransfers(adapter::kResponseEndpoint, 1);
    }

    ksim::Kernel kernel;
    clockSource = &kernel;
    size_t printed = 0;
    ksim::ServiceValues values;
    if (options.bandwidth) {
        // These values go to the plain LoadDriver call below. A machine's driver gets its service
        // values from the machine's registry instead.
        values["bandwidth"] = ksim::RegistryValue::Dword(*options.bandwidth);
    }
    // A machine's module comes first, then the path given with --driver, then the module beside
    // this program.
    const std::string driverPath = installed          ? installed->hostModule.string()
                                   : options.driverPath.empty() ? DefaultDriverPath()
                                                                : options.driverPath;
    ksim::Driver& driver = installed ? bdatune::LoadInstalledDriver(kernel, machine, *installed)
                                     : kernel.LoadDriver(driverPath, "ntrbda2", values);
    std::cout << "load " << driverPath << ": " << ntstatus_text(driver.EntryStatus()) << "\n";
    PrintNewLog(kernel, printed);
    if (!NT_SUCCESS(driver.EntryStatus())) {
        return 1;
    }

    ksim::DeviceNode& node = kernel.PlugUsbDevice(adapter, driver);
    char ids[16];
    // Takes the ids from the options, so with a machine they are those of its device. Nine
    // characters and the NUL fit the buffer.
    std::snprintf(ids, sizeof(ids), "%04X:%04X", adapterOptions.identity.vendorId, adapterOptions.identity.productId);
    std::cout << "plug USB " << ids << ", add device: " << ntstatus_text(node.AddStatus()) << "\n";
    if (!NT_SUCCESS(node.AddStatus())) {
        return 1;
    }
    const NTSTATUS started = node.Start();
    std::cout << "start device: " << ntstatus_text(started) << "\n";
    PrintNewLog(kernel, printed);
    if (!NT_SUCCESS(started)) {
        // A device that was added but failed to start still has to be removed before the run ends.
        node.Remove();
        return 1;
    }

    // Stalling or disconnecting waits until the start has succeeded, so it is the open and the
    // commands that run into the fault.
    if (options.fault == "stall") {
        adapter.StallEndpoint(adapter::kCommandEndpoint);
    }
    if (options.fault == "disconnect") {
        adapter.Disconnect();
    }
    std::unique_ptr<ksim::FileHandle> filter;
    const ksim::Caller caller = options.asUser ? ksim::Caller::StandardUser() : ksim::Caller::Administrator();
    const NTSTATUS opened = node.OpenFilter(filter, nullptr, caller);
    std::cout << "open filter: " << ntstatus_text(opened) << " (as " << caller.account << ")\n";
    PrintNewLog(kernel, printed);
    // With no commands given, the result of the open alone decides the exit code.
    bool done = NT_SUCCESS(opened);
    if (filter) {
        bdatune::BdaSession session(kernel, *filter, std::cout, AntennaText(adapterOptions.antenna));
        for (const bdatune::Command& command : options.commands) {
            // The first failed command ends the sequence, since later ones may rely on it, as
            // record does on tune. The filter is still closed and the device removed below.
            done = RunCommand(session, command);
            PrintNewLog(kernel, printed);
            if (!done) {
                break;
            }
        }
        filter->Close();
        std::cout << "close filter\n";
        PrintNewLog(kernel, printed);
    }
    // The adapter has already gone from the bus, so the driver is told of the surprise removal
    // before the ordinary remove, the order in which Windows reports an unplugged device.
    if (options.fault == "disconnect") {
        node.SurpriseRemove();
    }
    node.Remove();
    return done ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    bdatune::Options options;
    bool help = false;
    // Exit code 2 marks a command line that could not be used, apart from 1 for a run that failed.
    if (!bdatune::ParseArguments(std::vector<std::string>(argv + 1, argv + argc), options, help)) {
        std::cerr << "Try 'bdatune --help'.\n";
        return 2;
    }
    if (help) {
        std::cout << kUsage;
        return 0;
    }
    // Turns exceptions from the run, such as an unreadable program link in DefaultDriverPath, into
    // a message and exit code 1 instead of an abort.
    try {
        return Run(options);
    } catch (const std::exception& error) {
        std::cerr << "bdatune: " << error.what() << "\n";
        return 1;
    }
}
