// Waiting for processes and threads on the machine clock. A started program ends when the clock
// reaches the end of its run time, so a wait moves (virtual) time on to the next end; a process
// without an end of its own ends only when someone terminates it. A thread of the running program
// runs in real time: while one is awaited, virtual time stands still as long as it runs outside a
// clock wait (see winsim/clock.h).
#include <algorithm>
#include <chrono>

#include "../process_objects.h"

using namespace winsim;

namespace {

// How long one step of a wait lasts while nothing is due, in machine milliseconds.
constexpr std::uint64_t kStepMs = 50;

}  // namespace

namespace winsim::api {

DWORD wait_for_processes(DWORD count, const HANDLE* handles, bool wait_all, DWORD milliseconds) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (count == 0 || !handles) return fail(ERROR_INVALID_PARAMETER, WAIT_FAILED);
  struct Waited {
    DWORD process_id = 0;
    std::shared_ptr<ProgramThread> thread;  // a thread of the running program instead
  };
  std::vector<Waited> waited;
  for (DWORD i = 0; i < count; ++i) {
    std::optional<DWORD> id = process_of_handle(machine, handles[i]);
    if (!id) return fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
    auto thread = machine.handles().get<ThreadObject>(handles[i]);
    waited.push_back({*id, thread ? thread->program_thread : nullptr});
  }
  Clock& clock = machine.clock();
  const std::uint64_t start = clock.now_ms();
  while (true) {
    update_machine_state(machine);
    std::optional<std::uint64_t> next_end;
    size_t ended = 0;
    std::optional<DWORD> first_ended;
    bool threads_running = false;
    for (DWORD i = 0; i < count; ++i) {
      const Process* process = waited[i].thread ? nullptr : machine.processes().find(waited[i].process_id);
      const bool done = waited[i].thread ? bool(waited[i].thread->exit_code) : process && !process->running();
      if (done) {
        ++ended;
        if (!first_ended) first_ended = i;
      } else if (waited[i].thread) {
        threads_running = true;
      } else if (process && process->ends_at_ms) {
        next_end = std::min(next_end.value_or(*process->ends_at_ms), *process->ends_at_ms);
      }
    }
    if (wait_all ? ended == count : bool(first_ended)) return WAIT_OBJECT_0 + (wait_all ? 0 : *first_ended);

    const std::uint64_t now = clock.now_ms();
    const bool timed = milliseconds != INFINITE;
    if (timed && now >= start + milliseconds) return WAIT_TIMEOUT;
    std::uint64_t step = next_end ? *next_end - now : kStepMs;
    if (timed) step = std::min(step, start + milliseconds - now);
    guard.unlock();
    if (clock.is_virtual() && (threads_running || (!next_end && !timed))) {
      // Only another thread can end what is waited for: wait for it; time moves on to this wait's
      // own end only while every thread of the machine waits.
      clock.pause(std::chrono::milliseconds(2), next_end || timed ? std::optional(now + step) : std::nullopt);
    } else {
      clock.sleep(clock.is_virtual() ? step : std::min(step, kStepMs));
    }
    guard.lock();
  }
}

}  // namespace winsim::api

extern "C" DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return api::wait_for_processes(1, &hHandle, false, dwMilliseconds);
}

extern "C" DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                               DWORD dwMilliseconds) {
  return api::wait_for_processes(nCount, lpHandles, bWaitAll, dwMilliseconds);
}
