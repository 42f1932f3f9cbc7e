// The device tree in machine.json, and the device changes that wait for their time.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "winsim/devices.h"

namespace winsim {

nlohmann::json devices_to_json(const Devices& devices);
// The waiting changes with the time each has still to wait from `now_ms`.
nlohmann::json device_schedule_to_json(const Devices& devices, std::uint64_t now_ms);
// Throws nlohmann::json::exception for a malformed list. The waiting changes count from `now_ms`:
// a machine at rest does not age.
void devices_from_json(Devices& devices, const nlohmann::json& list, const nlohmann::json& schedule,
                       std::uint64_t now_ms);

nlohmann::json usb_device_to_json(const UsbDevice& usb);
// Members that are missing keep their defaults.
UsbDevice usb_device_from_json(const nlohmann::json& item);

}  // namespace winsim
