// The kernel clock: virtual in tests (time passes only when someone waits), real in tools.
#include "internal.h"

#include <thread>

namespace ksim {

Clock::Clock(ClockMode mode) : mode_(mode), start_(std::chrono::steady_clock::now()) {}

LONGLONG Clock::Now() const {
    if (mode_ == ClockMode::Real) {
        auto elapsed = std::chrono::steady_clock::now() - start_;
        return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 100;
    }
    std::lock_guard lock(mutex_);
    return virtualNow_;
}

void Clock::Pass(LONGLONG duration) {
    const LONGLONG end = Now() + duration;
    for (;;) {
        const LONGLONG now = Now();
        if (now >= end) break;
        const LONGLONG step = std::min(kStep, end - now);
        if (mode_ == ClockMode::Virtual) {
            std::lock_guard lock(mutex_);
            virtualNow_ += step;
        } else {
            std::this_thread::sleep_for(std::chrono::nanoseconds(step * 100));
        }
        RunTickHandlers();
    }
    if (duration <= 0) std::this_thread::yield();
}

int Clock::AddTickHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    handlers_[nextHandler_] = std::move(handler);
    return nextHandler_++;
}

void Clock::RemoveTickHandler(int id) {
    std::lock_guard lock(mutex_);
    handlers_.erase(id);
}

// Tick work is like a DPC: it runs only when the waiting thread is below DISPATCH_LEVEL, and never nested.
void Clock::RunTickHandlers() {
    if (KeGetCurrentIrql() >= DISPATCH_LEVEL) return;
    std::lock_guard lock(mutex_);
    if (inTick_) return;
    inTick_ = true;
    std::vector<std::function<void()>> handlers;
    for (auto& [id, handler] : handlers_) handlers.push_back(handler);
    try {
        for (auto& handler : handlers) handler();
    } catch (...) {
        inTick_ = false;
        throw;
    }
    inTick_ = false;
}

}  // namespace ksim
