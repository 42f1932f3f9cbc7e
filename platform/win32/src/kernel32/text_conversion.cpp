// Code pages: the ANSI code page and conversions between code pages and UTF-16.
#include <winnls.h>

#include <cstring>

#include "../api.h"
#include "../model/code_pages.h"

using namespace winsim;

namespace {

constexpr DWORD kWesternDecodeFlags = MB_PRECOMPOSED | MB_ERR_INVALID_CHARS;
constexpr DWORD kWesternEncodeFlags = WC_NO_BEST_FIT_CHARS;

UINT machine_ansi_code_page() {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  return ansi_code_page(machine.locale().system_langid);
}

// The code page a caller names, 0 when the machine cannot convert it.
UINT installed_code_page(UINT code_page) {
  if (code_page == CP_ACP) code_page = machine_ansi_code_page();
  return code_page_installed(code_page) ? code_page : 0;
}

bool same_buffer(const void* a, const void* b) { return a && a == b; }

}  // namespace

extern "C" UINT WINAPI GetACP(void) { return machine_ansi_code_page(); }

extern "C" int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                          LPWSTR lpWideCharStr, int cchWideChar) {
  const UINT code_page = installed_code_page(CodePage);
  if (!code_page || !lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && !lpWideCharStr) || same_buffer(lpMultiByteStr, lpWideCharStr))
    return api::fail(ERROR_INVALID_PARAMETER, 0);
  const DWORD allowed = code_page == kUtf8 ? DWORD(MB_ERR_INVALID_CHARS) : kWesternDecodeFlags;
  if (dwFlags & ~allowed) return api::fail(ERROR_INVALID_FLAGS, 0);

  // With -1 the text ends at its zero, which is converted too.
  const size_t length = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : size_t(cbMultiByte);
  const WideText wide = decode_code_page(code_page, std::string_view(lpMultiByteStr, length));
  if (wide.invalid && (dwFlags & MB_ERR_INVALID_CHARS)) return api::fail(ERROR_NO_UNICODE_TRANSLATION, 0);
  if (cchWideChar == 0) return int(wide.text.size());
  if (wide.text.size() > size_t(cchWideChar)) return api::fail(ERROR_INSUFFICIENT_BUFFER, 0);
  std::memcpy(lpWideCharStr, wide.text.data(), wide.text.size() * sizeof(WCHAR));
  return int(wide.text.size());
}

extern "C" int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                          LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                                          LPBOOL lpUsedDefaultChar) {
  const UINT code_page = installed_code_page(CodePage);
  if (!code_page || !lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !lpMultiByteStr) || same_buffer(lpWideCharStr, lpMultiByteStr))
    return api::fail(ERROR_INVALID_PARAMETER, 0);
  // UTF-8 has every character: it takes no default character.
  if (code_page == kUtf8 && (lpDefaultChar || lpUsedDefaultChar)) return api::fail(ERROR_INVALID_PARAMETER, 0);
  const DWORD allowed = code_page == kUtf8 ? DWORD(WC_ERR_INVALID_CHARS) : kWesternEncodeFlags;
  if (dwFlags & ~allowed) return api::fail(ERROR_INVALID_FLAGS, 0);

  size_t length = size_t(cchWideChar);
  if (cchWideChar == -1) {
    length = 0;
    while (lpWideCharStr[length]) ++length;
    ++length;
  }
  const NarrowText narrow =
      encode_code_page(code_page, std::u16string_view(lpWideCharStr, length), lpDefaultChar ? *lpDefaultChar : '?');
  if (narrow.invalid && (dwFlags & WC_ERR_INVALID_CHARS)) return api::fail(ERROR_NO_UNICODE_TRANSLATION, 0);
  if (lpUsedDefaultChar) *lpUsedDefaultChar = narrow.used_default ? TRUE : FALSE;
  if (cbMultiByte == 0) return int(narrow.text.size());
  if (narrow.text.size() > size_t(cbMultiByte)) return api::fail(ERROR_INSUFFICIENT_BUFFER, 0);
  std::memcpy(lpMultiByteStr, narrow.text.data(), narrow.text.size());
  return int(narrow.text.size());
}
