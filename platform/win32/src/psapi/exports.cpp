#include <psapi.h>

#include "../exports.h"

namespace winsim {

const ExportTable& psapi_exports() {
  static const ExportTable table = {
      {"EnumProcesses", as_export(&EnumProcesses)},
      {"EnumProcessModules", as_export(&EnumProcessModules)},
      {"GetModuleBaseNameA", as_export(&GetModuleBaseNameA)},
      {"GetModuleFileNameExA", as_export(&GetModuleFileNameExA)},
  };
  return table;
}

}  // namespace winsim
