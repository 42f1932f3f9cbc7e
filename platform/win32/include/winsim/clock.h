// The machine clock. Virtual in tests, real time with a speed factor in programs (a factor of 10 makes
// a 60-second wait last 6 seconds).
//
// Virtual time moves only when nothing runs: a wait blocks until the clock reaches its end, and the
// clock jumps to the earliest end once every thread that does the machine's work is waiting. Those
// threads are the running program's threads (CreateThread; they hold a ClockThread); any other thread
// (a test's main thread) takes part only while it waits on the clock, so time never stands still for a
// thread that merely joins another. A thread that waits for something outside the machine (another
// thread's end, the GUI thread) says so with an OutsideClockWait. advance() moves time at once and
// wakes the waits it passes. A thread that keeps waiting in a loop while nothing else happens (a
// poller) gets a budget of idle jumps and then moves the clock no faster than a multiple of real time;
// once its budget is spent it oversleeps while other threads' jumps move the clock past its end.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace winsim {

class Clock {
 public:
  Clock();

  void set_virtual();
  void set_real(double speed = 1.0);
  bool is_virtual() const;

  std::uint64_t now_ms() const;  // milliseconds since the machine started
  void sleep(std::uint64_t ms);
  // Waits, counted as waiting, for at most this much real time or until virtual time moves; with
  // `until_ms`, an idle clock may move on to that time for it.
  void pause(std::chrono::milliseconds real, std::optional<std::uint64_t> until_ms = std::nullopt);
  void advance(std::uint64_t ms);  // virtual time only

 private:
  friend class ClockScheduler;
  std::uint64_t now_locked() const;
  void move_virtual_to(std::uint64_t ms);
  void wait_virtual(std::optional<std::uint64_t> wake_ms, std::optional<std::chrono::milliseconds> real_limit);

  mutable std::mutex mutex_;
  bool virtual_ = true;
  double speed_ = 1.0;
  std::uint64_t virtual_ms_;
  std::uint64_t real_base_ms_ = 0;
  std::chrono::steady_clock::time_point real_start_;
};

// A thread that does the machine's work: from start() to leave() virtual time waits for it whenever it
// runs outside a wait.
class ClockThread {
 public:
  ClockThread() = default;
  ClockThread(const ClockThread&) = delete;
  ClockThread& operator=(const ClockThread&) = delete;

  // By the thread that starts it, before it runs: it counts as running from now.
  void start();
  // On the thread itself: first, and last.
  void attach();
  void leave();
  // From any thread: the thread was told to stop; its clock waits end at once from now on.
  void stop();

 private:
  friend class Clock;
  friend class ClockScheduler;
  friend class OutsideClockWait;
  bool running_ = false;  // taking part and not waiting
  bool stopped_ = false;
  double budget_ms_ = 0;  // virtual time its idle jumps may still take at once
  std::chrono::steady_clock::time_point refilled_;
};

// Ends the clock waits of a thread that CreateThread made, now and from now on: it was told to stop
// (the class library's TThread::Terminate).
void stop_thread_clock_waits(void* thread);

// While it lives, the calling thread waits for something outside the clock and does not hold time up.
class OutsideClockWait {
 public:
  OutsideClockWait();
  ~OutsideClockWait();
  OutsideClockWait(const OutsideClockWait&) = delete;
  OutsideClockWait& operator=(const OutsideClockWait&) = delete;

 private:
  ClockThread* thread_;
  bool was_running_;
};

}  // namespace winsim
