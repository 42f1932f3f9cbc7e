#include <shellapi.h>
#include <shfolder.h>

#include "../exports.h"

namespace winsim {

const ExportTable& shell32_exports() {
  static const ExportTable table = {
      {"SHGetFolderPathA", as_export(&SHGetFolderPathA)},
      {"ShellExecuteExA", as_export(&ShellExecuteExA)},
      {"ShellExecuteA", as_export(&ShellExecuteA)},
  };
  return table;
}

const ExportTable& shfolder_exports() {
  static const ExportTable table = {{"SHGetFolderPathA", as_export(&SHGetFolderPathA)}};
  return table;
}

}  // namespace winsim
