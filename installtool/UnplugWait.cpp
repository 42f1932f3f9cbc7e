#include "install_Thread.h"

bool InstallThread::WaitForUnplug()
{
    while (HwStatus->IsProductPresent(Setting) == 1) {
        RefreshDevices();
        if (!AskToUnplug()) {
            return false;
        }
        Sleep(1000);
        RefreshDevices();
    }
    return true;
}
