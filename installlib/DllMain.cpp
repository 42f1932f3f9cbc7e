// The library's entry routine: it asks for no thread attach and detach
// notifications and succeeds for every reason.
#include "qInstallDll.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls(instance);
    return TRUE;
}
