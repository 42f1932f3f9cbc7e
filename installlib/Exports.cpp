// The library's exports: each forwards to the one install manager.
#include "qInstallDll.h"

#include "InstallManager.h"

bool QInstallDll_UninstallByID(const char* infPath, const HARDWARE_ID* device, const char* serviceName,
                               BYTE useDpinst)
{
    return TheInstallManager().UninstallByID(infPath, device, serviceName, useDpinst);
}

bool QInstallDll_StopService(const char* serviceName)
{
    return TheInstallManager().StopService(serviceName);
}

bool QInstallDll_IsAdministrator()
{
    return TheInstallManager().IsAdministrator();
}

bool QInstallDll_IsDeviceInstalled(const HARDWARE_ID* device)
{
    return TheInstallManager().IsDeviceInstalled(device);
}

int QInstallDll_getAllDevicePresent(HARDWARE_ID* devices, int capacity)
{
    return TheInstallManager().getAllDevicePresent(devices, capacity);
}

bool QInstallDll_DelServiceRegKey(const char* serviceName)
{
    return TheInstallManager().DelServiceRegKey(serviceName);
}

bool QInstallDll_forceDeleteFile(const char* path)
{
    return TheInstallManager().forceDeleteFile(path);
}

bool QInstallDll_DelInfFile(const HARDWARE_ID* devices, int count)
{
    return TheInstallManager().DelInfFile(devices, count);
}

bool QInstallDll_deleteInfFile__ByString(const char* text)
{
    return TheInstallManager().deleteInfFile__ByString(text);
}

bool QInstallDll_RemoveDevice(const HARDWARE_ID* device)
{
    return TheInstallManager().RemoveDevice(device);
}

int QInstallDll_DelEnumRegKey(const HARDWARE_ID* device)
{
    return TheInstallManager().DelEnumRegKey(device);
}

int QInstallDll_DelDriverRegKey(const HARDWARE_ID* device)
{
    return TheInstallManager().DelDriverRegKey(device);
}

bool QInstallDll_LoadDrvMgr()
{
    return TheInstallManager().LoadDrvMgr();
}

bool QInstallDll_UnloadDrvMgr()
{
    return TheInstallManager().UnloadDrvMgr();
}

bool QInstallDll_UnInstallINF(const char* oemInfName, int force)
{
    return TheInstallManager().UnInstallINF(oemInfName, force);
}

bool QInstallDll_RefreshDevice()
{
    return TheInstallManager().RefreshDevice();
}

bool QInstallDll_InstallDevice(HWND owner, const HARDWARE_ID* device, const char* infPath, BOOL* restart,
                               int unused1, int unused2)
{
    return TheInstallManager().InstallDevice(owner, device, infPath, restart, unused1, unused2);
}

bool QInstallDll_deleteRegKeyHKML(const char* subKeyPath)
{
    return TheInstallManager().deleteRegKeyHKML(subKeyPath);
}

int QInstallDll_removeRegClassGuidDataBase(const char* classGuid, const HARDWARE_ID* device)
{
    return TheInstallManager().removeRegClassGuidDataBase(classGuid, device);
}

int QInstallDll_removeRegClassGuidDataBaseByDriverName(const char* classGuid, const char* driverName)
{
    return TheInstallManager().removeRegClassGuidDataBaseByDriverName(classGuid, driverName);
}

int QInstallDll_removeRegDeviceClass(const char* interfaceClassGuid, int vendorId, int productId)
{
    return TheInstallManager().removeRegDeviceClass(interfaceClassGuid, vendorId, productId);
}

bool QInstallDll_ListProcessModules(int processId, MyStrings* out, int max)
{
    return TheInstallManager().ListProcessModules(processId, out, max);
}

bool QInstallDll_ListProcessThreads(int processId, MyStrings* out)
{
    return TheInstallManager().ListProcessThreads(processId, out);
}

bool QInstallDll_KillProcess(int processId, int exitCode)
{
    return TheInstallManager().KillProcess(processId, exitCode);
}
