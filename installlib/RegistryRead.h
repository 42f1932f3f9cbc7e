#pragma once
// Read-only looks at keys below HKEY_LOCAL_MACHINE.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

// The subkey names of a key; none when it does not open.
std::vector<std::string> SubKeyNames(const std::string& path);
// A REG_SZ or REG_EXPAND_SZ value (unexpanded); empty when missing.
std::string StringValue(const std::string& path, const char* valueName);
// A REG_DWORD value; none when missing or of another type.
std::optional<DWORD> DwordValue(const std::string& path, const char* valueName);
// The key can be opened for reading.
bool KeyExists(const std::string& path);
