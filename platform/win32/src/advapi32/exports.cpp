#include "../exports.h"

namespace winsim {

const ExportTable& advapi32_exports() {
  static const ExportTable table = {
      {"RegCreateKeyExA", as_export(&RegCreateKeyExA)},
      {"RegOpenKeyExA", as_export(&RegOpenKeyExA)},
      {"RegQueryValueExA", as_export(&RegQueryValueExA)},
      {"RegSetValueExA", as_export(&RegSetValueExA)},
      {"RegEnumKeyExA", as_export(&RegEnumKeyExA)},
      {"RegEnumValueA", as_export(&RegEnumValueA)},
      {"RegQueryInfoKeyA", as_export(&RegQueryInfoKeyA)},
      {"RegDeleteKeyA", as_export(&RegDeleteKeyA)},
      {"RegDeleteValueA", as_export(&RegDeleteValueA)},
      {"RegCloseKey", as_export(&RegCloseKey)},
      {"OpenProcessToken", as_export(&OpenProcessToken)},
      {"GetTokenInformation", as_export(&GetTokenInformation)},
      {"LookupPrivilegeValueA", as_export(&LookupPrivilegeValueA)},
      {"LookupPrivilegeNameA", as_export(&LookupPrivilegeNameA)},
      {"AdjustTokenPrivileges", as_export(&AdjustTokenPrivileges)},
  };
  return table;
}

}  // namespace winsim
