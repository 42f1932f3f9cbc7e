#include <newdev.h>

#include "../exports.h"

namespace winsim {

const ExportTable& newdev_exports() {
  static const ExportTable table = {
      {"UpdateDriverForPlugAndPlayDevicesA", as_export(&UpdateDriverForPlugAndPlayDevicesA)},
  };
  return table;
}

}  // namespace winsim
