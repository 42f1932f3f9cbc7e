// Device information sets: the devnodes a SetupDiGetClassDevs call selected, behind an HDEVINFO.
#pragma once

#include <string>
#include <vector>

#include <setupapi.h>

#include "../api.h"
#include "model/guid_text.h"

namespace winsim::api {

struct DeviceInfoSet : KernelObject {
  std::vector<DEVINST> members;  // in handle order
  GUID interface_class{};  // for sets made with DIGCF_DEVICEINTERFACE
};

using winsim::guid_text;

// The set behind a handle; null (with ERROR_INVALID_HANDLE set) when it is none.
std::shared_ptr<DeviceInfoSet> device_set(Machine& machine, HDEVINFO set);
// The devnode that SP_DEVINFO_DATA names in a set; 0 with the last error set when it names none.
DEVINST set_member(Machine& machine, HDEVINFO set, const SP_DEVINFO_DATA* data);

// Device installation changes the machine: an administrator (elevated where UAC is on) only.
bool may_install_devices(Machine& machine);
// A 32-bit program on 64-bit Windows runs under WOW64.
inline bool in_wow64(Machine& machine) { return machine.os().x64 && !machine.program_is_64bit; }

}  // namespace winsim::api
