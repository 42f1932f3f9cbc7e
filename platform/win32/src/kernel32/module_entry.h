// The entry routine (DllMain) of modules loaded from the machine's drive.
#pragma once

#include "../api.h"

namespace winsim::api {

// Calls the module's DllMain with the reason, when it exports one; its result (TRUE without one).
bool call_module_entry(Module& module, DWORD reason);
// Unloads a module loaded from the drive and drops it from the process. Call with the machine lock held.
void unload_image(Machine& machine, Module& module);

}  // namespace winsim::api
