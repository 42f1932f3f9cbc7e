// Schedule points: hooks a test sets where one thread's work is to happen inside another's.
#include "internal.h"

#include <array>
#include <atomic>

namespace ksim {
namespace {

constexpr size_t kPoints = 3;
struct Point {
    std::function<bool(void*)> hook;
    unsigned generation = 0;  // counts the hooks set or cleared, so a running hook knows it was replaced
};
std::mutex g_mutex;
std::array<Point, kPoints> g_points;
std::atomic<int> g_armed = 0;  // hooks set: the points cost one load while none is

void CountArmed() {
    int armed = 0;
    for (const Point& point : g_points) armed += bool(point.hook);
    g_armed = armed;
}

}  // namespace

void ArmSchedulePoint(SchedulePoint point, std::function<bool(void*)> hook) {
    std::lock_guard lock(g_mutex);
    Point& slot = g_points[size_t(point)];
    slot.hook = std::move(hook);
    ++slot.generation;
    CountArmed();
}

void DisarmSchedulePoints() {
    std::lock_guard lock(g_mutex);
    for (Point& point : g_points) {
        point.hook = nullptr;
        ++point.generation;
    }
    CountArmed();
}

// The hook leaves its slot while it runs, so a thread that reaches the point meanwhile (or the hook
// itself) passes without it; it goes back unless it is done or the point was set or cleared meanwhile.
void ReachSchedulePoint(SchedulePoint point, void* object) {
    if (g_armed.load(std::memory_order_relaxed) == 0) return;
    std::function<bool(void*)> hook;
    unsigned generation = 0;
    {
        std::lock_guard lock(g_mutex);
        Point& slot = g_points[size_t(point)];
        if (!slot.hook) return;
        hook = std::move(slot.hook);
        slot.hook = nullptr;
        generation = slot.generation;
    }
    const bool done = hook(object);
    std::lock_guard lock(g_mutex);
    Point& slot = g_points[size_t(point)];
    if (!done && slot.generation == generation) slot.hook = std::move(hook);
    CountArmed();
}

}  // namespace ksim
