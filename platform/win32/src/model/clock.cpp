#include "winsim/clock.h"

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <vector>

namespace winsim {

namespace {

using RealClock = std::chrono::steady_clock;

// A machine has been up for a while when a program starts.
constexpr std::uint64_t kStartMs = 3'600'000;
// Virtual time a thread's idle jumps may take at once, and how fast its budget comes back (virtual
// milliseconds per real millisecond): a poller left alone runs at most this many times real time.
constexpr double kIdleBudgetMs = 600'000;
constexpr double kIdleRate = 20;

struct Sleeper {
  Clock* clock;
  std::optional<std::uint64_t> wake_ms;  // none: woken by any move of the clock
  ClockThread* thread;                   // null for a thread that takes part only while it waits
  bool woken = false;
};

thread_local ClockThread* current_thread = nullptr;

}  // namespace

// What all clocks of the process share: the threads that run and the waits under way.
class ClockScheduler {
 public:
  static ClockScheduler& get() {
    static ClockScheduler* scheduler = new ClockScheduler;  // outlives threads still ending at exit
    return *scheduler;
  }

  void wake(Sleeper& sleeper) {
    if (sleeper.woken) return;
    sleeper.woken = true;
    ++waking;
  }

  // The clock moved to now_ms: the waits it reached end.
  void wake_reached(const Clock& clock, std::uint64_t now_ms) {
    for (Sleeper* sleeper : sleepers)
      if (sleeper->clock == &clock && (!sleeper->wake_ms || *sleeper->wake_ms <= now_ms)) wake(*sleeper);
    changed.notify_all();
  }

  void wake_all(const Clock& clock) {
    for (Sleeper* sleeper : sleepers)
      if (sleeper->clock == &clock) wake(*sleeper);
    changed.notify_all();
  }

  void set_running(ClockThread& thread, bool running) {
    if (thread.running_ == running) return;
    thread.running_ = running;
    running ? ++this->running : --this->running;
    changed.notify_all();
  }

  // Nothing runs: moves the clock to the earliest end a waiting thread may take now. Gives the real
  // time at which to try again when no end may be taken yet (max when there is none).
  std::optional<RealClock::time_point> idle_jump(Clock& clock) {
    const std::uint64_t now_ms = clock.now_ms();
    const RealClock::time_point real_now = RealClock::now();
    std::vector<Sleeper*> timed;
    for (Sleeper* sleeper : sleepers)
      if (sleeper->clock == &clock && sleeper->wake_ms) timed.push_back(sleeper);
    std::sort(timed.begin(), timed.end(), [](Sleeper* a, Sleeper* b) { return *a->wake_ms < *b->wake_ms; });
    RealClock::time_point retry = RealClock::time_point::max();
    for (Sleeper* sleeper : timed) {
      const std::uint64_t wake_ms = std::max(*sleeper->wake_ms, now_ms);
      if (sleeper->thread && !take_budget(*sleeper->thread, double(wake_ms - now_ms), real_now, retry)) continue;
      clock.move_virtual_to(wake_ms);
      wake_reached(clock, wake_ms);
      return std::nullopt;
    }
    return retry;
  }

  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;  // threads that take part and run outside a wait
  int waking = 0;   // waits that ended and have not yet returned
  std::vector<Sleeper*> sleepers;

 private:
  static bool take_budget(ClockThread& thread, double cost_ms, RealClock::time_point real_now,
                          RealClock::time_point& retry) {
    const double real_ms = std::chrono::duration<double, std::milli>(real_now - thread.refilled_).count();
    thread.budget_ms_ = std::min(kIdleBudgetMs, thread.budget_ms_ + real_ms * kIdleRate);
    thread.refilled_ = real_now;
    if (thread.budget_ms_ >= cost_ms) {
      thread.budget_ms_ -= cost_ms;
      return true;
    }
    const auto wait = std::chrono::duration<double, std::milli>((cost_ms - thread.budget_ms_) / kIdleRate);
    retry = std::min(retry, real_now + std::chrono::duration_cast<RealClock::duration>(wait) + std::chrono::microseconds(1));
    return false;
  }
};

Clock::Clock() : virtual_ms_(kStartMs) {}

std::uint64_t Clock::now_locked() const {
  if (virtual_) return virtual_ms_;
  const double elapsed = std::chrono::duration<double, std::milli>(RealClock::now() - real_start_).count();
  return real_base_ms_ + std::uint64_t(elapsed * speed_);
}

void Clock::set_virtual() {
  ClockScheduler& scheduler = ClockScheduler::get();
  std::lock_guard scheduled(scheduler.mutex);
  {
    std::lock_guard guard(mutex_);
    virtual_ms_ = now_locked();
    virtual_ = true;
  }
  scheduler.wake_all(*this);
}

void Clock::set_real(double speed) {
  ClockScheduler& scheduler = ClockScheduler::get();
  std::lock_guard scheduled(scheduler.mutex);
  {
    std::lock_guard guard(mutex_);
    real_base_ms_ = now_locked();
    real_start_ = RealClock::now();
    speed_ = speed > 0 ? speed : 1.0;
    virtual_ = false;
  }
  scheduler.wake_all(*this);
}

bool Clock::is_virtual() const {
  std::lock_guard guard(mutex_);
  return virtual_;
}

std::uint64_t Clock::now_ms() const {
  std::lock_guard guard(mutex_);
  return now_locked();
}

void Clock::sleep(std::uint64_t ms) {
  if (ms == 0) return;
  std::optional<std::uint64_t> wake_ms;
  double speed;
  {
    std::lock_guard guard(mutex_);
    if (virtual_) wake_ms = virtual_ms_ + ms;
    speed = speed_;
  }
  if (wake_ms) {
    wait_virtual(*wake_ms, std::nullopt);
  } else {
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(double(ms) / speed));
  }
}

