// Windows' error codes with their names and texts, and the way every tool and program here prints
// one: "0xE0000235 ERROR_IN_WOW64: <text>", never a bare decimal.
//
//   windows_errors::win32_text(GetLastError())   // a Win32 (or SetupAPI) error code
//   windows_errors::ntstatus_text(status)        // an NTSTATUS
#pragma once

#include <cstdint>
#include <string>

namespace windows_errors {

struct ErrorInfo {
  uint32_t code;
  const char* name;
  const char* text;  // the system's message text, without its line end
};

// The known code, or nullptr.
const ErrorInfo* find_win32(uint32_t code);
const ErrorInfo* find_ntstatus(uint32_t status);

// "0x00000005 ERROR_ACCESS_DENIED: Access is denied."; an unknown code as "0x0000DEAD (unknown error)".
std::string win32_text(uint32_t code);
std::string ntstatus_text(uint32_t status);

}  // namespace windows_errors
