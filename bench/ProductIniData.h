// Settings INI files for the profile benchmarks, built from the key table: a drvInstall.ini with
// an "[__info]" section and many product sections of every non-"__info" key, and the machine the
// install tool runs on with that file in its folder.
#pragma once

#include <memory>
#include <string>

#include <winsim/machine.h>

namespace bench {

// "P0001", "P0002", ...
std::string product_section(int number);
// The text of a drvInstall.ini with `products` product sections.
std::string drv_install_ini(int products);

// The tool's folder on the benchmark machines and the drvInstall.ini in it.
inline constexpr const char* kToolFolder = "C:\\Program Files\\Tavik\\";
inline constexpr const char* kDrvInstallIni = "C:\\Program Files\\Tavik\\drvInstall.ini";

// A machine, current for the API, running the install tool from kToolFolder.
std::shared_ptr<winsim::Machine> tool_machine();

}  // namespace bench
