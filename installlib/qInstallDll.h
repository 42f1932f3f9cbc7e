#pragma once
// The exports of the device-installation service library.
// QInstallDll_LoadDrvMgr binds the system entry points and creates the
// library's tools; every export but StopService, the process tools and the
// DPInst way of UninstallByID needs it first, and gives false or 0 without
// it. Pair each LoadDrvMgr with one UnloadDrvMgr.

#include <windows.h>
#include <setupapi.h>

#include "HardwareId.h"
#include "MyStrings.h"

#define QINSTALLDLL_API extern "C" __attribute__((visibility("default")))

QINSTALLDLL_API bool QInstallDll_UninstallByID(const char* infPath, const HARDWARE_ID* device,
                                               const char* serviceName, BYTE useDpinst);
QINSTALLDLL_API bool QInstallDll_StopService(const char* serviceName);
QINSTALLDLL_API bool QInstallDll_IsAdministrator();
QINSTALLDLL_API bool QInstallDll_IsDeviceInstalled(const HARDWARE_ID* device);
// Writes at most `capacity` records and gives their number.
QINSTALLDLL_API int QInstallDll_getAllDevicePresent(HARDWARE_ID* devices, int capacity);
QINSTALLDLL_API bool QInstallDll_DelServiceRegKey(const char* serviceName);
QINSTALLDLL_API bool QInstallDll_forceDeleteFile(const char* path);
QINSTALLDLL_API bool QInstallDll_DelInfFile(const HARDWARE_ID* devices, int count);
QINSTALLDLL_API bool QInstallDll_deleteInfFile__ByString(const char* text);
QINSTALLDLL_API bool QInstallDll_RemoveDevice(const HARDWARE_ID* device);
QINSTALLDLL_API int QInstallDll_DelEnumRegKey(const HARDWARE_ID* device);
QINSTALLDLL_API int QInstallDll_DelDriverRegKey(const HARDWARE_ID* device);
QINSTALLDLL_API bool QInstallDll_LoadDrvMgr();
QINSTALLDLL_API bool QInstallDll_UnloadDrvMgr();
QINSTALLDLL_API bool QInstallDll_UnInstallINF(const char* oemInfName, int force);
QINSTALLDLL_API bool QInstallDll_RefreshDevice();
QINSTALLDLL_API bool QInstallDll_InstallDevice(HWND owner, const HARDWARE_ID* device, const char* infPath,
                                               BOOL* restart, int unused1, int unused2);
QINSTALLDLL_API bool QInstallDll_deleteRegKeyHKML(const char* subKeyPath);
QINSTALLDLL_API int QInstallDll_removeRegClassGuidDataBase(const char* classGuid, const HARDWARE_ID* device);
QINSTALLDLL_API int QInstallDll_removeRegClassGuidDataBaseByDriverName(const char* classGuid,
                                                                       const char* driverName);
QINSTALLDLL_API int QInstallDll_removeRegDeviceClass(const char* interfaceClassGuid, int vendorId, int productId);
QINSTALLDLL_API bool QInstallDll_ListProcessModules(int processId, MyStrings* out, int max);
QINSTALLDLL_API bool QInstallDll_ListProcessThreads(int processId, MyStrings* out);
QINSTALLDLL_API bool QInstallDll_KillProcess(int processId, int exitCode);

// The library's entry routine, called by the loader.
QINSTALLDLL_API BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

// Co-installer entries (WINAPI, as SetupAPI calls co-installers).
QINSTALLDLL_API DWORD WINAPI CoInstallerEntry_Hz759(DI_FUNCTION installFunction, HDEVINFO deviceInfoSet,
                                                    PSP_DEVINFO_DATA deviceInfoData,
                                                    PCOINSTALLER_CONTEXT_DATA context);
QINSTALLDLL_API DWORD WINAPI CoInstallerEntry_QF468D(DI_FUNCTION installFunction, HDEVINFO deviceInfoSet,
                                                     PSP_DEVINFO_DATA deviceInfoData,
                                                     PCOINSTALLER_CONTEXT_DATA context);
