// A devnode's registry properties (SPDRP_*), as SetupAPI and the Configuration Manager read them.
#pragma once

#include <optional>
#include <vector>

#include <windows.h>
#include <cfgmgr32.h>

namespace winsim {

class Machine;

struct DeviceProperty {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// False for a property number that names no property.
bool known_device_property(DWORD property);
// The property of a devnode (SPDRP_ numbering); nullopt when the device does not have it.
std::optional<DeviceProperty> device_property(Machine& machine, DEVINST handle, DWORD property);

}  // namespace winsim
