#include "MsiPackages.h"

#include <windows.h>

#include <vcl/Classes.h>

#include "DPInstProgram.h"
#include "Dir.h"
#include "Execute.h"

namespace {

constexpr BYTE ListedAttributes = 0x27;  // read-only, hidden, system, archive

// msiexec's exit codes of success besides 0.
constexpr int MsiRestartRequired = 3010;   // ERROR_SUCCESS_REBOOT_REQUIRED
constexpr int MsiRestartInitiated = 1641;  // ERROR_SUCCESS_REBOOT_INITIATED
// A package that is not installed: what a removal wants.
constexpr int MsiUnknownProduct = 1605;    // ERROR_UNKNOWN_PRODUCT

AnsiString MsiexecPath()
{
    char folder[1024] = {};
    const UINT length = GetSystemDirectoryA(folder, sizeof(folder));
    return length > 0 && length < sizeof(folder) ? AnsiString(folder, length) + "\\msiExec.exe" : AnsiString();
}

}  // namespace

bool RunMsiexecForPackages(const AnsiString& infPath, const char* action, bool silent, int* needReboot)
{
    const AnsiString msiexec = MsiexecPath();
    if (msiexec.empty()) {
        return false;
    }
    Dir packages(ExtractFilePath(infPath) + "*.msi", ListedAttributes);
    TStringList list;
    packages.CopyToStringList(&list);
    bool succeeded = true;
    for (int i = 0; i < list.Count(); ++i) {
        const AnsiString& package = list.Strings(i);
        if (!IsQuotablePath(package)) {
            succeeded = false;
            continue;
        }
        // "/quiet" follows the closing quote directly.
        const AnsiString arguments = AnsiString(action) + " \"" + package + "\"" + (silent ? "/quiet" : "");
        int running = 0;
        const int exitCode = RunQuotedAndWait(msiexec, arguments, &running, 0);
        if (exitCode == MsiRestartRequired || exitCode == MsiRestartInitiated) {
            *needReboot = 1;
        } else if (exitCode != 0 && !(exitCode == MsiUnknownProduct && AnsiString(action) == "/x")) {
            succeeded = false;
        }
    }
    return succeeded;
}
