#include "machine_folder.h"

#include <cstdlib>

#include "arguments.h"

namespace winsim_tool {

std::filesystem::path machine_folder(const std::string& machine_option) {
  std::string folder = machine_option;
  if (folder.empty()) {
    const char* variable = std::getenv("WINSIM_MACHINE");
    if (variable) folder = variable;
  }
  if (folder.empty()) throw UsageError("no machine: give --machine DIR or set WINSIM_MACHINE");
  return folder;
}

// Like devcon and pnputil, winsim is a native program: on 64-bit Windows its file and SetupAPI calls
// are not redirected to the 32-bit folders.
std::shared_ptr<winsim::Machine> read_machine(const std::string& machine_option) {
  std::shared_ptr<winsim::Machine> machine = winsim::Machine::read(machine_folder(machine_option));
  machine->program_is_64bit = true;
  return machine;
}

// As run from an administrator's prompt: elevated.
std::shared_ptr<winsim::Machine> open_machine(const std::string& machine_option) {
  std::shared_ptr<winsim::Machine> machine = winsim::Machine::open(machine_folder(machine_option));
  machine->program_is_64bit = true;
  machine->run_program_elevated();
  return machine;
}

}  // namespace winsim_tool
