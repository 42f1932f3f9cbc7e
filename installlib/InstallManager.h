#pragma once
// The one install manager behind every export of the library. It lives from
// the library's loading to its unloading; its tool objects live from
// LoadDrvMgr to UnloadDrvMgr. Every operation that needs the tools gives
// false or 0, without effect, while they do not exist.

#include <memory>

#include <windows.h>
#include <winsvc.h>

#include "HardwareId.h"
#include "MyStrings.h"

class FileTools;
class IOs_Install;
class Os2K_Install;
class Os2K_SetupApi;
class PsApiWrap;
class RegKeyTools;
class SecurityTools;

class InstallManager {
public:
    InstallManager();  // takes the OS code
    ~InstallManager();
    InstallManager(const InstallManager&) = delete;
    InstallManager& operator=(const InstallManager&) = delete;

    // Binds the entry points and creates the tool objects; false when the
    // binding fails. Loads are counted; a load while loaded keeps the tools.
    bool LoadDrvMgr();
    // The unload that matches the first load destroys the tool objects and
    // releases the entry points; false without a load to match.
    bool UnloadDrvMgr();

    // Device operations (InstallManager.cpp, through Os2K_Install).
    bool IsDeviceInstalled(const HARDWARE_ID* device);
    int getAllDevicePresent(HARDWARE_ID* devices, int capacity);
    bool RemoveDevice(const HARDWARE_ID* device);
    bool InstallDevice(HWND owner, const HARDWARE_ID* device, const char* infPath, BOOL* restart, int, int);
    bool UnInstallINF(const char* oemInfName, int force);
    bool RefreshDevice();
    bool DelInfFile(const HARDWARE_ID* devices, int count);
    bool deleteInfFile__ByString(const char* text);
    bool forceDeleteFile(const char* path);

    // Security and registry clean-up (InstallManager.cpp, through the tools).
    bool IsAdministrator();
    bool DelServiceRegKey(const char* serviceName);
    int DelEnumRegKey(const HARDWARE_ID* device);
    int DelDriverRegKey(const HARDWARE_ID* device);
    bool deleteRegKeyHKML(const char* subKeyPath);
    int removeRegClassGuidDataBase(const char* classGuid, const HARDWARE_ID* device);
    int removeRegClassGuidDataBaseByDriverName(const char* classGuid, const char* driverName);
    int removeRegDeviceClass(const char* interfaceClassGuid, int vendorId, int productId);

    // Services and uninstall by id (Services.cpp).
    bool UninstallByID(const char* infPath, const HARDWARE_ID* device, const char* serviceName, BYTE useDpinst);
    bool StopService(const char* serviceName);
    DWORD StopServiceAndDependents(SC_HANDLE manager, SC_HANDLE service, bool stopDependents, DWORD timeoutMs);

    // Process tools (ProcessTools.cpp).
    bool ListProcessModules(int processId, MyStrings* out, int max);
    bool ListModulesByPsApi(int processId, MyStrings* out, int max);
    bool ListProcessThreads(int processId, MyStrings* out);
    bool KillProcess(int processId, int exitCode);

    int OsCode() const { return osCode_; }

    // The services that the INF file adds are the product's drivers, which
    // the clean-ups may stop and delete (a co-installer names the INF of the
    // device it removes). Needs the tools.
    void RememberProductInf(const char* infPath);
    // The service is a kernel driver in system32\drivers that the product
    // installs: added by an AddService of an INF file that the product's
    // calls named (install, uninstall by id, the device a co-installer
    // removes) or of a driver package the library removed for it, or bound
    // to a device with the record's ids (when given). A missing service
    // gives true; a refusal writes a debugger line.
    // Needs the tools.
    bool MayRemoveService(const char* serviceName, const HARDWARE_ID* device);

private:
    // Created by LoadDrvMgr, destroyed by UnloadDrvMgr; the file and registry
    // tools share the security tools, the device operations use the file tools.
    std::unique_ptr<Os2K_Install> install_;
    std::unique_ptr<FileTools> fileTools_;
    int osCode_ = 0;
    std::unique_ptr<RegKeyTools> regKeyTools_;
    std::unique_ptr<SecurityTools> securityTools_;
    std::unique_ptr<Os2K_SetupApi> setupApi_;  // also after a failed binding, until UnloadDrvMgr
    std::unique_ptr<PsApiWrap> psApiWrap_;     // made by the first module listing that needs it
    int loadCount_ = 0;                         // LoadDrvMgr calls not yet matched by UnloadDrvMgr
};

// The library's one manager.
InstallManager& TheInstallManager();
