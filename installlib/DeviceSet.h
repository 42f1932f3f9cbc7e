#pragma once
// Walks the present devices of all classes with their hardware-id lists.
// The set functions are handed in: the device operations use the bound entry
// points, the present-device scan the ones linked at build time.

#include <functional>
#include <string>
#include <vector>

#include <windows.h>
#include <setupapi.h>

struct DeviceSetFunctions {
    decltype(&::SetupDiGetClassDevsA) getClassDevs;
    decltype(&::SetupDiEnumDeviceInfo) enumDeviceInfo;
    decltype(&::SetupDiGetDeviceRegistryPropertyA) getDeviceRegistryProperty;
    decltype(&::SetupDiDestroyDeviceInfoList) destroyDeviceInfoList;
};

// Called with a device of the set and its hardware ids in list order; returns
// false to end the walk.
using PresentDeviceVisitor = std::function<bool(HDEVINFO set, SP_DEVINFO_DATA& device,
                                                const std::vector<std::string>& hardwareIds)>;

// Visits every present device that has a hardware-id list. A device without
// the property is passed over; any other failure to read it ends the walk.
// False when the set could not be made.
bool ForEachPresentDevice(const DeviceSetFunctions& functions, const PresentDeviceVisitor& visit);
