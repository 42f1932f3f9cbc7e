// Local memory: what FormatMessageA hands out and LocalFree takes back.
#include <cstdlib>
#include <mutex>
#include <set>

#include "../api.h"

using namespace winsim;

namespace {
std::mutex blocks_mutex;
std::set<void*> blocks;
}  // namespace

extern "C" HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  if (uFlags & ~UINT(LMEM_ZEROINIT)) return api::fail(ERROR_INVALID_PARAMETER, HLOCAL(nullptr));
  void* block = (uFlags & LMEM_ZEROINIT) ? std::calloc(uBytes ? uBytes : 1, 1) : std::malloc(uBytes ? uBytes : 1);
  if (!block) return api::fail(ERROR_NOT_ENOUGH_MEMORY, HLOCAL(nullptr));
  std::lock_guard guard(blocks_mutex);
  blocks.insert(block);
  return block;
}

extern "C" HLOCAL WINAPI LocalFree(HLOCAL hMem) {
  if (!hMem) return nullptr;
  std::lock_guard guard(blocks_mutex);
  if (blocks.erase(hMem) == 0) return api::fail(ERROR_INVALID_HANDLE, hMem);
  std::free(hMem);
  return nullptr;
}
