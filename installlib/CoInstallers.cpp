// The co-installer entries of the USB capture box and the DVB-T USB adapter:
// after Windows has removed the device they delete what its driver package
// left behind.

#include <windows.h>
#include <setupapi.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>

#include <vcl/SysUtils.h>

#include "CriticalProcesses.h"
#include "DeviceSet.h"
#include "FileTools.h"
#include "InstallManager.h"
#include "MyStrings.h"
#include "RegistryRead.h"
#include "qInstallDll.h"

namespace {

constexpr DWORD WindowsFolderSize = 1024;
constexpr DWORD FilterUsersSettleMs = 100;

// One entry: its debugger lines (%d is the install function) and the driver
// files of the product, which its clean-up deletes.
struct CoInstallerProduct {
    const char* remove;
    const char* postProcessing;
    const char* finishInstall;
    const char* otherFunction;
    std::initializer_list<const char*> driverFiles;
};

const CoInstallerProduct Hz759Product = {
    "***** CoInstallerEntry_Hz759 DIF_REMOVE(%d) ********",
    "***** CoInstallerEntry_Hz759 DIF_REMOVE PostProcessing (%d) ********",
    "***** CoInstallerEntry_Hz759 DIF_NEWDEVICEWIZARD_FINISHINSTALL(%d) ********",
    "***** CoInstallerEntry_Hz759 InstallFunction = %d ********",
    {"R4usbwdm.sys"},
};

const CoInstallerProduct QF468DProduct = {
    "***** CoInstallerEntry_QF468D DIF_REMOVE(%d) ********",
    "***** CoInstallerEntry_QF468D DIF_REMOVE PostProcessing (%d) ********",
    "***** CoInstallerEntry_QF468D DIF_NEWDEVICEWIZARD_FINISHINSTALL(%d) ********",
    "***** CoInstallerEntry_QF468D InstallFunction = %d ********",
    {"ntrbda2.sys", "ntrload2.sys"},
};

std::string WindowsFolder()
{
    char folder[WindowsFolderSize] = {};
    if (GetWindowsDirectoryA(folder, sizeof(folder)) == 0)
        return {};
    return folder;
}

// Asks regsvr32 to unregister the file, hidden and without waiting for it.
bool unRegisterDllFile(const char* path)
{
    char systemFolder[MAX_PATH] = {};
    if (GetSystemDirectoryA(systemFolder, sizeof(systemFolder)) == 0)
        return false;
    const std::string program = std::string(systemFolder) + "\\regsvr32.exe";
    const std::string parameters = std::string("/U /S \"") + path + "\"";
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof(info);
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    return ShellExecuteExA(&info) && reinterpret_cast<INT_PTR>(info.hInstApp) > 32;
}

// The module file name of a listing entry: a bare name, or a full path
// behind "MODULE NAME: ".
AnsiString ModuleFileName(const char* entry)
{
    const AnsiString text = entry;
    const size_t slash = text.find_last_of('\\');
    return slash == AnsiString::npos ? text : text.substr(slash + 1);
}

bool IsFilterModule(const char* entry)
{
    const AnsiString name = UpperCase(ModuleFileName(entry));
    return name == "TVRATING.DLL" || name == "CPNOTIFY.AX";
}

// Ends every process that has one of the box's filter modules loaded, but
// never this process nor one the system cannot run without.
bool KillFilterModuleUsers()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    PROCESSENTRY32 process = {};
    process.dwSize = sizeof(process);
    const bool found = Process32First(snapshot, &process) != FALSE;
    for (bool more = found; more; more = Process32Next(snapshot, &process) != FALSE) {
        const int processId = static_cast<int>(process.th32ProcessID);
        if (process.th32ProcessID == GetCurrentProcessId() || IsCriticalProcess(process.szExeFile))
            continue;
        auto modules = std::make_unique<MyStrings>();
        if (!QInstallDll_ListProcessModules(processId, modules.get(), MyStringsMaxCount))
            continue;
        for (int i = 0; i < modules->count; ++i) {
            if (!IsFilterModule(modules->text[i]))
                continue;
            const AnsiString module = UpperCase(modules->text[i]);
            OutputDebugStringA(Format("*****Delete TvRating.dll CpNotify.ax Modlule %s*****", module.c_str()).c_str());
            QInstallDll_KillProcess(processId, 0);
        }
    }
    CloseHandle(snapshot);
    return found;
}

