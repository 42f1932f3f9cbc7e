#include "winsim/clock.h"

#include <thread>

namespace winsim {

namespace {
// A machine has been up for a while when a program starts.
constexpr std::uint64_t kStartMs = 3'600'000;
}  // namespace

Clock::Clock() : virtual_ms_(kStartMs) {}

std::uint64_t Clock::now_locked() const {
  if (virtual_) return virtual_ms_;
  const double elapsed =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - real_start_).count();
  return real_base_ms_ + std::uint64_t(elapsed * speed_);
}

void Clock::set_virtual() {
  std::lock_guard guard(mutex_);
  virtual_ms_ = now_locked();
  virtual_ = true;
}

void Clock::set_real(double speed) {
  std::lock_guard guard(mutex_);
  real_base_ms_ = now_locked();
  real_start_ = std::chrono::steady_clock::now();
  speed_ = speed > 0 ? speed : 1.0;
  virtual_ = false;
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
  double speed;
  {
    std::lock_guard guard(mutex_);
    if (virtual_) {
      virtual_ms_ += ms;
      return;
    }
    speed = speed_;
  }
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(double(ms) / speed));
}

void Clock::advance(std::uint64_t ms) {
  std::lock_guard guard(mutex_);
  if (virtual_) virtual_ms_ += ms;
}

}  // namespace winsim
