// What the API sources share: the current machine, the last error, caller paths.
#pragma once

#include <string>

#include <windows.h>

#include "model/handles.h"
#include "model/objects.h"
#include "model/thread_state.h"
#include "winsim/machine.h"

namespace winsim::api {

inline Machine& machine() { return current_machine(); }

inline void set_error(DWORD error) { this_thread().last_error = error; }

// Sets the last error and returns `result`, for the failure paths.
template <class T>
T fail(DWORD error, T result) {
  set_error(error);
  return result;
}

struct Path {
  std::string full;  // empty when the path is refused
  DWORD error = ERROR_SUCCESS;
};

// A caller's path made full as Windows makes it (MAX_PATH unless "\\?\" leads, the last name without
// trailing dots and spaces, a trailing "\" after a file's name refused), and for our 32-bit
// programs on a 64-bit Windows redirected from system32 to SysWOW64 unless the calling thread
// switched redirection off.
Path resolve_path(Machine& machine, LPCSTR path);

// Copies a folder text the way GetWindowsDirectoryA does: the length without the zero when it fits,
// else the size needed with the zero and the buffer untouched.
UINT copy_folder_text(const std::string& text, LPSTR buffer, UINT size);

}  // namespace winsim::api