void Hz759_CoInstallerCleanUp()
{
    const std::string windows = WindowsFolder();
    const std::string cpnotify = windows + "\\system32\\Cpnotify.ax";
    const std::string tvRating = windows + "\\system32\\TVRating.dll";

    unRegisterDllFile(cpnotify.c_str());
    OutputDebugStringA("***** unRegisterDllFile(Cpnotify_ax) OK*****");
    unRegisterDllFile(tvRating.c_str());
    OutputDebugStringA("***** unRegisterDllFile(TVRating_dll) OK*****");
    KillFilterModuleUsers();
    Sleep(FilterUsersSettleMs);

    auto deleteFilters = [&] {
        QInstallDll_forceDeleteFile(cpnotify.c_str());
        OutputDebugStringA("***** QInstallDll_forceDeleteFile(Cpnotify_ax.c_str()) OK*****");
        QInstallDll_forceDeleteFile(tvRating.c_str());
        OutputDebugStringA("***** QInstallDll_forceDeleteFile(TVRating_dll.c_str()) OK*****");
    };
    deleteFilters();
    DeleteFileA((windows + "\\system32\\Drivers\\R4usbwdm.sys").c_str());
    OutputDebugStringA("***** DeleteFile(R4usbwdm_sys) OK*****");
    DeleteFileA((windows + "\\system32\\Drivers\\Xc3028.rom").c_str());
    OutputDebugStringA("***** DeleteFile(Xc3028_rom) OK*****");
    QInstallDll_DelServiceRegKey("uMerge");
    OutputDebugStringA("***** QInstallDll_DelServiceRegKey(uMerge) OK*****");
    deleteFilters();
}

void QF468D_CoInstallerCleanUp()
{
    const std::string windows = WindowsFolder();
    // The service's keys go with the service: only when it is the product's.
    const bool productService = TheInstallManager().MayRemoveService("NTRBDA2", nullptr);
    if (productService)
        QInstallDll_DelServiceRegKey("NTRBDA2");
    DeleteFileA((windows + "\\system32\\drivers\\ntrload2.sys").c_str());
    DeleteFileA((windows + "\\system32\\drivers\\ntrbda2.sys").c_str());
    if (productService) {
        QInstallDll_deleteRegKeyHKML("SYSTEM\\CurrentControlSet\\Services\\NTRBDA2\\");
        QInstallDll_deleteRegKeyHKML("SYSTEM\\ControlSet001\\Services\\NTRBDA2\\");
    }
}

// The driver package (oem*.inf of the INF folder) that installed the
// device's driver; empty for a device without one.
std::string DriverInfPath(HDEVINFO set, SP_DEVINFO_DATA* device)
{
    char driver[256] = {};
    if (set == nullptr || device == nullptr ||
        !SetupDiGetDeviceRegistryPropertyA(set, device, SPDRP_DRIVER, nullptr, reinterpret_cast<BYTE*>(driver),
                                           sizeof(driver) - 1, nullptr))
        return {};
    const std::string inf = StringValue(std::string("SYSTEM\\CurrentControlSet\\Control\\Class\\") + driver, "InfPath");
    if (inf.find_first_of("\\/:") != std::string::npos || !FileTools::IsOemInfFile(inf))
        return {};
    return WindowsFolder() + "\\inf\\" + inf;
}

