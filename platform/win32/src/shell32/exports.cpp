#include "../exports.h"

namespace winsim {

const ExportTable& shell32_exports() {
  static const ExportTable table = {};
  return table;
}

const ExportTable& shfolder_exports() {
  static const ExportTable table = {};
  return table;
}

}  // namespace winsim
