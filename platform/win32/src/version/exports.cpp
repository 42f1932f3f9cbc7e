#include <winver.h>

#include "../exports.h"

namespace winsim {

const ExportTable& version_exports() {
  static const ExportTable table = {
      {"GetFileVersionInfoA", as_export(&GetFileVersionInfoA)},
      {"GetFileVersionInfoSizeA", as_export(&GetFileVersionInfoSizeA)},
      {"VerQueryValueA", as_export(&VerQueryValueA)},
  };
  return table;
}

}  // namespace winsim
