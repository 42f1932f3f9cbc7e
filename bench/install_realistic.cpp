// The silent install (`qInst_Tools 1 925 /s`, the real program) on the demo machine and on machines
// filled as real ones are: the CPU time of the program, best of several runs, each on a fresh copy
// of the machine with the DVB-T adapter plugged in. `--make DIR` only makes the realistic machine in DIR.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <winsim/machine.h>

#include "BenchReport.h"
#include "RealisticMachine.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 7;
constexpr double kGoalRatio = 2.0;    // the realistic machine against the demo machine
constexpr double kLinearScaling = 10;  // 10x the files per folder may cost at most 10x

struct Run {
  double cpu_seconds = 0;
  int exit_code = -1;
};

// Runs a program with `machine` as its machine; its output is dropped.
Run run(const std::string& program, const std::vector<std::string>& arguments, const fs::path& machine) {
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // The machine clock runs 100 times faster: the install's waits cost no CPU, only time.
  std::vector<std::string> variables = {"WINSIM_MACHINE=" + machine.string(), "WINSIM_CLOCK_SPEED=100",
                                        "QT_QPA_PLATFORM=offscreen"};
  for (char** variable = environ; *variable; ++variable) {
    const std::string text = *variable;
    if (!text.starts_with("WINSIM_") && !text.starts_with("QT_QPA_PLATFORM=")) variables.push_back(text);
  }
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + program);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("lost " + program);
  auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
  return {seconds(usage.ru_utime) + seconds(usage.ru_stime), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

void run_winsim(const std::vector<std::string>& arguments, const fs::path& machine) {
  if (run(WINSIM_PROGRAM, arguments, machine).exit_code != 0) throw std::runtime_error("winsim failed");
}

// The demo machine with the adapter plugged in, filled with `contents` when given.
fs::path make_machine(const fs::path& folder, const bench::MachineContents* contents) {
  run_winsim({"new", folder.string(), "--from", std::string(QINST_BENCH_DIR) + "/../samples/demo-machine/xp-media-center.json"},
             folder);
  if (contents) {
    std::shared_ptr<winsim::Machine> machine = winsim::Machine::open(folder);
    bench::fill_machine(*machine, *contents);
    machine->save();
  }
  run_winsim({"plug", "usb", "1E3B", "9251", "--desc", "DVB-T USB adapter"}, folder);
  return folder;
}

// The least CPU time of the silent install over the rounds, each on a fresh copy of `machine`.
double install_cpu(const fs::path& machine) {
  double best = std::numeric_limits<double>::infinity();
  for (int round = 0; round < kRounds; ++round) {
    const fs::path copy = machine.string() + "-run";
    fs::remove_all(copy);
    fs::copy(machine, copy, fs::copy_options::recursive);
    const Run install = run(QINST_TOOLS_PROGRAM, {"1", "925", "/s"}, copy);
    if (install.exit_code != 0) throw std::runtime_error("the silent install failed on " + machine.string());
    best = std::min(best, install.cpu_seconds);
    fs::remove_all(copy);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::string(argv[1]) == "--make") {  // keeps a realistic machine for a look at it
      const bench::MachineContents realistic = bench::realistic_contents();
      make_machine(argv[2], &realistic);
      return 0;
    }
    const fs::path temporary = bench::make_temporary_folder("bench-install");
    const bench::MachineContents realistic = bench::realistic_contents();
    const bench::MachineContents small = bench::contents_with_files_per_folder(1'000);
    const bench::MachineContents large = bench::contents_with_files_per_folder(10'000);
    const double demo = install_cpu(make_machine(temporary / "demo", nullptr));
    const double filled = install_cpu(make_machine(temporary / "realistic", &realistic));
    const double thousand = install_cpu(make_machine(temporary / "files-1000", &small));
    const double ten_thousand = install_cpu(make_machine(temporary / "files-10000", &large));
    fs::remove_all(temporary);

    bool met = bench::compare("silent install CPU, realistic machine", filled, "demo machine", demo, kGoalRatio);
    const double scaling = ten_thousand / thousand;
    char value[128];
    std::snprintf(value, sizeof value, "%s at 10,000 files per folder (%s at 1,000, x%.2f)",
                  bench::milliseconds(ten_thousand).c_str(), bench::milliseconds(thousand).c_str(), scaling);
    char goal[32];
    std::snprintf(goal, sizeof goal, "x <= %.0f", kLinearScaling);
    met &= bench::figure("silent install CPU, files per folder", value, goal, scaling <= kLinearScaling);
    return met ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_install_realistic: %s\n", error.what());
    return 1;
  }
}
