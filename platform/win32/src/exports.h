// The export tables of the system DLLs: names mapped to our functions.
#pragma once

#include <utility>
#include <vector>

#include <windows.h>

namespace winsim {

using ExportTable = std::vector<std::pair<const char*, FARPROC>>;

const ExportTable& kernel32_exports();
const ExportTable& advapi32_exports();
const ExportTable& user32_exports();
const ExportTable& shell32_exports();
const ExportTable& shfolder_exports();
const ExportTable& psapi_exports();
const ExportTable& setupapi_exports();
const ExportTable& cfgmgr32_exports();
const ExportTable& newdev_exports();
const ExportTable& version_exports();

// Any function as an export-table entry (through void(*)(), the type every function converts to).
template <class F>
FARPROC as_export(F* function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

}  // namespace winsim
