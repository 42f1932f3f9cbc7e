#include "thread_state.h"

#include <atomic>

namespace winsim {

namespace {
std::atomic<DWORD> next_thread_id{0x0A04};
}

ThreadState& this_thread() {
  thread_local ThreadState state{ERROR_SUCCESS, false, new_thread_id()};
  return state;
}

DWORD new_thread_id() { return next_thread_id.fetch_add(4); }

}  // namespace winsim
