// Installing one driver package the way the package installers do (DPInst, the tool's x64
// installer): the INF enters the driver store, and the present devices the caller picks get its
// driver through their installers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "model/inf.h"
#include "winsim/devices.h"

namespace winsim {

struct PackageInstall {
  enum class Outcome {
    installed,  // at least one picked device got the driver
    staged,     // in the driver store only: no device was picked
    failed,     // the INF could not be read or stored, or every picked device failed
  };
  Outcome outcome = Outcome::failed;
  DWORD error = ERROR_SUCCESS;  // why it failed
  bool restart = false;         // a device asked for a restart
};

// `picks` chooses among the present devices, given the models the INF offers on this edition.
using DevicePick = std::function<bool(const DevNode&, const std::vector<InfModel>&)>;

PackageInstall install_package(Machine& machine, const std::string& inf_path, const DevicePick& picks);

}  // namespace winsim
