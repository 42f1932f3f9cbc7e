#include <shfolder.h>

#include "../exports.h"

namespace winsim {

const ExportTable& shell32_exports() {
  static const ExportTable table = {{"SHGetFolderPathA", as_export(&SHGetFolderPathA)}};
  return table;
}

const ExportTable& shfolder_exports() {
  static const ExportTable table = {{"SHGetFolderPathA", as_export(&SHGetFolderPathA)}};
  return table;
}

}  // namespace winsim
