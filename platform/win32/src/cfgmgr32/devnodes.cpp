// The Configuration Manager over the device tree.
#include <cstring>

#include <cfgmgr32.h>
#include <setupapi.h>

#include "../api.h"
#include "model/device_properties.h"
#include "model/device_registry.h"

using namespace winsim;

namespace {

// A devnode handle that names a node of the tree.
DevNode* present_node(Machine& machine, DEVINST handle) {
  DevNode* node = machine.devices().find(handle);
  return node && node->present ? node : nullptr;
}

bool may_change_devices(Machine& machine) {
  if (machine.os().is_9x()) return true;
  if (!machine.accounts().process_account().administrator) return false;
  return !machine.uac_enabled() || machine.accounts().elevated;
}

}  // namespace

extern "C" CONFIGRET WINAPI CM_Locate_DevNodeA(PDEVINST pdnDevInst, DEVINSTID_A pDeviceID, ULONG ulFlags) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  update_machine_state(machine);
  if (!pdnDevInst) return CR_INVALID_POINTER;
  *pdnDevInst = 0;
  if (ulFlags & ~ULONG(CM_LOCATE_DEVNODE_BITS)) return CR_INVALID_FLAG;
  Devices& devices = machine.devices();
  if (!pDeviceID || !*pDeviceID) {
    *pdnDevInst = devices.root();
    return CR_SUCCESS;
  }
  const DevNode* node = devices.find(std::string_view(pDeviceID));
  if (!node || !devices.hardware_key(machine.registry(), node->handle)) return CR_NO_SUCH_DEVNODE;
  if (!node->present && !(ulFlags & CM_LOCATE_DEVNODE_PHANTOM)) return CR_NO_SUCH_DEVNODE;
  *pdnDevInst = node->handle;
  return CR_SUCCESS;
}

extern "C" CONFIGRET WINAPI CM_Get_Parent(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (!pdnDevInst) return CR_INVALID_POINTER;
  *pdnDevInst = 0;
  if (ulFlags) return CR_INVALID_FLAG;
  const DevNode* node = present_node(machine, dnDevInst);
  if (!node) return CR_INVALID_DEVNODE;
  if (!node->parent) return CR_NO_SUCH_DEVNODE;
  *pdnDevInst = node->parent;
  return CR_SUCCESS;
}

extern "C" CONFIGRET WINAPI CM_Get_Child(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (!pdnDevInst) return CR_INVALID_POINTER;
  *pdnDevInst = 0;
  if (ulFlags) return CR_INVALID_FLAG;
  if (!present_node(machine, dnDevInst)) return CR_INVALID_DEVNODE;
  const DEVINST child = machine.devices().first_child(dnDevInst);
  if (!child) return CR_NO_SUCH_DEVNODE;
  *pdnDevInst = child;
  return CR_SUCCESS;
}

extern "C" CONFIGRET WINAPI CM_Get_Sibling(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (!pdnDevInst) return CR_INVALID_POINTER;
  *pdnDevInst = 0;
  if (ulFlags) return CR_INVALID_FLAG;
  const DevNode* node = present_node(machine, dnDevInst);
  if (!node) return CR_INVALID_DEVNODE;
  const DEVINST sibling = machine.devices().next_sibling(dnDevInst);
  if (!sibling) return CR_NO_SUCH_DEVNODE;
  *pdnDevInst = sibling;
  return CR_SUCCESS;
}

extern "C" CONFIGRET WINAPI CM_Get_Device_IDA(DEVINST dnDevInst, PSTR Buffer, ULONG BufferLen, ULONG ulFlags) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (!Buffer) return CR_INVALID_POINTER;
  if (ulFlags) return CR_INVALID_FLAG;
  const DevNode* node = machine.devices().find(dnDevInst);
  if (!node) return CR_INVALID_DEVNODE;
  const std::string& id = node->device.instance_id;
  if (BufferLen < id.size()) {
    std::memcpy(Buffer, id.data(), BufferLen);
    return CR_BUFFER_SMALL;
  }
  std::memcpy(Buffer, id.data(), id.size());
  if (BufferLen > id.size()) Buffer[id.size()] = '\0';
  return CR_SUCCESS;
}

