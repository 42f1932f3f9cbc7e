// winsim log: the machine's debugger output.
#include <iostream>

#include "commands.h"
#include "machine_folder.h"

namespace winsim_tool {

int run_log(Arguments& args, const std::string& machine_option) {
  args.rest(0, "");
  std::shared_ptr<winsim::Machine> machine = read_machine(machine_option);
  winsim::print_debug_log(machine->folder(), std::cout);
  return 0;
}

}  // namespace winsim_tool
