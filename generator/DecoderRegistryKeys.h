#pragma once
// Listing the keys of the decoder registry below HKEY_CURRENT_USER. Keys are
// opened with create, as every read of the registry view does.

#include <utility>
#include <vector>

#include <vcl/SysUtils.h>

// Root of the decoder registry below HKEY_CURRENT_USER (spelled so).
inline constexpr char SotwareDecoderKey[] = "SOFTWARE\\Tavikon\\SotwareDecoder";

// The names of the key's subkeys in the registry's order; none when it cannot be opened.
std::vector<AnsiString> ListSubkeyNames(const AnsiString& keyPath);

// The key's values as {name, text} in the registry's order; a value that is
// not a text gives the empty text.
std::vector<std::pair<AnsiString, AnsiString>> ListTextValues(const AnsiString& keyPath);
