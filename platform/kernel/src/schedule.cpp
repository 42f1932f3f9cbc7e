// Schedule points: hooks a test sets where one thread's work is to happen inside another's.
#include "internal.h"

#include <array>
#include <atomic>

namespace ksim {
namespace {

constexpr size_t kPoints = 3;
std::mutex g_mutex;
std::array<std::function<bool(void*)>, kPoints> g_hooks;
std::atomic<int> g_armed = 0;  // hooks set: the points cost one load while none is

}  // namespace

void ArmSchedulePoint(SchedulePoint point, std::function<bool(void*)> hook) {
    std::lock_guard lock(g_mutex);
    std::function<bool(void*)>& slot = g_hooks[size_t(point)];
    g_armed += int(bool(hook)) - int(bool(slot));
    slot = std::move(hook);
}

void DisarmSchedulePoints() {
    std::lock_guard lock(g_mutex);
    for (auto& hook : g_hooks) hook = nullptr;
    g_armed = 0;
}

// The hook leaves its slot while it runs, so a thread that reaches the point meanwhile (or the hook
// itself) passes without it; it goes back unless it is done or another took its place.
void ReachSchedulePoint(SchedulePoint point, void* object) {
    if (g_armed.load(std::memory_order_relaxed) == 0) return;
    std::function<bool(void*)> hook;
    {
        std::lock_guard lock(g_mutex);
        hook = std::move(g_hooks[size_t(point)]);
        g_hooks[size_t(point)] = nullptr;
        if (!hook) return;
    }
    const bool done = hook(object);
    std::lock_guard lock(g_mutex);
    if (done || g_hooks[size_t(point)]) {
        --g_armed;
    } else {
        g_hooks[size_t(point)] = std::move(hook);
    }
}

}  // namespace ksim
