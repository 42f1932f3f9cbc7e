#include "../exports.h"

namespace winsim {

const ExportTable& user32_exports() {
  static const ExportTable table = {};
  return table;
}

}  // namespace winsim
