// The file version functions of version.dll over the machine's files. The information block holds
// the file's VS_VERSIONINFO, then as much room again, where text values are given back as ANSI.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../api.h"
#include "version_block.h"

using namespace winsim;

namespace {

// The version block of the file the caller names; sets the last error when there is none.
std::optional<std::string> file_version_block(LPCSTR file_name) {
  if (!file_name) return api::fail(ERROR_INVALID_PARAMETER, std::nullopt);
  Machine& machine = api::machine();
  auto guard = machine.lock();
  api::Path path = api::resolve_path(machine, file_name);
  if (path.full.empty()) return api::fail(path.error, std::nullopt);
  std::optional<std::string> bytes = machine.files().read(path.full);
  if (!bytes) return api::fail(ERROR_FILE_NOT_FOUND, std::nullopt);
  // A module file of the drive stands for the host image the module table maps it to.
  if (std::optional<std::filesystem::path> image = machine.modules().host_image(path.full)) {
    std::ifstream host(*image, std::ios::binary);
    bytes = std::string((std::istreambuf_iterator<char>(host)), std::istreambuf_iterator<char>());
  }
  std::optional<std::string> block = version::find_version_block(*bytes);
  if (!block) return api::fail(ERROR_RESOURCE_TYPE_NOT_FOUND, std::nullopt);
  return block;
}

size_t block_length(LPCVOID block) {
  const auto* bytes = static_cast<const uint8_t*>(block);
  return size_t(bytes[0] | bytes[1] << 8);
}

}  // namespace

extern "C" DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle) {
  if (lpdwHandle) *lpdwHandle = 0;
  std::optional<std::string> block = file_version_block(lptstrFilename);
  if (!block) return 0;
  api::set_error(ERROR_SUCCESS);
  return DWORD(block->size() * 2);
}

extern "C" BOOL WINAPI GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData) {
  if (!lpData) return api::fail(ERROR_INVALID_PARAMETER, FALSE);
  std::optional<std::string> block = file_version_block(lptstrFilename);
  if (!block) return FALSE;
  if (dwLen < block->size() * 2) return api::fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  std::memcpy(lpData, block->data(), block->size());
  std::memset(static_cast<char*>(lpData) + block->size(), 0, block->size());
  return TRUE;
}

extern "C" BOOL WINAPI VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen) {
  if (!pBlock || !lpSubBlock || !lplpBuffer) return FALSE;
  const size_t length = block_length(pBlock);
  const auto* block = static_cast<const uint8_t*>(pBlock);
  std::optional<version::Node> node = version::find_node(block, length, lpSubBlock);
  if (!node) return FALSE;
  auto* base = static_cast<uint8_t*>(const_cast<LPVOID>(pBlock));
  if (!node->text) {
    *lplpBuffer = base + node->value_offset;
    if (puLen) *puLen = UINT(node->value_bytes);
    return TRUE;
  }
  // The text as ANSI, in the second half at the value's own offset; its length counts the zero.
  // An empty text at the very end of the block has its zero in the last byte.
  char* ansi = reinterpret_cast<char*>(base + std::min(length + node->value_offset, 2 * length - 1));
  size_t count = 0;
  for (size_t i = 0; i + 1 < node->value_bytes; i += 2) {
    const uint16_t c = uint16_t(block[node->value_offset + i] | block[node->value_offset + i + 1] << 8);
    ansi[count++] = c == 0 ? '\0' : c < 256 ? char(c) : '?';
    if (c == 0) break;
  }
  if (count == 0 || ansi[count - 1] != '\0') ansi[count++] = '\0';
  *lplpBuffer = ansi;
  if (puLen) *puLen = UINT(count);
  return TRUE;
}
