// The power manager's calls for drivers.
#include "internal.h"

namespace {
std::mutex g_mutex;
std::map<PDEVICE_OBJECT, POWER_STATE> g_deviceStates;
}  // namespace

void ksim::ForgetPowerStates() {
    std::lock_guard lock(g_mutex);
    g_deviceStates.clear();
}

extern "C" {

// Power IRPs are not serialised in this machine, so there is nothing to release; drivers call it anyway.
VOID PoStartNextPowerIrp(PIRP) {}

NTSTATUS PoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp) { return IoCallDriver(DeviceObject, Irp); }

POWER_STATE PoSetPowerState(PDEVICE_OBJECT DeviceObject, POWER_STATE_TYPE Type, POWER_STATE State) {
    std::lock_guard lock(g_mutex);
    POWER_STATE previous{};
    previous.DeviceState = PowerDeviceD0;
    if (Type != DevicePowerState) return previous;
    auto it = g_deviceStates.find(DeviceObject);
    if (it != g_deviceStates.end()) previous = it->second;
    g_deviceStates[DeviceObject] = State;
    return previous;
}
}
