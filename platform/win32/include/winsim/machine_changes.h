// Changes that any process may ask of a machine folder, also while a program holds it: plugging a
// USB device in, pulling a device out, saving. The process that holds the folder applies them to its
// own model (its windows see the device arrive) and saves; without a holder the asking process holds
// the folder for the change itself.
//
//     winsim::MachineChange plug{.kind = winsim::MachineChange::Kind::plug,
//                                .device = {.vendor = 0x1234, .product = 0x5678}};
//     winsim::ChangeResult result = winsim::change_machine(folder, plug);
//     std::cout << result.message;  // "USB\VID_1234&PID_5678\...: plugged in, driver tunerdrv"
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "devices.h"

namespace winsim {

class Machine;

struct MachineChange {
  enum class Kind { plug, unplug, save };
  Kind kind = Kind::save;
  UsbDevice device{};                     // plug
  std::optional<std::uint64_t> after_ms{};  // plug: once this much machine time has passed
  std::string instance_id{};              // unplug
};

struct ChangeResult {
  bool done = false;
  std::string message{};  // what was done, or why nothing was
};

// Makes the change on this machine under its lock and saves it.
ChangeResult apply_change(Machine& machine, const MachineChange& change);

// Makes the change on the machine in `folder`, through the process that holds it if one does.
// Throws MachineError for a folder without a machine, MachineInUse when its holder takes no changes.
ChangeResult change_machine(const std::filesystem::path& folder, const MachineChange& change);

}  // namespace winsim
