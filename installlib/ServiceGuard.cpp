// Which services the library may stop and delete: only a kernel driver of
// the product, never a service of the system or of another vendor's package
// that a settings file or a clean-up names.

#include <windows.h>

#include <string>
#include <vector>

#include <vcl/SysUtils.h>

#include "FileTools.h"
#include "InstallManager.h"
#include "RegKeyTools.h"
#include "RegistryRead.h"

namespace {

const char ServicesPath[] = "SYSTEM\\CurrentControlSet\\Services\\";
const char* const DeviceEnumPaths[] = {
    "SYSTEM\\CurrentControlSet\\Enum\\PCI\\",
    "SYSTEM\\CurrentControlSet\\Enum\\USB\\",
};
// The image lies in system32\drivers: "system32\DRIVERS\x.sys", the same
// behind "\SystemRoot\" or the Windows folder, or no ImagePath at all.
bool ImageInDriversFolder(const std::string& serviceKey)
{
    const std::string image = StringValue(serviceKey, "ImagePath");
    if (image.empty())
        return true;  // a kernel driver without ImagePath loads system32\drivers\<name>.sys
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, sizeof(windows));
    AnsiString path = UpperCase(image);
    for (const AnsiString& root : {AnsiString("\\SYSTEMROOT\\"), AnsiString("%SYSTEMROOT%\\"),
                                   UpperCase(AnsiString(windows) + "\\"), AnsiString("\\??\\") + UpperCase(windows) + "\\"}) {
        if (path.compare(0, root.size(), root) == 0) {
            path = path.substr(root.size());
            break;
        }
    }
    const AnsiString folder = "SYSTEM32\\DRIVERS\\";
    return path.compare(0, folder.size(), folder) == 0 && path.size() > folder.size() &&
           path.find_first_of("\\/", folder.size()) == AnsiString::npos && path.find("..") == AnsiString::npos;
}

// An enumeration key of a device with the record's ids names the service.
bool BoundToDevice(const char* serviceName, const HARDWARE_ID* device)
{
    for (const char* base : DeviceEnumPaths) {
        for (const std::string& deviceKey : SubKeyNames(base)) {
            if (!RegKeyTools::NameHasVendorAndProduct(deviceKey.c_str(), device->VendorId, device->ProductId))
                continue;
            const std::string devicePath = base + deviceKey;
            for (const std::string& instance : SubKeyNames(devicePath)) {
                if (UpperCase(StringValue(devicePath + "\\" + instance, "Service")) == UpperCase(serviceName))
                    return true;
            }
        }
    }
    return false;
}

}  // namespace

bool InstallManager::MayRemoveService(const char* serviceName, const HARDWARE_ID* device)
{
    const std::string serviceKey = std::string(ServicesPath) + serviceName;
    if (!KeyExists(serviceKey))
        return true;  // nothing there to protect

    const bool allowed = DwordValue(serviceKey, "Type") == DWORD(SERVICE_KERNEL_DRIVER) &&
                         ImageInDriversFolder(serviceKey) &&
                         (fileTools_->IsProductService(serviceName) ||
                          (device != nullptr && BoundToDevice(serviceName, device)));
    if (!allowed)
        OutputDebugStringA(Format("Service %s is no driver of the product; not stopped, not deleted", serviceName).c_str());
    return allowed;
}
