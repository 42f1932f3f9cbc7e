// Stopping services with their dependents, and the uninstall of one device
// by DPInst or by removal and registry clean-up.

#include <windows.h>
#include <winsvc.h>

#include <string>

#include <vcl/SysUtils.h>

#include "InstallManager.h"
#include "Os2K_Install.h"
#include "Ostools.h"
#include "RegKeyTools.h"

namespace {

constexpr DWORD ServiceStopTimeoutMs = 30000;
constexpr DWORD ShortestStatusPollMs = 100;    // a service reporting no wait hint is not polled busily
constexpr DWORD DpinstWaitLimitMs = 200000;  // DPInst is left running after this
const char DpinstMissing[] = "Can't find DPInst.exe";

// Sleeps the service's wait hint, no shorter than the poll floor and no
// longer than the time left before the time-out.
void SleepWaitHint(DWORD waitHint, DWORD start, DWORD timeoutMs)
{
    const DWORD used = GetTickCount() - start;
    const DWORD left = used < timeoutMs ? timeoutMs - used : 0;
    DWORD wait = waitHint < left ? waitHint : left;
    if (wait < ShortestStatusPollMs)
        wait = ShortestStatusPollMs;
    Sleep(wait);
}

bool QueryStatus(SC_HANDLE service, SERVICE_STATUS_PROCESS& status)
{
    DWORD needed = 0;
    return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                                &needed) != FALSE;
}

// Waits until the service has stopped: 0, a Win32 error, or ERROR_TIMEOUT.
DWORD WaitUntilStopped(SC_HANDLE service, DWORD state, DWORD waitHint, DWORD start, DWORD timeoutMs)
{
    while (state != SERVICE_STOPPED) {
        SleepWaitHint(waitHint, start, timeoutMs);
        SERVICE_STATUS_PROCESS status = {};
        if (!QueryStatus(service, status))
            return GetLastError();
        state = status.dwCurrentState;
        waitHint = status.dwWaitHint;
        if (state == SERVICE_STOPPED)
            break;
        if (GetTickCount() - start > timeoutMs)
            return ERROR_TIMEOUT;
    }
    return 0;
}

DWORD StopOneDependent(SC_HANDLE manager, const char* name, DWORD start, DWORD timeoutMs)
{
    SC_HANDLE dependent = OpenServiceA(manager, name, SERVICE_STOP | SERVICE_QUERY_STATUS);
    if (dependent == nullptr)
        return GetLastError();
    SERVICE_STATUS status = {};
    DWORD result = 0;
    if (!ControlService(dependent, SERVICE_CONTROL_STOP, &status))
        result = GetLastError();
    else
        result = WaitUntilStopped(dependent, status.dwCurrentState, status.dwWaitHint, start, timeoutMs);
    CloseServiceHandle(dependent);
    return result;
}

DWORD StopActiveDependents(SC_HANDLE manager, SC_HANDLE service, DWORD start, DWORD timeoutMs)
{
    DWORD needed = 0;
    DWORD count = 0;
    if (EnumDependentServicesA(service, SERVICE_ACTIVE, nullptr, 0, &needed, &count))
        return 0;  // none
    if (GetLastError() != ERROR_MORE_DATA)
        return GetLastError();

    auto* dependents = static_cast<ENUM_SERVICE_STATUSA*>(LocalAlloc(LPTR, needed));
    if (dependents == nullptr)
        return GetLastError();
    DWORD result = 0;
    if (!EnumDependentServicesA(service, SERVICE_ACTIVE, dependents, needed, &needed, &count))
        result = GetLastError();
    for (DWORD i = 0; i < count && result == 0; ++i)
        result = StopOneDependent(manager, dependents[i].lpServiceName, start, timeoutMs);
    LocalFree(dependents);
    return result;
}