void Clock::pause(std::chrono::milliseconds real, std::optional<std::uint64_t> until_ms) {
  if (is_virtual()) {
    wait_virtual(until_ms, real);
  } else {
    std::this_thread::sleep_for(real);
  }
}

void Clock::advance(std::uint64_t ms) {
  ClockScheduler& scheduler = ClockScheduler::get();
  std::lock_guard scheduled(scheduler.mutex);
  std::uint64_t now_ms;
  {
    std::lock_guard guard(mutex_);
    if (!virtual_) return;
    now_ms = virtual_ms_ + ms;
  }
  move_virtual_to(now_ms);
  scheduler.wake_reached(*this, now_ms);
}

void Clock::move_virtual_to(std::uint64_t ms) {
  std::lock_guard guard(mutex_);
  virtual_ms_ = std::max(virtual_ms_, ms);
}

void Clock::wait_virtual(std::optional<std::uint64_t> wake_ms, std::optional<std::chrono::milliseconds> real_limit) {
  ClockScheduler& scheduler = ClockScheduler::get();
  std::unique_lock guard(scheduler.mutex);
  ClockThread* thread = current_thread;
  if (thread && thread->stopped_) return;
  const RealClock::time_point deadline =
      real_limit ? RealClock::now() + *real_limit : RealClock::time_point::max();
  Sleeper self{this, wake_ms, thread};
  scheduler.sleepers.push_back(&self);
  const bool was_running = thread && thread->running_;
  if (thread) scheduler.set_running(*thread, false);
  while (!self.woken) {
    RealClock::time_point retry = deadline;
    if (scheduler.running == 0 && scheduler.waking == 0) {
      const std::optional<RealClock::time_point> next = scheduler.idle_jump(*this);
      if (!next) continue;
      retry = std::min(retry, *next);
    }
    if (retry == RealClock::time_point::max()) {
      scheduler.changed.wait(guard);
    } else {
      scheduler.changed.wait_until(guard, retry);
      if (RealClock::now() >= deadline) break;
    }
  }
  std::erase(scheduler.sleepers, &self);
  if (self.woken && --scheduler.waking == 0) scheduler.changed.notify_all();
  if (was_running) scheduler.set_running(*thread, true);
}

void ClockThread::start() {
  ClockScheduler& scheduler = ClockScheduler::get();
  std::lock_guard guard(scheduler.mutex);
  budget_ms_ = kIdleBudgetMs;
  refilled_ = RealClock::now();
  scheduler.set_running(*this, true);
}

void ClockThread::attach() { current_thread = this; }

void ClockThread::leave() {
  ClockScheduler& scheduler = ClockScheduler::get();
  std::lock_guard guard(scheduler.mutex);
  scheduler.set_running(*this, false);
  if (current_thread == this) current_thread = nullptr;
}

void ClockThread::stop() {
  ClockScheduler& scheduler = ClockScheduler::get();
  std::lock_guard guard(scheduler.mutex);
  stopped_ = true;
  for (Sleeper* sleeper : scheduler.sleepers)
    if (sleeper->thread == this) scheduler.wake(*sleeper);
  scheduler.changed.notify_all();
}

OutsideClockWait::OutsideClockWait() : thread_(current_thread), was_running_(false) {
  if (!thread_) return;
  ClockScheduler& scheduler = ClockScheduler::get();
  std::lock_guard guard(scheduler.mutex);
  was_running_ = thread_->running_;
  scheduler.set_running(*thread_, false);
}

OutsideClockWait::~OutsideClockWait() {
  if (!was_running_) return;
  ClockScheduler& scheduler = ClockScheduler::get();
  std::lock_guard guard(scheduler.mutex);
  scheduler.set_running(*thread_, true);
}

}  // namespace winsim
