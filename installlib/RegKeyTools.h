#pragma once
// Deletion of the registry keys a removed device leaves behind: enumeration,
// driver (class), device-interface and service keys. Each key is taken over
// (owner and full access for the user) and deleted with its subtree,
// children first. Keys are named by their path below HKEY_LOCAL_MACHINE and,
// for ownership and access changes, by the object path "MACHINE\<path>".

#include <windows.h>

#include "HardwareId.h"

class SecurityTools;

class RegKeyTools {
public:
    explicit RegKeyTools(SecurityTools* security);  // not owned

    // Deletes the subkeys of an open key, deepest first; false when its
    // subkeys cannot be counted.
    bool DeleteSubKeys(HKEY key, const char* objectPath);
    // Takes over and deletes one subkey (which must have no subkeys left).
    bool DeleteKey(HKEY parent, const char* parentObjectPath, const char* subKeyName);
    // The key below HKEY_LOCAL_MACHINE with its subtree; true when the key
    // itself was deleted.
    bool DelRegKeyHKML(const char* subKeyPath);
    // The device's keys under Enum\PCI, Enum\USB and Enum\HID. Returns 1.
    int DelEnumRegKey(const HARDWARE_ID* device);
    // Marks the service for deletion through the service control manager.
    bool DelServiceRegKey(const char* serviceName);
    // The device's driver keys in every device class. Returns 1.
    int DelDriverRegKey(const HARDWARE_ID* device);
    // The class's driver keys whose MatchingDeviceId names the device. Returns 1.
    int removeRegClassGuidDataBase(const char* classGuid, const HARDWARE_ID* device);
    // The class's driver keys whose NTMPDriver is the driver file. Returns 1.
    int removeRegClassGuidDataBaseByDriverName(const char* classGuid, const char* driverName);
    // The interface keys of the device below DeviceClasses\<guid>. Returns 1.
    int removeRegDeviceClass(const char* interfaceClassGuid, int vendorId, int productId);

    // The text holds the vendor and the product id as VID_/VEN_ and PID_/DEV_ fields.
    static bool NameHasVendorAndProduct(const char* text, int vendorId, int productId);

private:
    SecurityTools* security_;
};
