// The kernel side of running a machine's installed driver: the machine's HKLM as the simulated
// kernel's \Registry\Machine, the driver module loaded with its service key, and the adapter made to
// report the identity of the machine's device.
#pragma once

#include "installed_driver.h"

#include <adapter/dvbt_adapter.h>
#include <ksim/kernel.h>

#include <memory>

namespace bdatune {

std::shared_ptr<const ksim::MachineRegistry> KernelRegistryOf(std::shared_ptr<winsim::Machine> machine);

// Makes the machine's registry the kernel's and loads the installed driver's host module under its
// service name, so DriverEntry reads the machine's service key.
ksim::Driver& LoadInstalledDriver(ksim::Kernel& kernel, std::shared_ptr<winsim::Machine> machine,
                                  const InstalledDriver& driver);

// USB ids, release and serial number of the device, in the descriptors and the EEPROM.
void TakeIdentity(adapter::AdapterOptions& options, const adapter::UsbIdentity& identity);

}  // namespace bdatune
