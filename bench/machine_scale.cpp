// The simulated machine at the sizes of a machine in use: a folder of 10,000 files listed through
// FindFirstFileA/FindNextFileA, 100,000 subkeys walked with RegEnumKeyExA, and 20,000 values set
// and read back. Each against the same work done on the host (the folder listed by
// std::filesystem, the names kept in a std::map) as the reference.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <windows.h>

#include <winsim/builder.h>
#include <winsim/files.h>
#include <winsim/machine.h>

#include "BenchReport.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 10'000;
constexpr int kSubkeys = 100'000;
constexpr int kValues = 20'000;
constexpr int kRounds = 5;

bool absolute_goal(const std::string& what, double seconds, double reference, double goal) {
  char value[96];
  std::snprintf(value, sizeof value, "%s (host %s, ratio %.2fx)", bench::milliseconds(seconds).c_str(),
                bench::milliseconds(reference).c_str(), seconds / reference);
  return bench::figure(what, value, "< " + bench::milliseconds(goal), seconds < goal);
}

std::string numbered(const char* stem, int number) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%05d", stem, number);
  return name;
}

// Lists a folder of kFiles files; each round first adds a file from outside, so the folder's
// index is read again as well.
bool list_folder(winsim::Machine& machine) {
  const fs::path host = machine.files().lookup("C:\\Big").host;
  for (int i = 0; i < kFiles; ++i) std::ofstream(host / (numbered("file", i) + ".dll")) << "x";
  int round = 0;
  size_t found = 0;
  const double ours = bench::best_seconds(kRounds, [&] {
    std::ofstream(host / ("extra" + std::to_string(round++) + ".txt")) << "x";
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA("C:\\BIG\\*.*", &data);
    found = 0;
    do ++found;
    while (FindNextFileA(search, &data));
    FindClose(search);
  });
  size_t host_found = 0;
  const double reference = bench::best_seconds(kRounds, [&] {
    std::map<std::string, std::uintmax_t> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(host))
      names.emplace(winsim::upper_ascii(entry.path().filename().string()), entry.file_size());
    host_found = names.size();
  });
  if (found != host_found + 2) throw std::runtime_error("the listing missed files");
  return absolute_goal("list a folder of 10,000 files (FindFirstFileA)", ours, reference, 0.050);
}

bool walk_subkeys() {
  HKEY parent = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Walk", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &parent, nullptr);
  std::map<std::string, int> host;
  for (int i = 0; i < kSubkeys; ++i) {
    HKEY key = nullptr;
    const std::string name = numbered("Key", i);
    RegCreateKeyExA(parent, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegCloseKey(key);
    host.emplace(name, i);
  }
  DWORD walked = 0;
  const double ours = bench::best_seconds(kRounds, [&] {
    char name[256];
    DWORD size = sizeof name;
    for (walked = 0; RegEnumKeyExA(parent, walked, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++walked)
      size = sizeof name;
  });
  size_t host_walked = 0;
  const double reference = bench::best_seconds(kRounds, [&] {
    char name[256];
    host_walked = 0;
    for (const auto& [key, number] : host) {
      std::snprintf(name, sizeof name, "%s", key.c_str());
      ++host_walked;
    }
  });
  RegCloseKey(parent);
  if (walked != kSubkeys || host_walked != kSubkeys) throw std::runtime_error("the walk missed subkeys");
  return absolute_goal("walk 100,000 subkeys (RegEnumKeyExA)", ours, reference, 0.100);
}

bool set_and_read_values() {
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Values", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  std::vector<std::string> names;
  for (int i = 0; i < kValues; ++i) names.push_back(numbered("Value", i));
  int round = 0;
  const double ours = bench::best_seconds(kRounds, [&] {
    const DWORD data = DWORD(round++);
    for (const std::string& name : names)
      RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    for (const std::string& name : names) {
      DWORD read = 0, size = sizeof read;
      if (RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size) != ERROR_SUCCESS ||
          read != data)
        throw std::runtime_error("a value was not read back");
    }
  });
  std::map<std::string, DWORD> host;
  const double reference = bench::best_seconds(kRounds, [&] {
    for (const std::string& name : names) host[winsim::upper_ascii(name)] = DWORD(round);
    for (const std::string& name : names)
      if (host.find(winsim::upper_ascii(name)) == host.end()) throw std::runtime_error("lost");
  });
  RegCloseKey(key);
  return absolute_goal("set and read 20,000 values (RegSetValueExA, RegQueryValueExA)", ours, reference, 0.050);
}

}  // namespace

int main() {
  try {
    bench::run_on_one_core();
    const fs::path temporary = bench::make_temporary_folder("bench-scale");
    bool met = true;
    {
      auto machine = winsim::MachineBuilder("xp32").at(temporary / "machine").folder("C:\\Big").make_current();
      met &= list_folder(*machine);
      met &= walk_subkeys();
      met &= set_and_read_values();
      winsim::set_current_machine(nullptr);
    }
    fs::remove_all(temporary);
    return met ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_machine_scale: %s\n", error.what());
    return 1;
  }
}
