// What the rest of the kernel needs from the kernel-streaming class driver.
#pragma once

#include "internal.h"

namespace ksim::ks {
// The KS device of a functional device object created by KS, else null.
PKSDEVICE DeviceOfFdo(PDEVICE_OBJECT fdo);
}  // namespace ksim::ks
