#pragma once
// The library's device operations: present test, present-device list,
// removal, driver install or update from an INF, driver-package removal,
// re-enumeration, and the INF and forced file deletions. The SetupAPI,
// CfgMgr32 and newdev calls go through the bound entry points.

#include <string>
#include <vector>

#include <windows.h>
#include <cfgmgr32.h>

#include "HardwareId.h"

class FileTools;
class TStringList;

// The OEM INF files (oem*.inf) of the Windows INF folders and their subfolders.
void ListOemInfFiles(TStringList& paths);

// No virtual destructor: an owner deletes through the concrete class.
class IOs_Install {
public:
    virtual bool IsDeviceInstalled(const HARDWARE_ID* device) = 0;
    virtual int getAllDevicePresent(HARDWARE_ID* devices, int capacity) = 0;
    virtual bool RemoveDevice(const HARDWARE_ID* device) = 0;
    virtual bool InstallDevice(HWND owner, const HARDWARE_ID* device, const char* infPath, BOOL* restart, int,
                               int) = 0;
    virtual bool UnInstallINF(const char* oemInfName, int force) = 0;
    virtual bool RefreshDevice() = 0;
    virtual bool DelInfFile(const HARDWARE_ID* devices, int count) = 0;
    virtual bool deleteInfFile__ByString(const char* text) = 0;
    virtual bool forceDeleteFile(const char* path) = 0;

protected:
    ~IOs_Install() = default;
};

class Os2K_Install : public IOs_Install {
public:
    Os2K_Install(FileTools* fileTools, int osCode);  // file tools not owned

    bool IsDeviceInstalled(const HARDWARE_ID* device) override;
    // Writes at most `capacity` records.
    int getAllDevicePresent(HARDWARE_ID* devices, int capacity) override;
    bool RemoveDevice(const HARDWARE_ID* device) override;
    bool InstallDevice(HWND owner, const HARDWARE_ID* device, const char* infPath, BOOL* restart, int,
                       int) override;
    bool UnInstallINF(const char* oemInfName, int force) override;
    bool RefreshDevice() override;
    bool DelInfFile(const HARDWARE_ID* devices, int count) override;
    bool deleteInfFile__ByString(const char* text) override;
    bool forceDeleteFile(const char* path) override;

    virtual ~Os2K_Install() = default;

private:
    bool FindPresentDevice(const HARDWARE_ID* device, std::string& hardwareId);
    // `ids` is the buffer for the node's hardware ids, DevNodePropertySize + 1 bytes, reused by a walk.
    bool DevNodeMatches(const HARDWARE_ID* device, DEVINST node, std::vector<char>& ids);
    void DeleteMatchingInfFiles(const TStringList& paths, const HARDWARE_ID* devices, int count);

    int osCode_;
    FileTools* fileTools_;
};
