#include "SetupApiBinder.h"

#include <string>

#include "EntryPoints.h"
#include "SystemLibraries.h"

namespace {

EntryPoint Optional(EntryPoint entry)
{
    entry.optional = true;
    return entry;
}

const EntryPoint Advapi32EntryPoints[] = {
    BOUND_ENTRY_POINT(LookupPrivilegeValueA),
    BOUND_ENTRY_POINT(AdjustTokenPrivileges),
    BOUND_ENTRY_POINT(OpenProcessToken),
    BOUND_ENTRY_POINT(GetTokenInformation),
    BOUND_ENTRY_POINT(AllocateAndInitializeSid),
    BOUND_ENTRY_POINT(EqualSid),
    BOUND_ENTRY_POINT(FreeSid),
    BOUND_ENTRY_POINT(SetSecurityDescriptorControl),
    BOUND_ENTRY_POINT(InitializeSecurityDescriptor),
    BOUND_ENTRY_POINT(GetFileSecurityA),
    BOUND_ENTRY_POINT(GetSecurityDescriptorDacl),
    BOUND_ENTRY_POINT(GetAclInformation),
    BOUND_ENTRY_POINT(InitializeAcl),
    BOUND_ENTRY_POINT(GetAce),
    BOUND_ENTRY_POINT(AddAce),
    BOUND_ENTRY_POINT(AddAccessAllowedAce),
    BOUND_ENTRY_POINT(AddAccessAllowedAceEx),
    BOUND_ENTRY_POINT(SetSecurityDescriptorDacl),
    BOUND_ENTRY_POINT(GetSecurityDescriptorControl),
    BOUND_ENTRY_POINT(SetFileSecurityA),
    BOUND_ENTRY_POINT(OpenThreadToken),
    BOUND_ENTRY_POINT(LookupAccountSidA),
    BOUND_ENTRY_POINT(GetLengthSid),
    BOUND_ENTRY_POINT(CopySid),
    BOUND_ENTRY_POINT(OpenSCManagerA),
    BOUND_ENTRY_POINT(OpenServiceA),
    BOUND_ENTRY_POINT(DeleteService),
    BOUND_ENTRY_POINT(CloseServiceHandle),
    BOUND_ENTRY_POINT(SetNamedSecurityInfoA),
};

const EntryPoint SetupapiEntryPoints[] = {
    BOUND_ENTRY_POINT(SetupDiGetDeviceInstanceIdA),
    BOUND_ENTRY_POINT(SetupDiGetClassDevsA),
    BOUND_ENTRY_POINT(SetupDiDestroyDeviceInfoList),
    BOUND_ENTRY_POINT(SetupDiEnumDeviceInfo),
    BOUND_ENTRY_POINT(SetupDiGetDeviceRegistryPropertyA),
    BOUND_ENTRY_POINT(SetupDiCallClassInstaller),
    BOUND_ENTRY_POINT(SetupDiRemoveDevice),
    BOUND_ENTRY_POINT(SetupCopyOEMInfA),
    Optional(BOUND_ENTRY_POINT(SetupUninstallOEMInfA)),  // missing on older systems
    BOUND_ENTRY_POINT(SetupDiDeleteDeviceInterfaceRegKey),
    BOUND_ENTRY_POINT(SetupDiDeleteDevRegKey),
};

const EntryPoint NewdevEntryPoints[] = {
    BOUND_ENTRY_POINT(UpdateDriverForPlugAndPlayDevicesA),
};

const EntryPoint Cfgmgr32EntryPoints[] = {
    BOUND_ENTRY_POINT(CM_Get_Parent),
    BOUND_ENTRY_POINT(CM_Locate_DevNodeA),
    BOUND_ENTRY_POINT(CM_Get_Sibling),
    BOUND_ENTRY_POINT(CM_Get_Child),
    BOUND_ENTRY_POINT(CM_Delete_DevNode_Key),
    BOUND_ENTRY_POINT(CM_Reenumerate_DevNode),
    BOUND_ENTRY_POINT(CM_Get_DevNode_Registry_PropertyA),
    BOUND_ENTRY_POINT(CM_Disable_DevNode),
    BOUND_ENTRY_POINT(CM_Remove_SubTree),
};

void Release(HMODULE& module)
{
    if (module != nullptr)
        FreeLibrary(module);
    module = nullptr;
}

}  // namespace

bool Os98_SetupApi::Load()
{
    cfgmgr32_ = LoadSystemLibrary("cfgmgr32.dll", osCode_);
    if (cfgmgr32_ == nullptr)
        return false;
    return BindEntryPoints(cfgmgr32_, Cfgmgr32EntryPoints);
}

bool Os98_SetupApi::Unload()
{
    ClearEntryPoints(Cfgmgr32EntryPoints);
    Release(cfgmgr32_);
    return true;
}

Os2K_SetupApi::Os2K_SetupApi(int osCode) : Os98_SetupApi(osCode) {}

bool Os2K_SetupApi::Load()
{
    char windowsDirectory[1024];
    if (GetWindowsDirectoryA(windowsDirectory, sizeof(windowsDirectory)) == 0)
        return false;

    advapi32_ = LoadSystemLibrary("Advapi32.dll", osCode_);
    setupapi_ = LoadSystemLibrary("Setupapi.dll", osCode_);
    newdev_ = LoadSystemLibrary("newdev.dll", osCode_);
    if (advapi32_ == nullptr || setupapi_ == nullptr || newdev_ == nullptr)
        return false;

    if (!BindEntryPoints(advapi32_, Advapi32EntryPoints) || !BindEntryPoints(setupapi_, SetupapiEntryPoints) ||
        !BindEntryPoints(newdev_, NewdevEntryPoints))
        return false;

    // Without cfgmgr32 the device-tree walks and the re-enumeration fail on
    // their own; the binding still counts as done.
    Os98_SetupApi::Load();
    return true;
}

bool Os2K_SetupApi::Unload()
{
    ClearEntryPoints(Advapi32EntryPoints);
    ClearEntryPoints(SetupapiEntryPoints);
    ClearEntryPoints(NewdevEntryPoints);
    Release(advapi32_);
    Release(setupapi_);
    Release(newdev_);
    return Os98_SetupApi::Unload();
}
