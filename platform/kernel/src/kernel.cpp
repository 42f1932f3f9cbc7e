// The kernel instance, its log and stop errors.
#include "kernel_state.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace ksim {
namespace {
Kernel* g_current = nullptr;

bool MirrorLog() {
    const char* value = std::getenv("KSIM_DEBUG");
    return value != nullptr && std::string(value) == "1";
}
}  // namespace

BugCheck::BugCheck(ULONG code, ULONG_PTR p1, ULONG_PTR p2, const std::string& what)
    : std::runtime_error(what), code_(code), p1_(p1), p2_(p2) {}

void Stop(ULONG code, ULONG_PTR p1, ULONG_PTR p2, const std::string& what) {
    char line[160];
    std::snprintf(line, sizeof line, "*** STOP: 0x%08X (0x%llX, 0x%llX) ", code, (unsigned long long)p1,
                  (unsigned long long)p2);
    if (g_current != nullptr) g_current->AppendLog(line + what);
    throw BugCheck(code, p1, p2, what);
}

const void* CurrentThreadToken() {
    static thread_local char token;
    return &token;
}

Kernel::Kernel(ClockMode mode) : state_(std::make_unique<State>(mode)) {
    if (g_current != nullptr) throw std::logic_error("only one simulated kernel may exist at a time");
    g_current = this;
    state_->bus = std::make_unique<UsbBus>(state_->clock);
}

Kernel::~Kernel() {
    DisarmSchedulePoints();
    // Devices leave before their drivers; then the drivers unload.
    for (auto& node : state_->nodes) {
        try {
            node->SurpriseRemove();
            node->Remove();
        } catch (const BugCheck&) {
            // already logged; the machine is going away
        }
    }
    state_->nodes.clear();
    for (auto& driver : state_->drivers) {
        try {
            UnloadDriver(*driver);
        } catch (const BugCheck&) {
        }
    }
    state_->drivers.clear();
    state_->bus.reset();
    ForgetIrps();
    ForgetDriverObjectExtensions();
    ForgetDeviceInterfaces();
    ForgetPowerStates();
    ForgetKsObjects();
    g_current = nullptr;
}

Kernel& Kernel::Current() {
    if (g_current == nullptr) {
        std::cerr << "ksim: kernel function called without a kernel\n";
        std::abort();
    }
    return *g_current;
}

LONGLONG Kernel::Now() const { return state_->clock.Now(); }

void Kernel::AdvanceTime(std::chrono::microseconds duration) { state_->clock.Pass(duration.count() * 10); }

PoolAccounting& Kernel::Pool() { return state_->pool; }
class Pool& Kernel::PoolImpl() { return state_->pool; }
Clock& Kernel::ClockImpl() { return state_->clock; }
Registry& Kernel::RegistryImpl() { return state_->registry; }

void Kernel::UseMachineRegistry(std::shared_ptr<const MachineRegistry> registry) {
    state_->registry.UseMachineRegistry(std::move(registry));
}
UsbBus& Kernel::Bus() { return *state_->bus; }

size_t Kernel::LiveIrps() const { return io::LiveIrps(); }
void Kernel::AtSchedulePoint(SchedulePoint point, std::function<bool(void*)> hook) {
    ArmSchedulePoint(point, std::move(hook));
}
void Kernel::FailIrpAllocation(size_t nth) { io::FailIrpAllocation(nth); }

std::vector<std::string> Kernel::Log() const {
    std::lock_guard lock(state_->logMutex);
    return state_->log;
}

bool Kernel::LogContains(const std::string& text) const {
    std::lock_guard lock(state_->logMutex);
    for (const auto& line : state_->log)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

void Kernel::ClearLog() {
    std::lock_guard lock(state_->logMutex);
    state_->log.clear();
}

void Kernel::AppendLog(std::string line) {
    if (MirrorLog()) std::cerr << line << (line.ends_with('\n') ? "" : "\n");
    std::lock_guard lock(state_->logMutex);
    state_->log.push_back(std::move(line));
}

}  // namespace ksim

extern "C" VOID KeBugCheckEx(ULONG BugCheckCode, ULONG_PTR P1, ULONG_PTR P2, ULONG_PTR, ULONG_PTR) {
    ksim::Stop(BugCheckCode, P1, P2, "KeBugCheckEx called by a driver");
}
