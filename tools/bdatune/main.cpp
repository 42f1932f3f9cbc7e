// bdatune: plugs the simulated DVB-T adapter into the simulated kernel, loads the driver module,
// starts the device, opens its filter and prints what the driver reported.
#include <adapter/dvbt_adapter.h>
#include <ksim/kernel.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: bdatune [options]\n"
    "\n"
    "Plugs the simulated DVB-T adapter into the simulated kernel, loads the ntrbda2 driver,\n"
    "starts the device, opens its BDA filter and prints what the driver reported.\n"
    "\n"
    "options:\n"
    "  --eeprom VARIANT   valid (default), config-below-20, wrong-boot-byte, blank\n"
    "  --fault FAULT      none (default), no-demodulator, no-tuner, missing-endpoint,\n"
    "                     timeout (one answer times out at start), stall (the command pipe\n"
    "                     stalls before the open), disconnect (the adapter leaves before the open)\n"
    "  --full-speed       the adapter runs at full speed (64-byte bulk packets)\n"
    "  --bandwidth N      the driver's service value \"bandwidth\" (a DWORD)\n"
    "  --driver PATH      the driver module (default: ntrbda2.so beside this program)\n"
    "  --help             this text\n";

struct Options {
    adapter::EepromVariant eeprom = adapter::EepromVariant::Valid;
    std::string fault = "none";
    bool fullSpeed = false;
    std::optional<uint32_t> bandwidth;
    std::string driverPath;
};

const std::map<std::string, adapter::EepromVariant> kEepromVariants = {
    {"valid", adapter::EepromVariant::Valid},
    {"config-below-20", adapter::EepromVariant::ConfigBelow20},
    {"wrong-boot-byte", adapter::EepromVariant::WrongBootByte},
    {"blank", adapter::EepromVariant::Blank},
};

const char* const kFaults[] = {"none", "no-demodulator", "no-tuner", "missing-endpoint", "timeout", "stall",
                               "disconnect"};

std::string DefaultDriverPath()
{
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ntrbda2.so").string();
}

// Parses the command line; false with a message on stderr when it is wrong.
bool ParseArguments(const std::vector<std::string>& args, Options& options, bool& help)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&]() -> const std::string* {
            if (i + 1 >= args.size()) {
                std::cerr << "bdatune: " << arg << " needs a value\n";
                return nullptr;
            }
            return &args[++i];
        };
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--full-speed") {
            options.fullSpeed = true;
        } else if (arg == "--eeprom") {
            const std::string* v = value();
            if (v == nullptr) {
                return false;
            }
            auto found = kEepromVariants.find(*v);
            if (found == kEepromVariants.end()) {
                std::cerr << "bdatune: unknown EEPROM variant " << *v << "\n";
                return false;
            }
            options.eeprom = found->second;
        } else if (arg == "--fault") {
            const std::string* v = value();
            if (v == nullptr) {
                return false;
            }
            if (std::find(std::begin(kFaults), std::end(kFaults), *v) == std::end(kFaults)) {
                std::cerr << "bdatune: unknown fault " << *v << "\n";
                return false;
            }
            options.fault = *v;
        } else if (arg == "--bandwidth") {
            const std::string* v = value();
            if (v == nullptr) {
                return false;
            }
            try {
                size_t used = 0;
                unsigned long number = std::stoul(*v, &used);
                if (used != v->size() || number > 0xFFFFFFFFul) {
                    throw std::out_of_range(*v);
                }
                options.bandwidth = uint32_t(number);
            } catch (const std::exception&) {
                std::cerr << "bdatune: bad bandwidth " << *v << "\n";
                return false;
            }
        } else if (arg == "--driver") {
            const std::string* v = value();
            if (v == nullptr) {
                return false;
            }
            options.driverPath = *v;
        } else {
            std::cerr << "bdatune: unknown option " << arg << "\n";
            return false;
        }
    }
    return true;
}

std::string StatusText(NTSTATUS status)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", uint32_t(status));
    return text;
}

void PrintNewLog(const ksim::Kernel& kernel, size_t& printed)
{
    const std::vector<std::string> log = kernel.Log();
    for (; printed < log.size(); ++printed) {
        std::cout << "  " << log[printed];
        if (log[printed].empty() || log[printed].back() != '\n') {
            std::cout << '\n';
        }
    }
}

int Run(const Options& options)
{
    adapter::AdapterOptions adapterOptions;
    adapterOptions.eeprom = adapter::MakeEepromImage(options.eeprom);
    adapterOptions.highSpeed = !options.fullSpeed;
    adapterOptions.demodulator.present = options.fault != "no-demodulator";
    adapterOptions.tuner.present = options.fault != "no-tuner";
    adapter::DvbtAdapter adapter(adapterOptions);
    if (options.fault == "missing-endpoint") {
        adapter.OmitEndpoint(adapter::kStreamEndpoint);
    }
    if (options.fault == "timeout") {
        adapter.TimeOutTransfers(adapter::kResponseEndpoint, 1);
    }

    ksim::Kernel kernel;
    size_t printed = 0;
    ksim::ServiceValues values;
    if (options.bandwidth) {
        values["bandwidth"] = ksim::RegistryValue::Dword(*options.bandwidth);
    }
    const std::string driverPath = options.driverPath.empty() ? DefaultDriverPath() : options.driverPath;
    ksim::Driver& driver = kernel.LoadDriver(driverPath, "ntrbda2", values);
    std::cout << "load " << driverPath << ": " << StatusText(driver.EntryStatus()) << "\n";
    PrintNewLog(kernel, printed);
    if (!NT_SUCCESS(driver.EntryStatus())) {
        return 1;
    }

    ksim::DeviceNode& node = kernel.PlugUsbDevice(adapter, driver);
    char ids[16];
    std::snprintf(ids, sizeof(ids), "%04X:%04X", adapter::kVendorId, adapter::kProductId);
    std::cout << "plug USB " << ids << ", add device: " << StatusText(node.AddStatus()) << "\n";
    if (!NT_SUCCESS(node.AddStatus())) {
        return 1;
    }
    const NTSTATUS started = node.Start();
    std::cout << "start device: " << StatusText(started) << "\n";
    PrintNewLog(kernel, printed);
    if (!NT_SUCCESS(started)) {
        node.Remove();
        return 1;
    }

    if (options.fault == "stall") {
        adapter.StallEndpoint(adapter::kCommandEndpoint);
    }
    if (options.fault == "disconnect") {
        adapter.Disconnect();
    }
    std::unique_ptr<ksim::FileHandle> filter;
    const NTSTATUS opened = node.OpenFilter(filter);
    std::cout << "open filter: " << StatusText(opened) << "\n";
    PrintNewLog(kernel, printed);
    if (filter) {
        filter->Close();
        std::cout << "close filter\n";
        PrintNewLog(kernel, printed);
    }
    if (options.fault == "disconnect") {
        node.SurpriseRemove();
    }
    node.Remove();
    return NT_SUCCESS(opened) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    bool help = false;
    if (!ParseArguments(std::vector<std::string>(argv + 1, argv + argc), options, help)) {
        std::cerr << kUsage;
        return 2;
    }
    if (help) {
        std::cout << kUsage;
        return 0;
    }
    try {
        return Run(options);
    } catch (const std::exception& error) {
        std::cerr << "bdatune: " << error.what() << "\n";
        return 1;
    }
}
