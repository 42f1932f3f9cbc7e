#include "windows_errors/error_text.h"

#include <cstdio>

namespace windows_errors {

namespace {

std::string describe(uint32_t code, const ErrorInfo* known, const char* unknown) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", code);
  if (!known) return std::string(hex) + " (" + unknown + ")";
  return std::string(hex) + " " + known->name + ": " + known->text;
}

}  // namespace

std::string win32_text(uint32_t code) { return describe(code, find_win32(code), "unknown error"); }

std::string ntstatus_text(uint32_t status) { return describe(status, find_ntstatus(status), "unknown status"); }

}  // namespace windows_errors
