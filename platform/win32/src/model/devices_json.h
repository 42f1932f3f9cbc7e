// The device tree in machine.json.
#pragma once

#include <nlohmann/json.hpp>

#include "winsim/devices.h"

namespace winsim {

nlohmann::json devices_to_json(const Devices& devices);
// Throws nlohmann::json::exception for a malformed list.
void devices_from_json(Devices& devices, const nlohmann::json& list);

}  // namespace winsim
