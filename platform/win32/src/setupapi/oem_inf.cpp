// Driver packages in the driver store.
#include <cstring>

#include "device_sets.h"

using namespace winsim;

extern "C" BOOL WINAPI SetupCopyOEMInfA(PCSTR SourceInfFileName, PCSTR OEMSourceMediaLocation,
                                        DWORD OEMSourceMediaType, DWORD CopyStyle, PSTR DestinationInfFileName,
                                        DWORD DestinationInfFileNameSize, PDWORD RequiredSize,
                                        PSTR* DestinationInfFileNameComponent) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (!SourceInfFileName || OEMSourceMediaType >= SPOST_MAX) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  if (OEMSourceMediaType == SPOST_URL && OEMSourceMediaLocation) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  if (!DestinationInfFileName && DestinationInfFileNameSize) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  const api::Path source = api::resolve_path(machine, SourceInfFileName);
  if (source.full.empty()) return api::fail(source.error, FALSE);
  if (!api::may_install_devices(machine)) return api::fail(ERROR_ACCESS_DENIED, FALSE);
  const OemInfCopy copy = copy_oem_inf(machine, source.full, CopyStyle);
  if (!copy.name.empty()) {
    // The name is reported also when the package was there already (SP_COPY_NOOVERWRITE).
    const DWORD needed = DWORD(copy.path.size() + 1);
    if (RequiredSize) *RequiredSize = needed;
    if (DestinationInfFileName) {
      if (DestinationInfFileNameSize < needed) return api::fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
      std::memcpy(DestinationInfFileName, copy.path.c_str(), needed);
      if (DestinationInfFileNameComponent)
        *DestinationInfFileNameComponent = DestinationInfFileName + (copy.path.size() - copy.name.size());
    }
  }
  if (copy.error != ERROR_SUCCESS) return api::fail(copy.error, FALSE);
  machine.log().write("SetupCopyOEMInf: " + source.full + " -> " + copy.path);
  api::set_error(ERROR_SUCCESS);
  return TRUE;
}

extern "C" BOOL WINAPI SetupUninstallOEMInfA(PCSTR InfFileName, DWORD Flags, PVOID Reserved) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (!InfFileName || Reserved) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  if (Flags & ~DWORD(SUOI_FORCEDELETE)) return api::fail(ERROR_INVALID_FLAGS, FALSE);
  if (!api::may_install_devices(machine)) return api::fail(ERROR_ACCESS_DENIED, FALSE);
  const DWORD error = uninstall_oem_inf(machine, InfFileName, Flags & SUOI_FORCEDELETE);
  if (error != ERROR_SUCCESS) return api::fail(error, FALSE);
  api::set_error(ERROR_SUCCESS);
  return TRUE;
}
