// Small helpers the win32 tests share.
#pragma once

#include <cctype>
#include <ostream>
#include <string>

#include <windows.h>

#include "../support/case_name.h"

// Readable names for parameterised cases: every case struct has a `label`.
#define WIN32_CASE_PRINTER(Type) \
  inline void PrintTo(const Type& value, std::ostream* out) { *out << value.label; }

// A looked-up entry point as its real type.
template <class F>
F entry_point(FARPROC address) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(address));
}

// The first 256 bytes of a file, or "<error N>" when it does not open.
inline std::string read_all(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<error " + std::to_string(GetLastError()) + ">";
  char buffer[256];
  DWORD got = 0;
  ReadFile(file, buffer, sizeof buffer, &got, nullptr);
  CloseHandle(file);
  return std::string(buffer, got);
}
