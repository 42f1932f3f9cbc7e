// The device tree at scale: the service library walking and listing a machine with 1,000 and 10,000
// devices, plugging 10,000 devices into one machine, and the winsim tool plugging a device into a
// saved 1,000-device machine (the real program, one process per plug).
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <winsim/builder.h>
#include <winsim/devices.h>
#include <winsim/machine.h>
#include <winsim/os.h>

#include "BenchReport.h"
#include "qInstallDll.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr double kGoalSeconds = 0.020;      // one walk or one listing at 10,000 devices
constexpr double kGoalPlugs = 0.5;          // 10,000 plugs in one process
constexpr double kGoalToolPlug = 0.050;     // one `winsim plug` on a 1,000-device machine
constexpr double kLinearScaling = 15;       // 10x the devices may cost at most this much more
constexpr int kRounds = 15;
constexpr int kToolPlugs = 21;

winsim::UsbDevice numbered_device(int number) {
  winsim::UsbDevice device;
  device.vendor = WORD(0x2000 + number / 0x1000);
  device.product = WORD(number % 0x1000);
  device.serial = "SN" + std::to_string(number);
  return device;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Plugs `count` devices into the machine; returns the seconds it took.
double plug_devices(winsim::Machine& machine, int count) {
  auto guard = machine.lock();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) machine.devices().plug_usb(machine, numbered_device(i));
  return seconds_since(start);
}

struct LibraryTimes {
  double is_installed = 0;
  double all_present = 0;
};

// IsDeviceInstalled for a device the machine lacks (a walk of the whole tree) and getAllDevicePresent.
LibraryTimes time_library(int devices) {
  std::shared_ptr<winsim::Machine> machine = winsim::MachineBuilder("xp32").build();
  plug_devices(*machine, devices);
  winsim::set_current_machine(machine);
  if (!QInstallDll_LoadDrvMgr()) throw std::runtime_error("the service library did not load");
  HARDWARE_ID absent = {};
  absent.BusType = HwBusUsb;
  std::snprintf(absent.HardwareId, sizeof absent.HardwareId, "USB\\VID_FFFF&PID_FFFF");
  absent.VendorId = 0xFFFF;
  absent.ProductId = 0xFFFF;
  std::vector<HARDWARE_ID> present(size_t(devices) + 100);
  LibraryTimes times;
  times.is_installed = bench::best_seconds(kRounds, [&] {
    if (QInstallDll_IsDeviceInstalled(&absent)) throw std::runtime_error("an absent device was found");
  });
  times.all_present = bench::best_seconds(kRounds, [&] {
    if (QInstallDll_getAllDevicePresent(present.data(), int(present.size())) < devices)
      throw std::runtime_error("getAllDevicePresent missed devices");
  });
  QInstallDll_UnloadDrvMgr();
  winsim::set_current_machine(nullptr);
  return times;
}

bool report_scaling(const std::string& what, double small, double large) {
  const double scaling = large / small;
  char value[96];
  std::snprintf(value, sizeof value, "%s at 10,000 (%s at 1,000, x%.1f)", bench::milliseconds(large).c_str(),
                bench::milliseconds(small).c_str(), scaling);
  char goal[64];
  std::snprintf(goal, sizeof goal, "< %s, x <= %.0f", bench::milliseconds(kGoalSeconds).c_str(), kLinearScaling);
  return bench::figure(what, value, goal, large < kGoalSeconds && scaling <= kLinearScaling);
}

// Runs the winsim program with the arguments, its output dropped; throws when it fails.
void run_winsim(const std::vector<std::string>& arguments) {
  std::vector<char*> argv = {const_cast<char*>(WINSIM_PROGRAM)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, WINSIM_PROGRAM, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (error != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("winsim failed");
}

// The median time of one `winsim plug` on a saved machine of `devices` devices (the median, as a
// save waits for the disk, which other work on the machine may hold up now and then).
double time_tool_plug(int devices) {
  const fs::path temporary = bench::make_temporary_folder("bench-devices");
  const fs::path folder = temporary / "machine";
  {
    std::shared_ptr<winsim::Machine> machine = winsim::Machine::create(winsim::os_preset("xp32"), folder);
    plug_devices(*machine, devices);
    machine->save();
  }
  std::vector<double> plugs;
  for (int i = 0; i < kToolPlugs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run_winsim({"plug", "usb", "3000", "0001", "--serial", "TOOL" + std::to_string(i), "--machine", folder.string()});
    plugs.push_back(seconds_since(start));
  }
  fs::remove_all(temporary);
  std::nth_element(plugs.begin(), plugs.begin() + kToolPlugs / 2, plugs.end());
  return plugs[kToolPlugs / 2];
}

}  // namespace

int main() {
  try {
    bool met = true;
    const LibraryTimes small = time_library(1'000);
    const LibraryTimes large = time_library(10'000);
    met &= report_scaling("IsDeviceInstalled, device absent", small.is_installed, large.is_installed);
    met &= report_scaling("getAllDevicePresent", small.all_present, large.all_present);

    double plugs = std::numeric_limits<double>::infinity();
    for (int round = 0; round < 3; ++round) {
      std::shared_ptr<winsim::Machine> machine = winsim::MachineBuilder("xp32").build();
      plugs = std::min(plugs, plug_devices(*machine, 10'000));
    }
    met &= bench::figure("10,000 USB plugs in one process", bench::milliseconds(plugs),
                         "< " + bench::milliseconds(kGoalPlugs), plugs < kGoalPlugs);

    const double tool_plug = time_tool_plug(1'000);
    met &= bench::figure("winsim plug, 1,000-device machine (median of " + std::to_string(kToolPlugs) + ")",
                         bench::milliseconds(tool_plug) + " per plug", "< " + bench::milliseconds(kGoalToolPlug),
                         tool_plug < kGoalToolPlug);
    return met ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_device_tree: %s\n", error.what());
    return 1;
  }
}
