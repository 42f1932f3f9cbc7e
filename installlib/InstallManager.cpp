#include "InstallManager.h"

#include "FileTools.h"
#include "Os2K_Install.h"
#include "Ostools.h"
#include "PsApiWrap.h"
#include "RegKeyTools.h"
#include "SecurityTools.h"
#include "SetupApiBinder.h"

namespace {

// Made when the library is loaded, gone when it is unloaded.
InstallManager theInstallManager;

}  // namespace

InstallManager& TheInstallManager()
{
    return theInstallManager;
}

InstallManager::InstallManager() : osCode_(GetOsCode()) {}

InstallManager::~InstallManager() = default;

// Loads are counted: a co-installer that runs in a process whose tool holds
// the manager loads and unloads around its clean-up without taking the
// tool's objects away. A load after a failed one fails too.
bool InstallManager::LoadDrvMgr()
{
    if (loadCount_++ > 0)
        return install_ != nullptr;
    setupApi_ = std::make_unique<Os2K_SetupApi>(osCode_);
    if (!setupApi_->Load())
        return false;

    securityTools_ = std::make_unique<SecurityTools>();
    securityTools_->EnableInstallPrivileges(true);
    fileTools_ = std::make_unique<FileTools>(securityTools_.get());
    install_ = std::make_unique<Os2K_Install>(fileTools_.get(), osCode_);
    regKeyTools_ = std::make_unique<RegKeyTools>(securityTools_.get());
    return true;
}

bool InstallManager::UnloadDrvMgr()
{
    if (loadCount_ == 0)
        return false;
    if (--loadCount_ > 0)
        return true;
    psApiWrap_.reset();
    regKeyTools_.reset();
    install_.reset();
    fileTools_.reset();
    securityTools_.reset();
    setupApi_->Unload();
    setupApi_.reset();
    return true;
}

bool InstallManager::IsDeviceInstalled(const HARDWARE_ID* device)
{
    return install_ && device && install_->IsDeviceInstalled(device);
}

int InstallManager::getAllDevicePresent(HARDWARE_ID* devices, int capacity)
{
    return install_ && devices ? install_->getAllDevicePresent(devices, capacity) : 0;
}

bool InstallManager::RemoveDevice(const HARDWARE_ID* device)
{
    return install_ && device && install_->RemoveDevice(device);
}

bool InstallManager::InstallDevice(HWND owner, const HARDWARE_ID* device, const char* infPath, BOOL* restart,
                                   int unused1, int unused2)
{
    if (!install_ || !device || !infPath)
        return false;
    RememberProductInf(infPath);
    return install_->InstallDevice(owner, device, infPath, restart, unused1, unused2);
}

void InstallManager::RememberProductInf(const char* infPath)
{
    if (fileTools_ && infPath)
        fileTools_->RememberProductInf(infPath);
}

bool InstallManager::UnInstallINF(const char* oemInfName, int force)
{
    return install_ && oemInfName && install_->UnInstallINF(oemInfName, force);
}

bool InstallManager::RefreshDevice()
{
    return install_ && install_->RefreshDevice();
}

// The clean-ups below report true whatever they found to delete.

bool InstallManager::DelInfFile(const HARDWARE_ID* devices, int count)
{
    if (!install_)
        return false;
    return devices == nullptr || count <= 0 || install_->DelInfFile(devices, count);
}

bool InstallManager::deleteInfFile__ByString(const char* text)
{
    if (!install_)
        return false;
    return text == nullptr || install_->deleteInfFile__ByString(text);
}

bool InstallManager::forceDeleteFile(const char* path)
{
    if (!install_)
        return false;
    return path == nullptr || install_->forceDeleteFile(path);
}

bool InstallManager::IsAdministrator()
{
    return securityTools_ && securityTools_->IsAdministrator();
}

bool InstallManager::DelServiceRegKey(const char* serviceName)
{
    return regKeyTools_ && serviceName && MayRemoveService(serviceName, nullptr) &&
           regKeyTools_->DelServiceRegKey(serviceName);
}

int InstallManager::DelEnumRegKey(const HARDWARE_ID* device)
{
    return regKeyTools_ && device ? regKeyTools_->DelEnumRegKey(device) : 0;
}

int InstallManager::DelDriverRegKey(const HARDWARE_ID* device)
{
    return regKeyTools_ && device ? regKeyTools_->DelDriverRegKey(device) : 0;
}

bool InstallManager::deleteRegKeyHKML(const char* subKeyPath)
{
    return regKeyTools_ && subKeyPath && regKeyTools_->DelRegKeyHKML(subKeyPath);
}

int InstallManager::removeRegClassGuidDataBase(const char* classGuid, const HARDWARE_ID* device)
{
    return regKeyTools_ && classGuid && device ? regKeyTools_->removeRegClassGuidDataBase(classGuid, device) : 0;
}

int InstallManager::removeRegClassGuidDataBaseByDriverName(const char* classGuid, const char* driverName)
{
    return regKeyTools_ && classGuid && driverName
               ? regKeyTools_->removeRegClassGuidDataBaseByDriverName(classGuid, driverName)
               : 0;
}

int InstallManager::removeRegDeviceClass(const char* interfaceClassGuid, int vendorId, int productId)
{
    return regKeyTools_ && interfaceClassGuid
               ? regKeyTools_->removeRegDeviceClass(interfaceClassGuid, vendorId, productId)
               : 0;
}
