// What Windows keeps per thread: the last error, the WOW64 file-system redirection switch, the id,
// the common dialogs' error.
#pragma once

#include <windows.h>

namespace winsim {

struct ThreadState {
  DWORD last_error = ERROR_SUCCESS;
  bool wow64_redirection_disabled = false;
  DWORD thread_id = 0;
  DWORD common_dialog_error = 0;
};

ThreadState& this_thread();
// An id for a thread about to start; it takes it as its own first thing.
DWORD new_thread_id();

}  // namespace winsim
