// winsim: create and inspect simulated Windows machines.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"

int main(int argc, char** argv) {
  try {
    // Skips argv[0], the program name, so the first string is the user's first argument.
    return winsim_tool::run_command_line(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "winsim: " << winsim_tool::printable(e.what()) << "\n";
    return 1;
  }
}
