// The machine clock. Virtual in tests (Sleep advances time at once), real time with a speed factor
// in programs (a factor of 10 makes a 60-second wait last 6 seconds).
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace winsim {

class Clock {
 public:
  Clock();

  void set_virtual();
  void set_real(double speed = 1.0);
  bool is_virtual() const;

  std::uint64_t now_ms() const;  // milliseconds since the machine started
  void sleep(std::uint64_t ms);
  void advance(std::uint64_t ms);  // virtual time only

 private:
  std::uint64_t now_locked() const;

  mutable std::mutex mutex_;
  bool virtual_ = true;
  double speed_ = 1.0;
  std::uint64_t virtual_ms_;
  std::uint64_t real_base_ms_ = 0;
  std::chrono::steady_clock::time_point real_start_;
};

}  // namespace winsim
