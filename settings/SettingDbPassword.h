#pragma once
// The password of the settings database archive: a setting of the machine,
// with the shipped default. The same password must be set wherever the
// archives written with it are read.

#include <string>

inline constexpr char DefaultSettingDbPassword[] = "7381";

// Where an administrator can set another password (a REG_SZ value below
// HKEY_LOCAL_MACHINE).
inline constexpr char SettingDbPasswordKey[] = "Software\\Tavikon\\qSettingDb";
inline constexpr char SettingDbPasswordValue[] = "Password";

// The configured password when it is set and not empty, else the default.
std::string GetSettingDbPassword();
