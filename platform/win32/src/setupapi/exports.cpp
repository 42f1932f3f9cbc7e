#include <setupapi.h>

#include "../exports.h"

namespace winsim {

const ExportTable& setupapi_exports() {
  static const ExportTable table = {
      {"SetupDiGetClassDevsA", as_export(&SetupDiGetClassDevsA)},
      {"SetupDiEnumDeviceInfo", as_export(&SetupDiEnumDeviceInfo)},
      {"SetupDiDestroyDeviceInfoList", as_export(&SetupDiDestroyDeviceInfoList)},
      {"SetupDiGetDeviceRegistryPropertyA", as_export(&SetupDiGetDeviceRegistryPropertyA)},
      {"SetupDiGetDeviceInstanceIdA", as_export(&SetupDiGetDeviceInstanceIdA)},
      {"SetupDiEnumDeviceInterfaces", as_export(&SetupDiEnumDeviceInterfaces)},
      {"SetupDiCallClassInstaller", as_export(&SetupDiCallClassInstaller)},
      {"SetupDiRemoveDevice", as_export(&SetupDiRemoveDevice)},
      {"SetupDiDeleteDeviceInterfaceRegKey", as_export(&SetupDiDeleteDeviceInterfaceRegKey)},
      {"SetupDiDeleteDevRegKey", as_export(&SetupDiDeleteDevRegKey)},
      {"SetupCopyOEMInfA", as_export(&SetupCopyOEMInfA)},
      {"SetupUninstallOEMInfA", as_export(&SetupUninstallOEMInfA)},
  };
  return table;
}

}  // namespace winsim
