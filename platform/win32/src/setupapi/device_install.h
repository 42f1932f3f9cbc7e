// A driver install as SetupAPI runs it for the PnP manager, DPInst and UpdateDriverForPlugAndPlayDevices:
// the install functions go through the device's installers (class_installer.h) in SetupAPI's order.
#pragma once

#include <string>

#include "../api.h"

namespace winsim::api {

// DIF_SELECTBESTCOMPATDRV, DIF_ALLOW_INSTALL, DIF_INSTALLDEVICEFILES, DIF_REGISTER_COINSTALLERS
// (whose default work copies the package's co-installers and names them for the functions that
// follow), DIF_INSTALLINTERFACES and DIF_INSTALLDEVICE (whose default work is
// Devices::install_driver), each with its first pass, default work and post-processing; the first
// function that fails ends the install with its error. Only the current machine runs program code:
// on a machine being built the default work alone is done. The machine lock may be held.
DriverInstallResult install_device(Machine& machine, DEVINST handle, const std::string& inf_path,
                                   const std::string& matching_id);

}  // namespace winsim::api
