// System message texts.
#include <cstring>
#include <string>

#include <windows_errors/error_text.h>

#include "../api.h"

using namespace winsim;

extern "C" DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPSTR lpBuffer, DWORD nSize,
                                       va_list*) {
  // Only the system's texts are served; their inserts (%1) are left as they stand.
  if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) || (dwFlags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE)))
    return api::fail(ERROR_INVALID_PARAMETER, DWORD(0));
  if (!lpBuffer) return api::fail(ERROR_INVALID_PARAMETER, DWORD(0));
  const windows_errors::ErrorInfo* found = windows_errors::find_win32(dwMessageId);
  if (!found) return api::fail(ERROR_MR_MID_NOT_FOUND, DWORD(0));
  std::string text = found->text;
  // A maximum width of 0xFF drops the line break that ends every system text.
  if ((dwFlags & FORMAT_MESSAGE_MAX_WIDTH_MASK) != FORMAT_MESSAGE_MAX_WIDTH_MASK) text += "\r\n";

  if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    const SIZE_T bytes = std::max<SIZE_T>(text.size() + 1, nSize);
    auto* block = static_cast<char*>(LocalAlloc(LMEM_FIXED, bytes));
    if (!block) return 0;
    std::memcpy(block, text.c_str(), text.size() + 1);
    *reinterpret_cast<LPSTR*>(lpBuffer) = block;
  } else {
    if (nSize < text.size() + 1) return api::fail(ERROR_INSUFFICIENT_BUFFER, DWORD(0));
    std::memcpy(lpBuffer, text.c_str(), text.size() + 1);
  }
  api::set_error(ERROR_SUCCESS);
  return DWORD(text.size());
}
