// Driver updates for the present devices of one hardware id.
#include <dbt.h>
#include <newdev.h>
#include <setupapi.h>

#include "../api.h"
#include "model/device_registry.h"
#include "setupapi/device_install.h"
#include "setupapi/device_sets.h"

using namespace winsim;

namespace {

// The device runs the driver of this very package already.
bool same_driver(Machine& machine, DEVINST handle, const std::string& inf_path) {
  const std::string driver = machine.devices().driver_key(machine, handle);
  if (driver.empty()) return false;
  auto installed = reg_text(machine.registry(), std::string(kClassRoot) + "\\" + driver, "InfPath");
  if (!installed) return false;
  const std::string store_copy = machine.folders().inf + "\\" + *installed;
  return machine.files().read(store_copy) == machine.files().read(inf_path);
}

}  // namespace

extern "C" BOOL WINAPI UpdateDriverForPlugAndPlayDevicesA(HWND, LPCSTR HardwareId, LPCSTR FullInfPath,
                                                          DWORD InstallFlags, PBOOL bRebootRequired) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (!HardwareId || !*HardwareId || !FullInfPath) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  if (InstallFlags & ~DWORD(INSTALLFLAG_BITS)) return api::fail(ERROR_INVALID_FLAGS, FALSE);
  if (api::in_wow64(machine)) return api::fail(ERROR_IN_WOW64, FALSE);
  const api::Path inf = api::resolve_path(machine, FullInfPath);
  if (inf.full.empty() || !machine.files().exists(inf.full)) return api::fail(ERROR_FILE_NOT_FOUND, FALSE);
  if (!api::may_install_devices(machine)) return api::fail(ERROR_ACCESS_DENIED, FALSE);

  Devices& devices = machine.devices();
  std::vector<DEVINST> matches;
  for (const DevNode& node : devices.nodes())
    if (node.present && node.device.has_id(HardwareId)) matches.push_back(node.handle);
  if (matches.empty()) return api::fail(ERROR_NO_SUCH_DEVINST, FALSE);

  std::vector<DEVINST> to_install;
  for (DEVINST handle : matches)
    if ((InstallFlags & INSTALLFLAG_FORCE) || !same_driver(machine, handle, inf.full)) to_install.push_back(handle);

  // Each install runs through the device's installers, which are ordinary code of this process.
  bool installed = false;
  bool reboot = false;
  DWORD error = ERROR_NO_MORE_ITEMS;
  guard.unlock();
  for (DEVINST handle : to_install) {
    const DriverInstallResult result = api::install_device(machine, handle, inf.full, HardwareId);
    if (result.error != ERROR_SUCCESS) {
      error = result.error;
      continue;
    }
    installed = true;
    reboot = reboot || result.reboot_required;
  }
  guard.lock();
  if (!installed) return api::fail(error, FALSE);
  devices.record(machine, DBT_DEVNODES_CHANGED, nullptr);
  if (bRebootRequired) *bRebootRequired = reboot ? TRUE : FALSE;
  api::set_error(ERROR_SUCCESS);
  return TRUE;
}
