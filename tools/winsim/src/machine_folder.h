// The machine a command works on: the folder --machine names, else WINSIM_MACHINE.
#pragma once

#include <memory>
#include <string>

#include "winsim/machine.h"

namespace winsim_tool {

// Throws UsageError when neither names a folder, winsim::MachineError when it holds no machine.
std::shared_ptr<winsim::Machine> open_machine(const std::string& machine_option);

}  // namespace winsim_tool
