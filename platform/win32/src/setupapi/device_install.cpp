#include "device_install.h"

#include <optional>
#include <vector>

#include "class_installer.h"
#include "device_sets.h"

namespace winsim::api {

DriverInstallResult install_device(Machine& machine, DEVINST handle, const std::string& inf_path,
                                   const std::string& matching_id) {
  auto guard = machine.lock();
  Devices& devices = machine.devices();
  if (!is_current_machine(machine)) return devices.install_driver(machine, handle, inf_path, matching_id);

  auto members = std::make_shared<DeviceInfoSet>();
  members->members.push_back(handle);
  const HDEVINFO set = machine.handles().add(members, 0);
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  device.DevInst = handle;
  guard.unlock();

  DriverInstallResult result;
  std::optional<std::vector<std::string>> registered;
  bool co_installer_replaced = false;  // the install step finds the co-installers already copied
  auto nothing_by_default = [] { return DWORD(NO_ERROR); };
  auto register_co_installers = [&] {
    auto guard = machine.lock();
    CoInstallerRegistration registration = devices.register_co_installers(machine, handle, inf_path, matching_id);
    if (registration.error == ERROR_SUCCESS) registered = std::move(registration.co_installers);
    co_installer_replaced = registration.reboot_required;
    return registration.error;
  };
  auto install_driver = [&] {
    auto guard = machine.lock();
    result = devices.install_driver(machine, handle, inf_path, matching_id);
    return result.error;
  };
  const struct {
    DI_FUNCTION function;
    std::function<DWORD()> default_work;
  } steps[] = {
      {DIF_SELECTBESTCOMPATDRV, nothing_by_default},  // the caller chose the driver
      {DIF_ALLOW_INSTALL, nothing_by_default},
      {DIF_INSTALLDEVICEFILES, nothing_by_default},    // the files are copied with the device's keys
      {DIF_REGISTER_COINSTALLERS, register_co_installers},
      {DIF_INSTALLINTERFACES, nothing_by_default},     // the interfaces too
      {DIF_INSTALLDEVICE, install_driver},
  };
  DWORD error = NO_ERROR;
  for (const auto& step : steps) {
    error = call_installers(step.function, set, &device, step.default_work, registered ? &*registered : nullptr);
    if (error != NO_ERROR) break;
  }
  SetupDiDestroyDeviceInfoList(set);
  if (error != NO_ERROR) result.error = error;
  result.reboot_required = result.reboot_required || co_installer_replaced;
  return result;
}

}  // namespace winsim::api
