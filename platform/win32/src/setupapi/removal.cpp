// Removing devices and deleting their keys.
#include "class_installer.h"
#include "device_sets.h"
#include "model/device_registry.h"

using namespace winsim;

namespace {

// SetupDiRemoveDevice and the default DIF_REMOVE handler.
BOOL remove_device(Machine& machine, HDEVINFO set, PSP_DEVINFO_DATA data) {
  const DEVINST member = api::set_member(machine, set, data);
  if (!member) return FALSE;
  if (api::in_wow64(machine)) return api::fail(ERROR_IN_WOW64, FALSE);
  if (!api::may_install_devices(machine)) return api::fail(ERROR_ACCESS_DENIED, FALSE);
  const DWORD result = machine.devices().remove(machine, member);
  if (result == DWORD(CR_NO_SUCH_DEVNODE)) return api::fail(ERROR_NO_SUCH_DEVINST, FALSE);
  if (result == DWORD(CR_NOT_DISABLEABLE)) return api::fail(ERROR_CANT_REMOVE_DEVINST, FALSE);
  if (result != ERROR_SUCCESS) return api::fail(result, FALSE);
  api::set_error(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace

extern "C" BOOL WINAPI SetupDiRemoveDevice(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  return remove_device(machine, DeviceInfoSet, DeviceInfoData);
}

// The device's installers run first (class_installer.h); DIF_REMOVE's default handler removes the
// device, the other functions have none here and give ERROR_DI_DO_DEFAULT.
extern "C" BOOL WINAPI SetupDiCallClassInstaller(DI_FUNCTION InstallFunction, HDEVINFO DeviceInfoSet,
                                                 PSP_DEVINFO_DATA DeviceInfoData) {
  {
    Machine& machine = api::machine();
    auto guard = machine.lock();
    if (!api::device_set(machine, DeviceInfoSet)) return FALSE;
    if (api::in_wow64(machine)) return api::fail(ERROR_IN_WOW64, FALSE);
    if (DeviceInfoData && !api::set_member(machine, DeviceInfoSet, DeviceInfoData)) return FALSE;
  }
  const DWORD result = api::call_installers(InstallFunction, DeviceInfoSet, DeviceInfoData, [&]() -> DWORD {
    if (InstallFunction != DIF_REMOVE) return ERROR_DI_DO_DEFAULT;
    Machine& machine = api::machine();
    auto guard = machine.lock();
    return remove_device(machine, DeviceInfoSet, DeviceInfoData) ? DWORD(NO_ERROR) : GetLastError();
  });
  if (result != NO_ERROR) return api::fail(result, FALSE);
  api::set_error(ERROR_SUCCESS);
  return TRUE;
}

extern "C" BOOL WINAPI SetupDiDeleteDevRegKey(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Scope,
                                              DWORD, DWORD KeyType) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  const DEVINST member = api::set_member(machine, DeviceInfoSet, DeviceInfoData);
  if (!member) return FALSE;
  if (Scope != DICS_FLAG_GLOBAL && Scope != DICS_FLAG_CONFIGSPECIFIC) return api::fail(ERROR_INVALID_FLAGS, FALSE);
  if (KeyType != DIREG_DEV && KeyType != DIREG_DRV && KeyType != DIREG_BOTH) return api::fail(ERROR_INVALID_FLAGS, FALSE);
  if (!api::may_install_devices(machine)) return api::fail(ERROR_ACCESS_DENIED, FALSE);
  // Hardware profiles are not modelled: the configuration-specific keys do not exist.
  if (Scope == DICS_FLAG_CONFIGSPECIFIC) return api::fail(ERROR_KEY_DOES_NOT_EXIST, FALSE);
  Devices& devices = machine.devices();
  bool deleted = false;
  if (KeyType != DIREG_DRV) {
    const std::string hardware_key = Devices::enum_key(devices.find(member)->device.instance_id) + "\\Device Parameters";
    deleted = machine.registry().remove(hardware_key) || deleted;
  }
  if (KeyType != DIREG_DEV) {
    const std::string driver = devices.driver_key(machine, member);
    if (!driver.empty()) deleted = machine.registry().remove(std::string(kClassRoot) + "\\" + driver) || deleted;
  }
  if (!deleted) return api::fail(ERROR_KEY_DOES_NOT_EXIST, FALSE);
  api::set_error(ERROR_SUCCESS);
  return TRUE;
}

extern "C" BOOL WINAPI SetupDiDeleteDeviceInterfaceRegKey(HDEVINFO DeviceInfoSet,
                                                          PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData, DWORD Reserved) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  auto set = api::device_set(machine, DeviceInfoSet);
  if (!set) return FALSE;
  if (Reserved || !DeviceInterfaceData || DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
    return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  const DevNode* node = machine.devices().find(DEVINST(DeviceInterfaceData->Reserved));
  if (!node) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  if (!api::may_install_devices(machine)) return api::fail(ERROR_ACCESS_DENIED, FALSE);
  const std::string guid = api::guid_text(DeviceInterfaceData->InterfaceClassGuid);
  std::string device_part = node->device.instance_id;
  for (char& c : device_part)
    if (c == '\\') c = '#';
  const std::string key = std::string(kDeviceClassesRoot) + "\\" + guid + "\\##?#" + device_part + "#" + guid +
                          "\\#GLOBAL\\Device Parameters";
  if (!machine.registry().remove(key)) return api::fail(ERROR_FILE_NOT_FOUND, FALSE);
  api::set_error(ERROR_SUCCESS);
  return TRUE;
}
