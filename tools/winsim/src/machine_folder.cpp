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

std::shared_ptr<winsim::Machine> read_machine(const std::string& machine_option) {
  return winsim::Machine::read(machine_folder(machine_option));
}

std::shared_ptr<winsim::Machine> open_machine(const std::string& machine_option) {
  std::shared_ptr<winsim::Machine> machine = winsim::Machine::open(machine_folder(machine_option));
  // Like devcon and pnputil run from an administrator's prompt, winsim is a native program that
  // runs elevated: on 64-bit Windows its SetupAPI calls work.
  machine->program_is_64bit = true;
  machine->run_program_elevated();
  return machine;
}

}  // namespace winsim_tool
