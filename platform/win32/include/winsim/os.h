// The Windows edition a simulated machine runs, and the standard folders that follow from it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

namespace winsim {

struct OsDescription {
  std::string preset;  // "xp32", "vista64", ...; empty for a hand-made description
  std::string product_name;
  DWORD platform_id = VER_PLATFORM_WIN32_NT;
  DWORD major = 5;
  DWORD minor = 1;
  DWORD build = 2600;
  std::string service_pack;  // the CSD text, e.g. "Service Pack 3" or " A "
  WORD sp_major = 0;
  WORD sp_minor = 0;
  WORD suite_mask = 0;
  BYTE product_type = VER_NT_WORKSTATION;
  bool x64 = false;           // native processor architecture AMD64
  bool media_center = false;  // a Media Center edition
  bool ex_version_info = true;  // GetVersionExA accepts the extended (156-byte) record

  bool is_nt() const { return platform_id == VER_PLATFORM_WIN32_NT; }
  bool is_9x() const { return platform_id == VER_PLATFORM_WIN32_WINDOWS; }
  bool is_vista_or_later() const { return is_nt() && major >= 6; }
};

// The preset names: 95 98 98se me nt4 2000 xp32 xp64 2003 vista32 vista64 7 7x86.
const std::vector<std::string>& os_preset_names();
// Throws std::invalid_argument for an unknown name.
OsDescription os_preset(std::string_view name);

struct Locale {
  LCID user_lcid = 0x0409;
  LANGID system_langid = 0x0409;
};

// Where Windows keeps its folders on this edition, for one user.
struct StandardFolders {
  std::string windows;
  std::string system;            // "system32" (the 64-bit one on a 64-bit system)
  std::string system_wow64;      // empty on a 32-bit system
  std::string inf;
  std::string program_files;     // as a 32-bit program sees it
  std::string program_files_native;
  std::string profile;
  std::string appdata;
  std::string local_appdata;
  std::string common_appdata;
};

StandardFolders standard_folders(const OsDescription& os, std::string_view user_name);

}  // namespace winsim
