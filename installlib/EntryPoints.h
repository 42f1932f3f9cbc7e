#pragma once
// The advapi32, setupapi, newdev and cfgmgr32 entry points that the library
// binds at run time (QInstallDll_LoadDrvMgr). One process-wide table; every
// entry is null while unbound. Call them as BoundApi.SetupDiGetClassDevsA(...).

#include <span>

#include <windows.h>
#include <aclapi.h>
#include <cfgmgr32.h>
#include <newdev.h>
#include <setupapi.h>
#include <winsvc.h>

struct BoundEntryPoints {
    // advapi32
    decltype(&::LookupPrivilegeValueA) LookupPrivilegeValueA = nullptr;
    decltype(&::AdjustTokenPrivileges) AdjustTokenPrivileges = nullptr;
    decltype(&::OpenProcessToken) OpenProcessToken = nullptr;
    decltype(&::GetTokenInformation) GetTokenInformation = nullptr;
    decltype(&::AllocateAndInitializeSid) AllocateAndInitializeSid = nullptr;
    decltype(&::EqualSid) EqualSid = nullptr;
    decltype(&::FreeSid) FreeSid = nullptr;
    decltype(&::SetSecurityDescriptorControl) SetSecurityDescriptorControl = nullptr;
    decltype(&::InitializeSecurityDescriptor) InitializeSecurityDescriptor = nullptr;
    decltype(&::GetFileSecurityA) GetFileSecurityA = nullptr;
    decltype(&::GetSecurityDescriptorDacl) GetSecurityDescriptorDacl = nullptr;
    decltype(&::GetAclInformation) GetAclInformation = nullptr;
    decltype(&::InitializeAcl) InitializeAcl = nullptr;
    decltype(&::GetAce) GetAce = nullptr;
    decltype(&::AddAce) AddAce = nullptr;
    decltype(&::AddAccessAllowedAce) AddAccessAllowedAce = nullptr;
    decltype(&::AddAccessAllowedAceEx) AddAccessAllowedAceEx = nullptr;
    decltype(&::SetSecurityDescriptorDacl) SetSecurityDescriptorDacl = nullptr;
    decltype(&::GetSecurityDescriptorControl) GetSecurityDescriptorControl = nullptr;
    decltype(&::SetFileSecurityA) SetFileSecurityA = nullptr;
    decltype(&::OpenThreadToken) OpenThreadToken = nullptr;
    decltype(&::LookupAccountSidA) LookupAccountSidA = nullptr;
    decltype(&::GetLengthSid) GetLengthSid = nullptr;
    decltype(&::CopySid) CopySid = nullptr;
    decltype(&::OpenSCManagerA) OpenSCManagerA = nullptr;
    decltype(&::OpenServiceA) OpenServiceA = nullptr;
    decltype(&::DeleteService) DeleteService = nullptr;
    decltype(&::CloseServiceHandle) CloseServiceHandle = nullptr;
    decltype(&::SetNamedSecurityInfoA) SetNamedSecurityInfoA = nullptr;

    // setupapi
    decltype(&::SetupDiGetDeviceInstanceIdA) SetupDiGetDeviceInstanceIdA = nullptr;
    decltype(&::SetupDiGetClassDevsA) SetupDiGetClassDevsA = nullptr;
    decltype(&::SetupDiDestroyDeviceInfoList) SetupDiDestroyDeviceInfoList = nullptr;
    decltype(&::SetupDiEnumDeviceInfo) SetupDiEnumDeviceInfo = nullptr;
    decltype(&::SetupDiGetDeviceRegistryPropertyA) SetupDiGetDeviceRegistryPropertyA = nullptr;
    decltype(&::SetupDiCallClassInstaller) SetupDiCallClassInstaller = nullptr;
    decltype(&::SetupDiRemoveDevice) SetupDiRemoveDevice = nullptr;
    decltype(&::SetupCopyOEMInfA) SetupCopyOEMInfA = nullptr;
    decltype(&::SetupUninstallOEMInfA) SetupUninstallOEMInfA = nullptr;  // optional: older systems lack it
    decltype(&::SetupDiDeleteDeviceInterfaceRegKey) SetupDiDeleteDeviceInterfaceRegKey = nullptr;
    decltype(&::SetupDiDeleteDevRegKey) SetupDiDeleteDevRegKey = nullptr;

    // newdev
    decltype(&::UpdateDriverForPlugAndPlayDevicesA) UpdateDriverForPlugAndPlayDevicesA = nullptr;

    // cfgmgr32
    decltype(&::CM_Get_Parent) CM_Get_Parent = nullptr;
    decltype(&::CM_Locate_DevNodeA) CM_Locate_DevNodeA = nullptr;
    decltype(&::CM_Get_Sibling) CM_Get_Sibling = nullptr;
    decltype(&::CM_Get_Child) CM_Get_Child = nullptr;
    decltype(&::CM_Delete_DevNode_Key) CM_Delete_DevNode_Key = nullptr;
    decltype(&::CM_Reenumerate_DevNode) CM_Reenumerate_DevNode = nullptr;
    decltype(&::CM_Get_DevNode_Registry_PropertyA) CM_Get_DevNode_Registry_PropertyA = nullptr;
    decltype(&::CM_Disable_DevNode) CM_Disable_DevNode = nullptr;
    decltype(&::CM_Remove_SubTree) CM_Remove_SubTree = nullptr;
};

extern BoundEntryPoints BoundApi;

// One row of a binding table: the export's name and the routine that stores
// an address (or null) into its BoundApi entry.
struct EntryPoint {
    const char* name;
    void (*store)(FARPROC address);
    bool optional;  // a missing export does not fail the binding
};

// GetProcAddress gives a generic entry point; it is cast through void (*)(),
// the one function type that converts to every other without a warning.
#define BOUND_ENTRY_POINT(fn)                                                                      \
    EntryPoint                                                                                     \
    {                                                                                              \
        #fn,                                                                                       \
            [](FARPROC address) {                                                                  \
                BoundApi.fn = reinterpret_cast<decltype(BoundApi.fn)>(reinterpret_cast<void (*)()>(address)); \
            },                                                                                     \
            false                                                                                  \
    }

// Looks the table's entry points up in order and stores them; stops at the
// first missing one that is not optional (the ones before it stay bound).
bool BindEntryPoints(HMODULE module, std::span<const EntryPoint> table);
// Sets every entry of the table back to null.
void ClearEntryPoints(std::span<const EntryPoint> table);
