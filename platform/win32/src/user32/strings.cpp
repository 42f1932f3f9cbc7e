// String resources of the system's modules.
#include <algorithm>
#include <cstring>

#include "../api.h"

using namespace winsim;

namespace {

struct StringResource {
  const char* module;  // file name
  UINT id;
  const char* text;
};

const StringResource kStrings[] = {
    {"newdev.dll", 2040, "Found New Hardware Wizard"},  // the title of the new-hardware wizard
};

}  // namespace

extern "C" int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
  if (!lpBuffer || cchBufferMax <= 0) return api::fail(ERROR_INVALID_PARAMETER, 0);
  Machine& machine = api::machine();
  auto guard = machine.lock();
  const Module* module = machine.modules().find(reinterpret_cast<HMODULE>(hInstance));
  if (!module || module->load_count == 0) return api::fail(ERROR_MOD_NOT_FOUND, 0);
  for (const StringResource& string : kStrings) {
    if (string.id != uID || !equal_ignoring_case(module->name, string.module)) continue;
    const size_t length = std::min(std::strlen(string.text), size_t(cchBufferMax - 1));
    std::memcpy(lpBuffer, string.text, length);
    lpBuffer[length] = '\0';
    return int(length);
  }
  lpBuffer[0] = '\0';
  return api::fail(ERROR_RESOURCE_NAME_NOT_FOUND, 0);
}
