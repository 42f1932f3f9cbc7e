// The device tree in machine.json, and the device changes that wait for their time.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "json_stream.h"
#include "winsim/devices.h"

namespace winsim {

// The devnodes, written and read as a stream: a machine may have thousands.
void write_devices(JsonWriter& out, const Devices& devices);
// Throws std::invalid_argument for a malformed list.
std::vector<DevNode> read_devices(JsonReader& in);
// The waiting changes with the time each has still to wait from `now_ms`.
nlohmann::json device_schedule_to_json(const Devices& devices, std::uint64_t now_ms);
// Restores the devnodes read and the waiting changes, which count from `now_ms`: a machine at rest
// does not age. Throws nlohmann::json::exception or std::invalid_argument for a malformed schedule,
// std::invalid_argument for a malformed tree.
void restore_devices(Devices& devices, std::vector<DevNode> nodes, const nlohmann::json& schedule,
                     std::uint64_t now_ms);

void write_usb_device(JsonWriter& out, const UsbDevice& usb);
// Members that are missing keep their defaults; throws std::invalid_argument for a malformed one.
UsbDevice read_usb_device(JsonReader& in);
nlohmann::json usb_device_to_json(const UsbDevice& usb);
UsbDevice usb_device_from_json(const nlohmann::json& item);

}  // namespace winsim
