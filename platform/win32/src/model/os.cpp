#include "winsim/os.h"

#include <stdexcept>

namespace winsim {

namespace {

struct Preset {
  const char* name;
  const char* product_name;
  DWORD platform_id;
  DWORD major, minor, build;
  const char* service_pack;
  WORD sp_major;
  BYTE product_type;
  bool x64;
  bool ex_version_info;
};

constexpr DWORD kNine = VER_PLATFORM_WIN32_WINDOWS;
constexpr DWORD kNt = VER_PLATFORM_WIN32_NT;
constexpr BYTE kWorkstation = VER_NT_WORKSTATION;
constexpr BYTE kServer = VER_NT_SERVER;

// Windows 9x and NT 4.0 before Service Pack 6 know only the short version record.
const Preset kPresets[] = {
    {"95", "Windows 95", kNine, 4, 0, 950, "", 0, 0, false, false},
    {"98", "Windows 98", kNine, 4, 10, 1998, "", 0, 0, false, false},
    {"98se", "Windows 98 Second Edition", kNine, 4, 10, 2222, " A ", 0, 0, false, false},
    {"me", "Windows Millennium Edition", kNine, 4, 90, 3000, " ", 0, 0, false, false},
    {"nt4", "Windows NT 4.0 Workstation", kNt, 4, 0, 1381, "Service Pack 5", 5, kWorkstation, false, false},
    {"2000", "Windows 2000 Professional", kNt, 5, 0, 2195, "Service Pack 4", 4, kWorkstation, false, true},
    {"xp32", "Windows XP Professional", kNt, 5, 1, 2600, "Service Pack 3", 3, kWorkstation, false, true},
    {"xp64", "Windows XP Professional x64 Edition", kNt, 5, 2, 3790, "Service Pack 2", 2, kWorkstation, true, true},
    {"2003", "Windows Server 2003", kNt, 5, 2, 3790, "Service Pack 2", 2, kServer, false, true},
    {"vista32", "Windows Vista Ultimate", kNt, 6, 0, 6002, "Service Pack 2", 2, kWorkstation, false, true},
    {"vista64", "Windows Vista Ultimate", kNt, 6, 0, 6002, "Service Pack 2", 2, kWorkstation, true, true},
    {"7", "Windows 7 Ultimate", kNt, 6, 1, 7601, "Service Pack 1", 1, kWorkstation, true, true},
    {"7x86", "Windows 7 Ultimate", kNt, 6, 1, 7601, "Service Pack 1", 1, kWorkstation, false, true},
};

}  // namespace

const std::vector<std::string>& os_preset_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const Preset& preset : kPresets) list.emplace_back(preset.name);
    return list;
  }();
  return names;
}

OsDescription os_preset(std::string_view name) {
  for (const Preset& preset : kPresets) {
    if (name != preset.name) continue;
    OsDescription os;
    os.preset = preset.name;
    os.product_name = preset.product_name;
    os.platform_id = preset.platform_id;
    os.major = preset.major;
    os.minor = preset.minor;
    os.build = preset.build;
    os.service_pack = preset.service_pack;
    os.sp_major = preset.sp_major;
    os.product_type = preset.product_type;
    os.x64 = preset.x64;
    os.ex_version_info = preset.ex_version_info;
    return os;
  }
  std::string known;
  for (const Preset& preset : kPresets) known += std::string(known.empty() ? "" : ", ") + preset.name;
  throw std::invalid_argument("unknown Windows version '" + std::string(name) + "' (known: " + known + ")");
}

StandardFolders standard_folders(const OsDescription& os, std::string_view user_name) {
  const std::string user(user_name);
  StandardFolders folders;
  folders.program_files_native = "C:\\Program Files";
  folders.program_files = os.x64 ? "C:\\Program Files (x86)" : folders.program_files_native;
  if (os.is_9x()) {
    folders.windows = "C:\\WINDOWS";
    folders.system = "C:\\WINDOWS\\SYSTEM";
    folders.inf = "C:\\WINDOWS\\INF";
    folders.profile = "C:\\WINDOWS";
    folders.appdata = "C:\\WINDOWS\\Application Data";
    folders.local_appdata = "C:\\WINDOWS\\Local Settings\\Application Data";
    folders.common_appdata = "C:\\WINDOWS\\All Users\\Application Data";
  } else if (os.major < 6) {
    folders.windows = os.major == 4 || (os.major == 5 && os.minor == 0) ? "C:\\WINNT" : "C:\\WINDOWS";
    folders.system = folders.windows + "\\system32";
    folders.inf = folders.windows + "\\inf";
    const std::string profiles = os.major == 4 ? folders.windows + "\\Profiles" : "C:\\Documents and Settings";
    folders.profile = profiles + "\\" + user;
    folders.appdata = folders.profile + "\\Application Data";
    folders.local_appdata = folders.profile + "\\Local Settings\\Application Data";
    folders.common_appdata = profiles + "\\All Users\\Application Data";
  } else {
    folders.windows = "C:\\Windows";
    folders.system = "C:\\Windows\\System32";
    folders.inf = "C:\\Windows\\inf";
    folders.profile = "C:\\Users\\" + user;
    folders.appdata = folders.profile + "\\AppData\\Roaming";
    folders.local_appdata = folders.profile + "\\AppData\\Local";
    folders.common_appdata = "C:\\ProgramData";
  }
  if (os.x64) folders.system_wow64 = folders.windows + "\\SysWOW64";
  return folders;
}

}  // namespace winsim
