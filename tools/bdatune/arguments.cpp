#include "arguments.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>
#include <stdexcept>

namespace bdatune {

namespace {

const std::map<std::string, adapter::EepromVariant> kEepromVariants = {
    {"valid", adapter::EepromVariant::Valid},
    {"config-below-20", adapter::EepromVariant::ConfigBelow20},
    {"wrong-boot-byte", adapter::EepromVariant::WrongBootByte},
    {"blank", adapter::EepromVariant::Blank},
};

const char* const kFaults[] = {"none", "no-demodulator", "no-tuner", "missing-endpoint", "timeout", "stall",
                               "disconnect"};

// A whole number within [minimum, maximum], decimal or 0x hex.
bool ParseNumber(const std::string& text, int64_t minimum, int64_t maximum, int64_t& number)
{
    try {
        size_t used = 0;
        const bool hex = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
        number = std::stoll(hex ? text.substr(2) : text, &used, hex ? 16 : 10);
        return used == text.size() - (hex ? 2 : 0) && number >= minimum && number <= maximum;
    } catch (const std::exception&) {
        return false;
    }
}

// Parses the commands from args[i] on; false with a message on stderr when they are wrong.
bool ParseCommands(const std::vector<std::string>& args, size_t i, std::vector<Command>& commands)
{
    while (i < args.size()) {
        Command command;
        const std::string& word = args[i++];
        int64_t number = 0;
        if (word == "tune") {
            if (i >= args.size() || !ParseNumber(args[i], INT32_MIN, INT32_MAX, number)) {
                std::cerr << "bdatune: tune needs a frequency in kHz\n";
                return false;
            }
            command.name = "tune";
            command.frequencyKHz = int32_t(number);
            ++i;
            if (i < args.size() && args[i] == "--bandwidth") {
                if (i + 1 >= args.size() || !ParseNumber(args[i + 1], 1, INT32_MAX, number)) {
                    std::cerr << "bdatune: tune --bandwidth needs a number of MHz\n";
                    return false;
                }
                command.bandwidthMHz = int32_t(number);
                i += 2;
            }
        } else if (word == "stats") {
            command.name = "stats";
        } else if (word == "pids") {
            if (i >= args.size() || (args[i] != "add" && args[i] != "remove")) {
                std::cerr << "bdatune: pids needs add or remove\n";
                return false;
            }
            command.name = "pids-" + args[i++];
            while (i < args.size() && ParseNumber(args[i], 0, UINT32_MAX, number)) {
                command.pids.push_back(uint32_t(number));
                ++i;
            }
            if (command.pids.empty()) {
                std::cerr << "bdatune: pids " << command.name.substr(5) << " needs PIDs\n";
                return false;
            }
        } else if (word == "i2c") {
            if (i + 1 >= args.size() || args[i] != "write" || !ParseNumber(args[i + 1], 0, 0xFF, number)) {
                std::cerr << "bdatune: i2c write needs an address and bytes\n";
                return false;
            }
            command.name = "i2c-write";
            command.address = uint8_t(number);
            i += 2;
            while (i < args.size() && ParseNumber(args[i], 0, 0xFF, number)) {
                command.bytes.push_back(uint8_t(number));
                ++i;
            }
            if (command.bytes.empty()) {
                std::cerr << "bdatune: i2c write needs an address and bytes\n";
                return false;
            }
        } else if (word == "record") {
            if (i + 2 >= args.size() || args[i + 1] != "--seconds" || !ParseNumber(args[i + 2], 1, 3600, number)) {
                std::cerr << "bdatune: record needs FILE --seconds N (1 to 3600)\n";
                return false;
            }
            command.name = "record";
            command.path = args[i];
            command.seconds = uint32_t(number);
            i += 3;
        } else {
            std::cerr << "bdatune: unknown command " << word << "\n";
            return false;
        }
        commands.push_back(command);
    }
    return true;
}

}  // namespace

bool ParseArguments(const std::vector<std::string>& args, Options& options, bool& help)
{
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].rfind("-", 0) != 0) {
            if (!ParseCommands(args, i, options.commands)) {
                return false;
            }
            break;
        }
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
        } else if (arg == "--as-user") {
            options.asUser = true;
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
        } else if (arg == "--machine") {
            const std::string* v = value();
            if (v == nullptr) {
                return false;
            }
            options.machine = *v;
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
        options.explicitAdapter = options.explicitAdapter || arg == "--eeprom" || arg == "--bandwidth" ||
                                  arg == "--driver";
    }
    const char* environmentMachine = std::getenv("WINSIM_MACHINE");
    if (options.machine.empty() && environmentMachine != nullptr) {
        options.machine = environmentMachine;
    }
    if (!options.machine.empty() && options.explicitAdapter) {
        std::cerr << "bdatune: with a machine, the driver, its service key and the adapter's EEPROM are the "
                     "machine's (no --driver, --bandwidth or --eeprom)\n";
        return false;
    }
    return true;
}

}  // namespace bdatune
