// The one status record of the install threads and the message that tells the main window of it.
//
// The running install thread fills the record and posts WM_INSTALL_THREAD_STATUS with the record's
// address (lParam 0) to the main window, which copies the record when it handles the message. Writers
// change it through UpdateInstallStatus and the main window reads it through CopyInstallStatus, so a
// copy never holds half of a report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include <windows.h>

class ApDrvInstall_HwSetting;

inline constexpr UINT WM_INSTALL_THREAD_STATUS = WM_USER + 12;

inline constexpr int32_t InstallModeInstall = 1;
inline constexpr int32_t InstallModeUninstall = 2;

inline constexpr size_t InstallStatusTextSize = 256;  // at most 255 characters and a zero

struct INSTALL_STATUS {
    int32_t Mode;      // InstallModeInstall or InstallModeUninstall
    int32_t Progress;  // per cent of the last report
    int32_t DeviceId;  // the product's InstallDriver setting
    char Text[InstallStatusTextSize];  // the last progress text
    int32_t Reserved1;
    int32_t Result;  // 1 when the job succeeded
    int32_t Done;    // 1 once the thread has ended
    ApDrvInstall_HwSetting* Setting;
    int32_t Reserved2;
    int32_t Reserved3;
};

static_assert(sizeof(INSTALL_STATUS) == 288 + sizeof(void*));
static_assert(offsetof(INSTALL_STATUS, Text) == 12);
static_assert(offsetof(INSTALL_STATUS, Reserved1) == 268);
static_assert(offsetof(INSTALL_STATUS, Result) == 272);
static_assert(offsetof(INSTALL_STATUS, Done) == 276);
static_assert(offsetof(INSTALL_STATUS, Setting) == 280);
static_assert(offsetof(INSTALL_STATUS, Reserved2) == 280 + sizeof(void*));

extern INSTALL_STATUS InstallStatus;

// Changes InstallStatus while no one else reads or writes it.
void UpdateInstallStatus(const std::function<void(INSTALL_STATUS&)>& change);
// The main window's read of a posted record: a copy made while no report changes it.
INSTALL_STATUS CopyInstallStatus(const INSTALL_STATUS* posted);
