// A module for the loader's tests: its entry routine writes each call to the debugger output, and
// its counter shows which instance of the module a caller reached.
#include <windows.h>

#include <string>

namespace {

int counter = 0;

const char* const kReasons[] = {"process detach", "process attach", "thread attach", "thread detach"};

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  OutputDebugStringA((std::string("entry module: ") + (reason < 4 ? kReasons[reason] : "?")).c_str());
  return TRUE;
}

// Counts the calls this instance of the module has had.
extern "C" __attribute__((visibility("default"))) int WINAPI EntryModuleCount() { return ++counter; }

// Asks for no more thread notifications.
extern "C" __attribute__((visibility("default"))) BOOL WINAPI EntryModuleQuiet(HMODULE self) {
  return DisableThreadLibraryCalls(self);
}
