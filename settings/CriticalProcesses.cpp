#include "CriticalProcesses.h"

#include <vcl/SysUtils.h>

namespace {

const char* const CriticalImages[] = {
    "System", "smss.exe", "csrss.exe", "wininit.exe", "winlogon.exe", "services.exe", "lsass.exe",
};

}  // namespace

bool IsCriticalProcess(const char* imageFileName)
{
    if (imageFileName == nullptr)
        return false;
    const AnsiString name = UpperCase(imageFileName);
    for (const char* image : CriticalImages) {
        if (UpperCase(image) == name)
            return true;
    }
    return false;
}
