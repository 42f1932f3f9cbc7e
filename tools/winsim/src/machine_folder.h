// The machine a command works on: the folder --machine names, else WINSIM_MACHINE.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "winsim/machine.h"

namespace winsim_tool {

// Throws UsageError when neither names a folder.
std::filesystem::path machine_folder(const std::string& machine_option);
// The machine's state to show (Machine::read: a running program holding it is asked for its own).
// Throws UsageError, winsim::MachineError when the folder holds no machine.
std::shared_ptr<winsim::Machine> read_machine(const std::string& machine_option);
// The machine held by this command while it changes it; winsim::MachineInUse when a program holds it.
std::shared_ptr<winsim::Machine> open_machine(const std::string& machine_option);

}  // namespace winsim_tool