// The file name of a service's image; empty when it has no ImagePath.
AnsiString ServiceImageName(const char* service)
{
    const AnsiString image = StringValue(std::string("SYSTEM\\CurrentControlSet\\Services\\") + service, "ImagePath");
    return ExtractFileName(image);
}

// A present device (another instance of the product) is still driven by one
// of the product's driver files.
bool ProductStillPresent(const CoInstallerProduct& product)
{
    bool present = false;
    const DeviceSetFunctions linked = {SetupDiGetClassDevsA, SetupDiEnumDeviceInfo, SetupDiGetDeviceRegistryPropertyA,
                                       SetupDiDestroyDeviceInfoList};
    ForEachPresentDevice(linked, [&](HDEVINFO set, SP_DEVINFO_DATA& device, const std::vector<std::string>&) {
        char service[256] = {};
        if (!SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_SERVICE, nullptr, reinterpret_cast<BYTE*>(service),
                                               sizeof(service) - 1, nullptr))
            return true;
        const AnsiString image = UpperCase(ServiceImageName(service));
        for (const char* file : product.driverFiles)
            present = present || image == UpperCase(file);
        return !present;
    });
    return present;
}

// Asks for a second call after the removal and cleans up in that one, when
// Windows removed the device and no other instance of the product is left.
// The first call keeps the removed device's INF file for the second: its
// services are the product's drivers, which the clean-up may delete.
DWORD RunCoInstaller(const CoInstallerProduct& product, void (*cleanUp)(), DI_FUNCTION installFunction,
                     HDEVINFO set, SP_DEVINFO_DATA* device, COINSTALLER_CONTEXT_DATA* context)
{
    const char* text = product.otherFunction;
    DWORD result = NO_ERROR;
    if (installFunction == DIF_REMOVE) {
        if (context != nullptr && context->PostProcessing == TRUE) {
            const std::unique_ptr<std::string> deviceInf(static_cast<std::string*>(context->PrivateData));
            context->PrivateData = nullptr;
            text = product.postProcessing;
            // The result of the removal stays the result.
            result = context->InstallResult;
            if (result != NO_ERROR) {
                OutputDebugStringA("***** the device was not removed: no clean-up *****");
            } else if (ProductStillPresent(product)) {
                OutputDebugStringA("***** another device of the product is present: no clean-up *****");
            } else {
                // The clean-up needs the bound entry points and tools.
                if (QInstallDll_LoadDrvMgr()) {
                    if (deviceInf)
                        TheInstallManager().RememberProductInf(deviceInf->c_str());
                    cleanUp();
                }
                QInstallDll_UnloadDrvMgr();
            }
        } else {
            text = product.remove;
            result = ERROR_DI_POSTPROCESSING_REQUIRED;
            if (context != nullptr)
                context->PrivateData = new std::string(DriverInfPath(set, device));
        }
    } else if (installFunction == DIF_NEWDEVICEWIZARD_FINISHINSTALL) {
        text = product.finishInstall;
    }
    char line[128];
    snprintf(line, sizeof(line), text, static_cast<int>(installFunction));
    OutputDebugStringA(line);
    return result;
}

}  // namespace

DWORD WINAPI CoInstallerEntry_Hz759(DI_FUNCTION installFunction, HDEVINFO deviceInfoSet,
                                    PSP_DEVINFO_DATA deviceInfoData, PCOINSTALLER_CONTEXT_DATA context)
{
    return RunCoInstaller(Hz759Product, Hz759_CoInstallerCleanUp, installFunction, deviceInfoSet, deviceInfoData,
                          context);
}

DWORD WINAPI CoInstallerEntry_QF468D(DI_FUNCTION installFunction, HDEVINFO deviceInfoSet,
                                     PSP_DEVINFO_DATA deviceInfoData, PCOINSTALLER_CONTEXT_DATA context)
{
    return RunCoInstaller(QF468DProduct, QF468D_CoInstallerCleanUp, installFunction, deviceInfoSet, deviceInfoData,
                          context);
}
