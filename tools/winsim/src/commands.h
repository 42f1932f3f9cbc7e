// The winsim commands. Each takes its arguments (without the command name) and returns the exit
// code; it throws UsageError for bad arguments and winsim::MachineError for a bad machine folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include "arguments.h"

namespace winsim_tool {

struct Command {
  const char* name;
  const char* summary;
  const char* usage;  // the --help text
  int (*run)(Arguments& args, const std::string& machine_option);
};

int run_new(Arguments& args, const std::string& machine_option);
int run_show(Arguments& args, const std::string& machine_option);
int run_reg(Arguments& args, const std::string& machine_option);
int run_log(Arguments& args, const std::string& machine_option);
int run_files(Arguments& args, const std::string& machine_option);
int run_plug(Arguments& args, const std::string& machine_option);
int run_unplug(Arguments& args, const std::string& machine_option);
int run_remove(Arguments& args, const std::string& machine_option);
int run_hwids(Arguments& args, const std::string& machine_option);
int run_find(Arguments& args, const std::string& machine_option);
int run_drivers(Arguments& args, const std::string& machine_option);
int run_services(Arguments& args, const std::string& machine_option);
int run_ps(Arguments& args, const std::string& machine_option);
int run_run(Arguments& args, const std::string& machine_option);
int run_runs(Arguments& args, const std::string& machine_option);

// Runs the command line (without the program name) and returns the exit code: 2 for bad
// arguments, 1 for a bad machine folder or description.
int run_command_line(std::vector<std::string> args);

// The text with its control characters written as \xNN, for messages that echo outside text.
std::string printable(std::string_view text);

}  // namespace winsim_tool
