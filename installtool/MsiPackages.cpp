#include "MsiPackages.h"

#include <windows.h>

#include <vcl/Classes.h>

#include "DPInstProgram.h"
#include "Dir.h"
#include "Execute.h"

namespace {

constexpr BYTE ListedAttributes = 0x27;  // read-only, hidden, system, archive

AnsiString MsiexecPath()
{
    char folder[1024] = {};
    const UINT length = GetSystemDirectoryA(folder, sizeof(folder));
    return length > 0 && length < sizeof(folder) ? AnsiString(folder, length) + "\\msiExec.exe" : AnsiString();
}

}  // namespace

void RunMsiexecForPackages(const AnsiString& infPath, const char* action, bool silent)
{
    const AnsiString msiexec = MsiexecPath();
    if (msiexec.empty()) {
        return;
    }
    Dir packages(ExtractFilePath(infPath) + "*.msi", ListedAttributes);
    TStringList list;
    packages.CopyToStringList(&list);
    for (int i = 0; i < list.Count(); ++i) {
        const AnsiString& package = list.Strings(i);
        if (!IsQuotablePath(package)) {
            continue;
        }
        // "/quiet" follows the closing quote directly.
        const AnsiString arguments = AnsiString(action) + " \"" + package + "\"" + (silent ? "/quiet" : "");
        int running = 0;
        RunQuotedAndWait(msiexec, arguments, &running, 0);
    }
}
