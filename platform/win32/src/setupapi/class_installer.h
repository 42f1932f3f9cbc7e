// Install functions (DIF_*) through the device's class installer and co-installers, as SetupAPI runs
// them: the class co-installers (Control\CoDeviceInstallers) and the device's co-installers (the
// CoInstallers32 value of its driver key) are loaded and called in this order with the first pass,
// then the class installer (Installer32 of the class key) or, when it has none or asks for it, the
// default handler; last, the co-installers that asked for it get the post-processing pass with the
// result so far, in reverse order, and each one's answer becomes the result.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <setupapi.h>

#include "../api.h"

namespace winsim::api {

// Runs the function for the device; the result is a Win32 error code (NO_ERROR on success). Call
// without the machine lock where possible: the installers run as ordinary code of the process. The
// default handler gives its own result. `device_co_installers`, when given, stands for the
// CoInstallers32 value of the device's driver key (the ones a driver install has registered).
DWORD call_installers(DI_FUNCTION function, HDEVINFO set, SP_DEVINFO_DATA* device,
                      const std::function<DWORD()>& default_handler,
                      const std::vector<std::string>* device_co_installers = nullptr);

}  // namespace winsim::api
