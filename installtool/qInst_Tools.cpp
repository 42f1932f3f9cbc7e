#include "qInst_Tools.h"

#include <exception>
#include <string>

#include <vcl.h>

#include "AdminRights.h"
#include "CmdLineParam.h"
#include "Doruruved.h"
#include "Ostools.h"
#include "QtModal.h"
#include "checkAdminMain.h"
#include "installToolMain.h"

HINSTANCE HInstance = nullptr;

namespace {

void WriteStartBanner()
{
    const char* const banner = "***************qInst_Tools.exe***1111*************";
    OutputDebugStringA(banner);
    OutputDebugStringA(CmdLine().c_str());
    OutputDebugStringA(banner);
}

// The parameters 1 to n, each followed by one blank.
std::string ParameterText()
{
    std::string text;
    for (int i = 1; i <= ParamCount(); ++i) {
        text += ParamStr(i) + " ";
    }
    return text;
}

// The parameter text of the settings INI beside the program; false when there is none.
bool ReadIniParameterText(std::string* text)
{
    std::string path = GetLocalizedInstallIniPath();
    if (!FileExists(path)) {
        path = GetSetupIniPath();
        if (!FileExists(path)) {
            return false;
        }
    }
    TIniFile ini(path);
    *text = ini.ReadString("InstallData", "CmdLineParameter", "");
    return true;
}

// What follows the program's file name in the upper-cased command line, after the one character
// that closes the program's path (a quote or a blank).
std::string ParametersAfterProgramName()
{
    const std::string line = UpperCase(CmdLine());
    const std::string name = UpperCase(ExtractFileName(ParamStr(0)));
    const size_t at = line.find(name);
    if (at == std::string::npos || at + name.size() + 1 > line.size()) {
        return "";
    }
    return Trim(line.substr(at + name.size() + 1));
}

int RunAsAdministrator()
{
    std::string text;
    if (ParamCount() > 0) {
        text = ParameterText();
    } else if (!ReadIniParameterText(&text)) {
        MessageBoxA(nullptr, "Can't find Ini file", "Error", MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND | MB_TOPMOST);
        return 0;
    }
    CmdLineParam::Parse(text);
    return RunInstallForm();
}

// An installer that runs us silently learns the outcome only from the exit code: a silent run
// ends with the exit code of the instance it started, or 1 when none ran. Other runs end with 0.
int ExitCodeAfterInstance(bool ran, DWORD instanceExitCode)
{
    if (!CmdLineParam::IsSilent()) {
        return 0;
    }
    return ran ? int(instanceExitCode) : 1;
}

int RelaunchElevated()
{
    const std::string text = ParametersAfterProgramName();
    CmdLineParam::Parse(text);
    const AnsiString program = ParamStr(0);
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = "runas";
    info.lpFile = program.c_str();
    info.lpParameters = text.c_str();
    info.nShow = CmdLineParam::IsSilent() ? SW_HIDE : SW_SHOWNORMAL;
    if (!ShellExecuteExA(&info)) {
        return ExitCodeAfterInstance(false, 0);
    }
    DWORD exitCode = 0;
    if (CmdLineParam::IsSilent()) {
        WaitForSingleObject(info.hProcess, INFINITE);
        GetExitCodeProcess(info.hProcess, &exitCode);
    }
    CloseHandle(info.hProcess);
    return ExitCodeAfterInstance(true, exitCode);
}

int AskForAdministrator()
{
    // Only the command line is read here, to know whether the run is silent.
    CmdLineParam::Parse(ParameterText());
    TcheckAdminForm form;
    ExecModal(form);
    return ExitCodeAfterInstance(form.InstanceRan(), form.InstanceExitCode());
}

}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int)
{
    HInstance = hInstance;
    const bool uacEnabled = IsUacEnabled();
    const bool administrator = HasLoadDriverPrivilege();
    try {
        WriteStartBanner();
        if (administrator) {
            return RunAsAdministrator();
        }
        if (uacEnabled) {
            return RelaunchElevated();
        }
        return AskForAdministrator();
    } catch (const Exception& error) {
        Application->ShowException(error);
    } catch (...) {
        Application->ShowException(Exception(""));
    }
    return 0;
}