extern "C" CONFIGRET WINAPI CM_Get_DevNode_Status(PULONG pulStatus, PULONG pulProblemNumber, DEVINST dnDevInst,
                                                  ULONG ulFlags) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (!pulStatus || !pulProblemNumber) return CR_INVALID_POINTER;
  if (ulFlags) return CR_INVALID_FLAG;
  const DevNode* node = present_node(machine, dnDevInst);
  if (!node) return CR_NO_SUCH_DEVINST;
  ULONG status = dnDevInst == machine.devices().root() ? ULONG(DN_ROOT_ENUMERATED) : 0;
  ULONG problem = 0;
  if (node->device.removable) status |= DN_REMOVABLE | DN_DISABLEABLE;
  if (node->disabled) {
    problem = CM_PROB_DISABLED;
  } else if (machine.devices().driver_key(machine, dnDevInst).empty() && dnDevInst != machine.devices().root()) {
    problem = CM_PROB_FAILED_INSTALL;
  } else {
    status |= DN_DRIVER_LOADED | DN_STARTED;
  }
  if (problem) status |= DN_HAS_PROBLEM;
  *pulStatus = status;
  *pulProblemNumber = problem;
  return CR_SUCCESS;
}

extern "C" CONFIGRET WINAPI CM_Get_DevNode_Registry_PropertyA(DEVINST dnDevInst, ULONG ulProperty,
                                                              PULONG pulRegDataType, PVOID Buffer, PULONG pulLength,
                                                              ULONG ulFlags) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (!pulLength || (!Buffer && *pulLength)) return CR_INVALID_POINTER;
  if (ulFlags) return CR_INVALID_FLAG;
  if (ulProperty < CM_DRP_MIN || ulProperty > CM_DRP_MAX || !known_device_property(ulProperty - 1))
    return CR_INVALID_PROPERTY;
  if (!machine.devices().find(dnDevInst)) return CR_INVALID_DEVNODE;
  auto property = device_property(machine, dnDevInst, ulProperty - 1);
  if (!property) {
    *pulLength = 0;
    return CR_NO_SUCH_VALUE;
  }
  if (pulRegDataType) *pulRegDataType = property->type;
  const ULONG size = ULONG(property->data.size());
  if (*pulLength < size) {
    *pulLength = size;
    return CR_BUFFER_SMALL;
  }
  std::memcpy(Buffer, property->data.data(), size);
  *pulLength = size;
  return CR_SUCCESS;
}

extern "C" CONFIGRET WINAPI CM_Reenumerate_DevNode(DEVINST dnDevInst, ULONG ulFlags) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  update_machine_state(machine);
  if (ulFlags & ~ULONG(CM_REENUMERATE_BITS)) return CR_INVALID_FLAG;
  if (!present_node(machine, dnDevInst)) return CR_INVALID_DEVNODE;
  machine.devices().reenumerate(machine, dnDevInst, ulFlags & CM_REENUMERATE_RETRY_INSTALLATION);
  return CR_SUCCESS;
}

extern "C" CONFIGRET WINAPI CM_Delete_DevNode_Key(DEVNODE dnDevNode, ULONG ulHardwareProfile, ULONG ulFlags) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (ulFlags & ~ULONG(CM_REGISTRY_BITS)) return CR_INVALID_FLAG;
  const DevNode* node = machine.devices().find(dnDevNode);
  if (!node) return CR_INVALID_DEVNODE;
  if (!may_change_devices(machine)) return CR_ACCESS_DENIED;
  // Hardware profiles and per-user keys are not modelled: only the global keys exist.
  if (ulHardwareProfile || (ulFlags & (CM_REGISTRY_USER | CM_REGISTRY_CONFIG))) return CR_NO_SUCH_REGISTRY_KEY;
  std::string key;
  if (ulFlags & CM_REGISTRY_SOFTWARE) {
    const std::string driver = machine.devices().driver_key(machine, dnDevNode);
    if (driver.empty()) return CR_NO_SUCH_REGISTRY_KEY;
    key = std::string(kClassRoot) + "\\" + driver;
  } else {
    key = Devices::enum_key(node->device.instance_id) + "\\Device Parameters";
  }
  return machine.registry().remove(key) ? CR_SUCCESS : CR_NO_SUCH_REGISTRY_KEY;
}

extern "C" CONFIGRET WINAPI CM_Disable_DevNode(DEVINST dnDevInst, ULONG ulFlags) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (ulFlags & ~ULONG(CM_DISABLE_BITS)) return CR_INVALID_FLAG;
  if (!present_node(machine, dnDevInst)) return CR_INVALID_DEVNODE;
  if (!may_change_devices(machine)) return CR_ACCESS_DENIED;
  return machine.devices().disable(machine, dnDevInst);
}

extern "C" CONFIGRET WINAPI CM_Enable_DevNode(DEVINST dnDevInst, ULONG ulFlags) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (ulFlags) return CR_INVALID_FLAG;
  if (!present_node(machine, dnDevInst)) return CR_INVALID_DEVNODE;
  if (!may_change_devices(machine)) return CR_ACCESS_DENIED;
  return machine.devices().enable(machine, dnDevInst);
}

// Obsolete since Windows 2000, where it is no longer supported.
extern "C" CONFIGRET WINAPI CM_Remove_SubTree(DEVINST, ULONG) { return CR_CALL_NOT_IMPLEMENTED; }
