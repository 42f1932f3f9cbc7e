#include "checkDeviceWizard_thread.h"

#include <string>

#include "Ostools.h"

namespace {

const UINT WizardTitleId = 2040;
const int MaxTitleLength = 260;

bool IsVista(int osCode) { return osCode == OsVista32 || osCode == OsVista64; }

// The wizard's title: string 2040 of the system's newdev.dll; "" when it cannot be read.
std::string WizardTitle()
{
    char windowsFolder[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryA(windowsFolder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return "";
    }
    HMODULE newdev = LoadLibraryA((std::string(windowsFolder) + "\\System32\\newdev.dll").c_str());
    if (!newdev) {
        return "";
    }
    char title[MaxTitleLength + 1] = {};
    const int titleLength = LoadStringA(reinterpret_cast<HINSTANCE>(newdev), WizardTitleId, title, sizeof(title));
    FreeLibrary(newdev);
    return std::string(title, titleLength > 0 ? titleLength : 0);
}

void PostClose(HWND window)
{
    if (window) {
        PostMessageA(window, WM_CLOSE, 0, 0);
    }
}

}  // namespace

CheckDeviceWizardThread::CheckDeviceWizardThread(bool CreateSuspended)
    : TThread(CreateSuspended), osCode_(GetOsCodeAndBits(&bits_))
{
}

CheckDeviceWizardThread::~CheckDeviceWizardThread()
{
    EndThread();
}

int CheckDeviceWizardThread::SetTopmost(int on)
{
    HWND band = HWND_NOTOPMOST;
    if (IsVista(osCode_)) {
        topmost_ = 0;
    } else {
        topmost_ = on == 1 ? 1 : 0;
        band = on == 1 ? HWND_TOPMOST : HWND_NOTOPMOST;
    }
    return SetWindowPos(Application->MainFormHandle, band, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void CheckDeviceWizardThread::Execute()
{
    while (!Terminated()) {
        if (enabled_) {
            CloseWizard();
            if (topmost_) {
                SetWindowPos(Application->MainFormHandle, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
                if (!topmost_) {
                    // Turned off meanwhile: its own call may have come before ours.
                    SetWindowPos(Application->MainFormHandle, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
                }
            }
        }
        Sleep(500);
    }
}

void CheckDeviceWizardThread::CloseWizard()
{
    const std::string title = WizardTitle();
    if (title.empty()) {
        return;
    }
    if (osCode_ == OsWinXP32 || osCode_ == OsWinXP64) {
        PostClose(FindWindowA(nullptr, title.c_str()));
    } else if (IsVista(osCode_)) {
        // The window's title may lack the last characters of the resource text.
        for (size_t cut = 0; cut <= 5 && cut < title.size(); ++cut) {
            const std::string shorter = Trim(title.substr(0, title.size() - cut));
            HWND wizard = shorter.empty() ? nullptr : FindWindowA(nullptr, shorter.c_str());
            if (wizard) {
                PostClose(wizard);
                break;
            }
        }
    } else if (HWND wizard = FindWindowA(nullptr, title.c_str())) {
        SendMessageA(wizard, WM_COMMAND, IDCANCEL, 0);
        if (IsWindow(wizard)) {
            SetWindowPos(wizard, HWND_BOTTOM, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE);
        }
    }
    PostClose(FindWindowA("tooltips_class32", ""));
}
