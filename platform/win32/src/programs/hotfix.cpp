// The installers of Windows XP hotfix KB822603 (one per language): on Windows XP they record the
// hotfix under HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\HotFix\KB822603 and end with 0; on
// any other Windows they change nothing and end with 1 (not applicable).
#include "system_programs.h"
#include "winsim/machine.h"

namespace winsim {

namespace {

constexpr std::uint64_t kRunTimeMs = 20'000;
constexpr DWORD kNotApplicable = 1;

}  // namespace

ProgramResult run_hotfix_kb822603(ProgramRun& run) {
  const OsDescription& os = run.machine.os();
  if (!(os.is_nt() && os.major == 5 && os.minor == 1)) return {kNotApplicable, kRunTimeMs};
  const std::string key = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\HotFix\\KB822603";
  run.machine.registry().set_value(key, "Installed", REG_DWORD, reg_dword_bytes(1));
  return {0, kRunTimeMs};
}

}  // namespace winsim
