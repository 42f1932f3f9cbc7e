#include "../exports.h"

namespace winsim {

const ExportTable& user32_exports() {
  static const ExportTable table = {
      {"MessageBoxA", as_export(&MessageBoxA)},
      {"GetSystemMetrics", as_export(&GetSystemMetrics)},
      {"ExitWindowsEx", as_export(&ExitWindowsEx)},
      {"MsgWaitForMultipleObjects", as_export(&MsgWaitForMultipleObjects)},
  };
  return table;
}

}  // namespace winsim
