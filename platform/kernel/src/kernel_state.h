// What one simulated kernel holds.
#pragma once

#include "internal.h"
#include "usb_bus.h"

#include <memory>
#include <mutex>
#include <vector>

namespace ksim {

struct Kernel::State {
    explicit State(ClockMode mode) : clock(mode) {}

    Clock clock;
    class Pool pool;
    Registry registry;
    std::unique_ptr<UsbBus> bus;
    std::vector<std::unique_ptr<Driver>> drivers;
    std::vector<std::unique_ptr<DeviceNode>> nodes;
    std::vector<std::string> log;
    mutable std::mutex logMutex;
};

}  // namespace ksim
