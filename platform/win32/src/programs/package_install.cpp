#include "package_install.h"

#include "setupapi/device_install.h"
#include "winsim/machine.h"

namespace winsim {

PackageInstall install_package(Machine& machine, const std::string& inf_path, const DevicePick& picks) {
  PackageInstall result;
  auto text = machine.files().read(inf_path);
  auto inf = text ? InfFile::parse(std::move(*text)) : std::nullopt;
  if (!inf) {
    result.error = text ? DWORD(ERROR_INVALID_DATA) : DWORD(ERROR_FILE_NOT_FOUND);
    return result;
  }
  const OemInfCopy copy = copy_oem_inf(machine, inf_path, 0);
  if (copy.error != ERROR_SUCCESS) {
    result.error = copy.error;
    return result;
  }
  Devices& devices = machine.devices();
  const std::vector<InfModel> models = inf_models(*inf, machine.os());
  bool picked = false;
  for (size_t i = 0; i < devices.nodes().size(); ++i) {
    const DevNode& node = devices.nodes()[i];
    if (!node.present || !picks(node, models)) continue;
    picked = true;
    const DriverMatch match = devices.best_driver(machine, node.handle, copy.path);
    DriverInstallResult install;
    install.error = match.error;
    if (match.error == ERROR_SUCCESS) install = api::install_device(machine, node.handle, copy.path, match.matching_id);
    if (install.error == ERROR_SUCCESS) {
      result.outcome = PackageInstall::Outcome::installed;
      result.restart = result.restart || install.reboot_required;
    } else if (result.error == ERROR_SUCCESS) {
      result.error = install.error;
    }
  }
  if (!picked) result.outcome = PackageInstall::Outcome::staged;
  if (result.outcome != PackageInstall::Outcome::failed) result.error = ERROR_SUCCESS;
  return result;
}

}  // namespace winsim
