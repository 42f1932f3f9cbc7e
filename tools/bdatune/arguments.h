// bdatune's command line: the options, then the commands in order.
#pragma once

#include <adapter/eeprom_image.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bdatune {

struct Command {
    std::string name;  // tune, stats, pids-add, pids-remove, i2c-write, record
    int32_t frequencyKHz = 0;
    int32_t bandwidthMHz = 0;
    std::vector<uint32_t> pids;
    uint8_t address = 0;
    std::vector<uint8_t> bytes;
    std::string path;
    uint32_t seconds = 0;
};

struct Options {
    std::vector<Command> commands;
    adapter::EepromVariant eeprom = adapter::EepromVariant::Valid;
    std::string fault = "none";
    bool fullSpeed = false;
    bool asUser = false;
    std::optional<uint32_t> bandwidth;
    std::string driverPath;
    std::string machine;  // the machine folder; empty: no machine
    bool explicitAdapter = false;  // --driver, --bandwidth or --eeprom given
};

// Parses the command line (without the program name); false with a message on stderr when it is
// wrong. WINSIM_MACHINE names the machine when --machine does not.
bool ParseArguments(const std::vector<std::string>& args, Options& options, bool& help);

}  // namespace bdatune
