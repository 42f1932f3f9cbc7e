// Kernel objects behind handles that the API sources share.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "handles.h"
#include "winsim/registry.h"

namespace winsim {

struct FileObject : KernelObject {
  ~FileObject() override;
  int fd = -1;
  std::string path;  // full Windows path, as opened
  DWORD access = 0;
  DWORD share = 0;
};

struct FindObject : KernelObject {
  std::vector<WIN32_FIND_DATAA> entries;
  size_t next = 0;
};

struct KeyObject : KernelObject {
  std::shared_ptr<RegKey> key;
  std::string path;  // where it was opened, its root named by its hive (Registry::hive_path)
};

struct TokenObject : KernelObject {};

}  // namespace winsim
