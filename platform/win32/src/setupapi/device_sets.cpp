#include "device_sets.h"

#include <algorithm>
#include <cstring>

#include "model/device_registry.h"

namespace winsim::api {

std::shared_ptr<DeviceInfoSet> device_set(Machine& machine, HDEVINFO set) {
  auto object = machine.handles().get<DeviceInfoSet>(set);
  if (!object) set_error(ERROR_INVALID_HANDLE);
  return object;
}

DEVINST set_member(Machine& machine, HDEVINFO set, const SP_DEVINFO_DATA* data) {
  auto object = device_set(machine, set);
  if (!object) return 0;
  if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) return fail(ERROR_INVALID_PARAMETER, DEVINST(0));
  // Reserved holds the member's place in the set where SetupDiEnumDeviceInfo filled the data in.
  const std::vector<DEVINST>& members = object->members;
  if (data->Reserved < members.size() && members[data->Reserved] == data->DevInst) return data->DevInst;
  if (std::binary_search(members.begin(), members.end(), data->DevInst)) return data->DevInst;
  return fail(ERROR_INVALID_PARAMETER, DEVINST(0));
}

bool may_install_devices(Machine& machine) {
  if (machine.os().is_9x()) return true;
  if (!machine.accounts().process_account().administrator) return false;
  return !machine.uac_enabled() || machine.accounts().elevated;
}

namespace {

// The class GUID of a devnode, from its Enum key.
std::string device_class(Machine& machine, const DevNode& node) {
  return upper_ascii(reg_text(machine.devices().hardware_key(machine.registry(), node.handle), "ClassGUID").value_or(""));
}

bool has_interface(const DevNode& node, const std::string& interface_class) {
  for (const std::string& known : node.device.interfaces)
    if (equal_ignoring_case(known, interface_class)) return true;
  return false;
}

}  // namespace

}  // namespace winsim::api

using namespace winsim;

extern "C" HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* ClassGuid, PCSTR Enumerator, HWND, DWORD Flags) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  update_machine_state(machine);
  const bool all_classes = Flags & DIGCF_ALLCLASSES;
  const bool interfaces = Flags & DIGCF_DEVICEINTERFACE;
  if (!ClassGuid && !all_classes) return api::fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  auto set = std::make_shared<api::DeviceInfoSet>();
  const std::string wanted = ClassGuid && !all_classes ? api::guid_text(*ClassGuid) : std::string();
  if (interfaces && ClassGuid) set->interface_class = *ClassGuid;
  Devices& devices = machine.devices();
  for (const DevNode& node : devices.nodes()) {
    // Windows knows a device while its Enum key is there; present ones are in the tree.
    if (!devices.hardware_key(machine.registry(), node.handle)) continue;
    if ((Flags & DIGCF_PRESENT) && !node.present) continue;
    if (Enumerator && *Enumerator) {
      if (interfaces ? !equal_ignoring_case(node.device.instance_id, Enumerator)
                     : !equal_ignoring_case(node.device.instance_id.substr(0, node.device.instance_id.find('\\')),
                                            Enumerator))
        continue;
    }
    if (!wanted.empty()) {
      if (interfaces ? !api::has_interface(node, wanted) || devices.driver_key(machine, node.handle).empty()
                     : api::device_class(machine, node) != wanted)
        continue;
    }
    set->members.push_back(node.handle);
  }
  api::set_error(ERROR_SUCCESS);
  return machine.handles().add(std::move(set), 0);
}

extern "C" BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  auto set = api::device_set(machine, DeviceInfoSet);
  if (!set) return FALSE;
  if (!DeviceInfoData || DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA))
    return api::fail(ERROR_INVALID_USER_BUFFER, FALSE);
  if (MemberIndex >= set->members.size()) return api::fail(ERROR_NO_MORE_ITEMS, FALSE);
  const DevNode* node = machine.devices().find(set->members[MemberIndex]);
  std::memset(&DeviceInfoData->ClassGuid, 0, sizeof(GUID));
  const std::string class_guid =
      reg_text(machine.devices().hardware_key(machine.registry(), node->handle), "ClassGUID").value_or("");
  if (const std::optional<GUID> guid = parse_guid(class_guid)) DeviceInfoData->ClassGuid = *guid;
  DeviceInfoData->DevInst = node->handle;
  DeviceInfoData->Reserved = MemberIndex;
  api::set_error(ERROR_SUCCESS);
  return TRUE;
}

extern "C" BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (!api::device_set(machine, DeviceInfoSet)) return FALSE;
  machine.handles().close(DeviceInfoSet);
  api::set_error(ERROR_SUCCESS);
  return TRUE;
}

extern "C" BOOL WINAPI SetupDiGetDeviceInstanceIdA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                   PSTR DeviceInstanceId, DWORD DeviceInstanceIdSize,
                                                   PDWORD RequiredSize) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  const DEVINST member = api::set_member(machine, DeviceInfoSet, DeviceInfoData);
  if (!member) return FALSE;
  const std::string& id = machine.devices().find(member)->device.instance_id;
  const DWORD needed = DWORD(id.size() + 1);
  if (RequiredSize) *RequiredSize = needed;
  if (!DeviceInstanceId || DeviceInstanceIdSize < needed) return api::fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  std::memcpy(DeviceInstanceId, id.c_str(), needed);
  api::set_error(ERROR_SUCCESS);
  return TRUE;
}

extern "C" BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                   const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                                   PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  auto set = api::device_set(machine, DeviceInfoSet);
  if (!set) return FALSE;
  if (!InterfaceClassGuid || !DeviceInterfaceData || DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
    return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  std::vector<DEVINST> candidates = set->members;
  if (DeviceInfoData) {
    const DEVINST member = api::set_member(machine, DeviceInfoSet, DeviceInfoData);
    if (!member) return FALSE;
    candidates = {member};
  }
  const std::string wanted = api::guid_text(*InterfaceClassGuid);
  DWORD index = 0;
  for (DEVINST candidate : candidates) {
    const DevNode* node = machine.devices().find(candidate);
    if (!api::has_interface(*node, wanted) || machine.devices().driver_key(machine, candidate).empty()) continue;
    if (index++ != MemberIndex) continue;
    DeviceInterfaceData->InterfaceClassGuid = *InterfaceClassGuid;
    DeviceInterfaceData->Flags = machine.devices().started(machine, candidate) ? SPINT_ACTIVE : 0;
    DeviceInterfaceData->Reserved = candidate;
    api::set_error(ERROR_SUCCESS);
    return TRUE;
  }
  return api::fail(ERROR_NO_MORE_ITEMS, FALSE);
}
