// winsim log: the machine's debugger output.
#include <iostream>

#include "commands.h"
#include "machine_folder.h"
#include "table.h"

namespace winsim_tool {

int run_log(Arguments& args, const std::string& machine_option) {
  // This command takes no arguments of its own.
  args.rest(0, "");
  std::shared_ptr<winsim::Machine> machine = read_machine(machine_option);
  // The lines are written while this argument is evaluated, so they come out before the count.
  print_count(std::cout, winsim::print_debug_log(machine->folder(), std::cout), "debugger line(s)");
  return 0;
}

}  // namespace winsim_tool