// Starts the program by its full path and waits for it, at most DpinstWaitLimitMs.
bool RunCommandAndWait(const char* program, const char* arguments)
{
    std::string commandLine = std::string("\"") + program + "\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(program, commandLine.data(), nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                        &startup, &process))
        return true;
    WaitForSingleObject(process.hProcess, DpinstWaitLimitMs);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// An INF path that may reach DPInst's command line: a full path without quotes.
bool IsUsableInfPath(const char* infPath)
{
    const std::string path = infPath ? infPath : "";
    const bool usable =
        path.find('"') == std::string::npos && !ExtractFileDrive(path).empty() && !ExtractFileName(path).empty();
    if (!usable)
        OutputDebugStringA(("Refused INF path: " + path).c_str());
    return usable;
}

}  // namespace

bool InstallManager::UninstallByID(const char* infPath, const HARDWARE_ID* device, const char* serviceName,
                                   BYTE useDpinst)
{
    if (useDpinst == 1 && (osCode_ == OsVista64 || osCode_ == OsVista32)) {
        if (!IsUsableInfPath(infPath))
            return false;
        const std::string folder = ExtractFilePath(infPath);
        std::string program = folder + "DPInst.exe";
        if (!FileExists(program) && osCode_ == OsVista64)
            program = folder + "DPInstX64.exe";
        if (!FileExists(program)) {
            MessageBoxA(nullptr, DpinstMissing, DpinstMissing, MB_OK);
            return false;
        }
        RunCommandAndWait(program.c_str(), (std::string("/u \"") + infPath + "\" /D").c_str());
        return true;
    }

    if (install_ == nullptr || regKeyTools_ == nullptr || device == nullptr)
        return false;
    RememberProductInf(infPath);
    // Asked before the removal: it takes the device's binding to the service.
    const bool hasService = serviceName != nullptr && *serviceName != '\0';
    const bool serviceAllowed = hasService && MayRemoveService(serviceName, device);
    bool result = true;
    if (install_->IsDeviceInstalled(device)) {
        result = install_->RemoveDevice(device);
        if (result) {
            regKeyTools_->DelEnumRegKey(device);
            regKeyTools_->DelDriverRegKey(device);
        }
    } else {
        regKeyTools_->DelEnumRegKey(device);
        regKeyTools_->DelDriverRegKey(device);
    }
    if (serviceAllowed) {
        StopService(serviceName);
        regKeyTools_->DelServiceRegKey(serviceName);
    }
    return result;
}

bool InstallManager::StopService(const char* serviceName)
{
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) {
        OutputDebugStringA("OpenSCManager() Error");
        return true;
    }
    SC_HANDLE service =
        OpenServiceA(manager, serviceName, SERVICE_STOP | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS);
    if (service == nullptr) {
        OutputDebugStringA("OpenService() Error");
    } else {
        if (StopServiceAndDependents(manager, service, true, ServiceStopTimeoutMs) != 0)
            OutputDebugStringA("StopService() Error");
        else
            OutputDebugStringA("Service stopped.\n");
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return true;
}

DWORD InstallManager::StopServiceAndDependents(SC_HANDLE manager, SC_HANDLE service, bool stopDependents,
                                               DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    SERVICE_STATUS_PROCESS status = {};
    if (!QueryStatus(service, status))
        return GetLastError();
    if (status.dwCurrentState == SERVICE_STOPPED)
        return 0;

    while (status.dwCurrentState == SERVICE_STOP_PENDING) {
        SleepWaitHint(status.dwWaitHint, start, timeoutMs);
        if (!QueryStatus(service, status))
            return GetLastError();
        if (status.dwCurrentState == SERVICE_STOPPED)
            return 0;
        if (GetTickCount() - start > timeoutMs)
            return ERROR_TIMEOUT;
    }

    if (stopDependents) {
        const DWORD result = StopActiveDependents(manager, service, start, timeoutMs);
        if (result != 0)
            return result;
    }

    SERVICE_STATUS stopStatus = {};
    if (!ControlService(service, SERVICE_CONTROL_STOP, &stopStatus))
        return GetLastError();
    return WaitUntilStopped(service, stopStatus.dwCurrentState, stopStatus.dwWaitHint, start, timeoutMs);
}
