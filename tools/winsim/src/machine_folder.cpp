#include "machine_folder.h"

#include <cstdlib>

#include "arguments.h"

namespace winsim_tool {

std::shared_ptr<winsim::Machine> open_machine(const std::string& machine_option) {
  std::string folder = machine_option;
  if (folder.empty()) {
    const char* variable = std::getenv("WINSIM_MACHINE");
    if (variable) folder = variable;
  }
  if (folder.empty()) throw UsageError("no machine: give --machine DIR or set WINSIM_MACHINE");
  return winsim::Machine::open(folder);
}

}  // namespace winsim_tool
