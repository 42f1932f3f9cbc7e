#include "Execute.h"

#include <vector>

#include <vcl.h>

namespace {

// How long one wait for the program lasts before the messages are handled again.
const DWORD kPollMs = 100;

std::vector<char> Writable(const std::string& text)
{
    return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
}

// The ANSI text as UTF-16, zero-terminated.
std::vector<WCHAR> Wide(const std::string& text)
{
    const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::vector<WCHAR> wide(length > 0 ? length : 1);
    if (length > 0) {
        MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), length);
    }
    return wide;
}

void Wipe(std::vector<WCHAR>& text)
{
    volatile WCHAR* p = text.data();
    for (size_t i = 0; i < text.size(); ++i) {
        p[i] = 0;
    }
}

}  // namespace

HANDLE StartProcess(const std::string& commandLine)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_FORCEONFEEDBACK;
    PROCESS_INFORMATION process = {};
    std::vector<char> line = Writable(commandLine);
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        ShowLaunchError(Application->Handle(), "Error executing command", commandLine, GetLastError());
        return nullptr;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

void LaunchProcess(const std::string& commandLine)
{
    if (HANDLE process = StartProcess(commandLine)) {
        CloseHandle(process);
    }
}

void ShowLaunchError(HWND owner, const std::string& caption, const std::string& commandLine, DWORD errorCode)
{
    char systemText[1024] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, errorCode,
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), systemText, sizeof(systemText), nullptr);
    const std::string text = "Trying to open \"" + commandLine + "\"\r\n" + systemText;
    MessageBoxA(owner, text.c_str(), caption.c_str(),
                MB_ICONWARNING | MB_SYSTEMMODAL | MB_SETFOREGROUND | MB_TOPMOST);
}

DWORD RunAndWait(const std::string& commandLine, int* running, int pumpTime)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    std::vector<char> line = Writable(commandLine);
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                        &startup, &process)) {
        return STILL_ACTIVE;
    }
    *running = 1;
    // Block on the process; between waits the thread's messages are handled, so the window
    // stays responsive and status messages arrive.
    const int pumpedWaits = pumpTime > 0 ? pumpTime / int(kPollMs) : -1;
    DWORD exitCode = STILL_ACTIVE;
    for (int wait = 0;; ++wait) {
        const DWORD result =
            MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, kPollMs, QS_ALLINPUT);
        if (pumpedWaits < 0 || wait < pumpedWaits) {
            Application->ProcessMessages();
        }
        if (result == WAIT_FAILED || !GetExitCodeProcess(process.hProcess, &exitCode)) {
            break;
        }
        if (result == WAIT_OBJECT_0) {
            break;
        }
    }
    *running = 0;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return exitCode;
}

DWORD RunQuotedAndWait(const std::string& programPath, const std::string& arguments, int* running, int pumpTime)
{
    return RunAndWait("\"" + programPath + "\" " + arguments, running, pumpTime);
}

bool RunAsUserAndWait(const std::string& applicationPath, const std::string& commandLine, const std::string& domain,
                      const std::string& userName, const std::string& password, DWORD* exitCode)
{
    std::vector<WCHAR> application = Wide(applicationPath);
    std::vector<WCHAR> line = Wide(commandLine);
    std::vector<WCHAR> domainW = Wide(domain);
    std::vector<WCHAR> user = Wide(userName);
    std::vector<WCHAR> secret = Wide(password);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    const BOOL started = CreateProcessWithLogonW(user.data(), domainW.data(), secret.data(), 0, application.data(),
                                                 line.data(), 0, nullptr, nullptr, &startup, &process);
    Wipe(secret);
    if (!started) {
        return false;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    if (exitCode != nullptr && !GetExitCodeProcess(process.hProcess, exitCode)) {
        *exitCode = 1;
    }
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return true;
}
