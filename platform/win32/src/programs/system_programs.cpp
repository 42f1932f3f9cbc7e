#include <cstdio>

#include "system_programs.h"
#include "winsim/devices.h"
#include "winsim/files.h"

namespace winsim {

namespace {

struct SystemProgram {
  const char* file_name;
  ProgramResult (*body)(ProgramRun&);
};

const SystemProgram kSystemPrograms[] = {
    {"regsvr32.exe", &run_regsvr32},
    {"msiexec.exe", &run_msiexec},
    {"WindowsXP-KB822603-x86-ENU.exe", &run_hotfix_kb822603},
    {"WindowsXP-KB822603-x86-CHT.exe", &run_hotfix_kb822603},
    {"WindowsXP-KB822603-x86-CHS.exe", &run_hotfix_kb822603},
    {"WindowsXP-KB822603-x86-JPN.exe", &run_hotfix_kb822603},
};

const SystemProgram kDevicePrograms[] = {
    {"DPInst.exe", &run_dpinst},
    {"DPInstX64.exe", &run_dpinst_x64},
    {"Inst_X64.exe", &run_inst_x64},
};

std::uint64_t fnv1a(std::string_view text, std::uint64_t seed) {
  std::uint64_t hash = seed;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

void add_system_programs(Programs& programs) {
  for (const SystemProgram& program : kSystemPrograms) programs.add(program.file_name, program.body);
}

void add_device_programs(Programs& programs) {
  for (const SystemProgram& program : kDevicePrograms) programs.add(program.file_name, program.body);
  // The device EEPROM tool's reset word is the product's secret: its runs are recorded without it.
  programs.add_secret_switch("EmpiaEpromTool.exe", "resetEprom");
}

std::string stable_guid(std::string_view text) {
  const std::string upper = upper_ascii(text);
  const std::uint64_t high = fnv1a(upper, 14695981039346656037ull);
  const std::uint64_t low = fnv1a(upper, high);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%04X-%012llX}", unsigned(high >> 32),
                unsigned((high >> 16) & 0xFFFF), unsigned(high & 0xFFFF), unsigned(low >> 48),
                static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
  return buffer;
}

}  // namespace winsim
