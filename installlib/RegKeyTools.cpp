#include "RegKeyTools.h"

#include <cctype>
#include <string>
#include <vector>

#include <aclapi.h>
#include <vcl/SysUtils.h>

#include "EntryPoints.h"
#include "InstallGlobal.h"
#include "RegistryRead.h"
#include "SecurityTools.h"

namespace {

constexpr size_t ObjectPathLimit = 511;  // longer object paths are not taken over
constexpr DWORD KeyNameSize = 512;
constexpr size_t SubsysPartLength = 15;  // "SUBSYS_" and eight digits

const char* const EnumBasePaths[] = {
    "SYSTEM\\CurrentControlSet\\Enum\\PCI\\",
    "SYSTEM\\CurrentControlSet\\Enum\\USB\\",
    "SYSTEM\\CurrentControlSet\\Enum\\HID\\",
};
const char ClassBasePath[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\";
const char DeviceClassesBasePath[] = "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\";

// A class or interface GUID from outside: one key name, no path.
bool IsPlainKeyName(const char* name)
{
    if (name == nullptr || *name == '\0' || std::string(name).find('\\') != std::string::npos) {
        OutputDebugStringA(("Refused registry key name: " + std::string(name ? name : "")).c_str());
        return false;
    }
    return true;
}

// The text (upper case) holds one of the tags followed by the id's four-digit
// form as a whole field: no further hexadecimal digit behind it.
bool HasIdField(const std::string& text, const char* const (&tags)[2], int id)
{
    const std::string digits = FourDigitHex(id);
    for (const char* tag : tags) {
        const std::string field = std::string(tag) + digits;
        for (size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + 1)) {
            const size_t end = at + field.size();
            if (end == text.size() || !std::isxdigit(static_cast<unsigned char>(text[end])))
                return true;
        }
    }
    return false;
}

// Both texts hold the same SUBSYS_ part, or neither holds one.
bool SubsysPartsAgree(const std::string& candidate, const std::string& record)
{
    const size_t inCandidate = candidate.find("SUBSYS_");
    const size_t inRecord = record.find("SUBSYS_");
    if (inCandidate == std::string::npos || inRecord == std::string::npos)
        return inCandidate == inRecord;
    return candidate.substr(inCandidate, SubsysPartLength) == record.substr(inRecord, SubsysPartLength);
}

}  // namespace

RegKeyTools::RegKeyTools(SecurityTools* security) : security_(security) {}

bool RegKeyTools::NameHasVendorAndProduct(const char* text, int vendorId, int productId)
{
    static const char* const vendorTags[2] = {"VID_", "VEN_"};
    static const char* const productTags[2] = {"PID_", "DEV_"};
    const std::string upper = UpperCase(text);
    return HasIdField(upper, vendorTags, vendorId) && HasIdField(upper, productTags, productId);
}

bool RegKeyTools::DeleteSubKeys(HKEY key, const char* objectPath)
{
    DWORD subKeyCount = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeyCount, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return false;

    // Delete only after the walk, so that the enumeration indexes stay valid.
    std::vector<std::string> emptied;
    for (DWORD index = 0; index < subKeyCount; ++index) {
        char name[KeyNameSize];
        DWORD size = sizeof(name);
        if (RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            continue;
        HKEY subKey = nullptr;
        if (RegOpenKeyExA(key, name, 0, KEY_READ, &subKey) != ERROR_SUCCESS)
            continue;
        const std::string subPath = std::string(objectPath) + "\\" + name;
        const bool walked = DeleteSubKeys(subKey, subPath.c_str());
        RegCloseKey(subKey);
        if (walked)
            emptied.emplace_back(name);
    }
    for (const std::string& name : emptied)
        DeleteKey(key, objectPath, name.c_str());
    return true;
}

bool RegKeyTools::DeleteKey(HKEY parent, const char* parentObjectPath, const char* subKeyName)
{
    const std::string objectPath = std::string(parentObjectPath) + "\\" + subKeyName;
    if (objectPath.size() <= ObjectPathLimit) {
        security_->TakeOwnership(objectPath.c_str());

        HKEY key = nullptr;
        if (RegOpenKeyExA(parent, subKeyName, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            DWORD size = 0;
            if (RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size) == ERROR_INSUFFICIENT_BUFFER) {
                PSECURITY_DESCRIPTOR oldDescriptor = LocalAlloc(LPTR, size);
                PACL newAcl = nullptr;
                SECURITY_DESCRIPTOR newDescriptor = {};
                if (oldDescriptor != nullptr &&
                    RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, oldDescriptor, &size) == ERROR_SUCCESS &&
                    security_->AddUserAccessToDacl(&newDescriptor, oldDescriptor, GENERIC_ALL, &newAcl) &&
                    BoundApi.SetNamedSecurityInfoA) {
                    BoundApi.SetNamedSecurityInfoA(const_cast<char*>(objectPath.c_str()), SE_REGISTRY_KEY,
                                                   DACL_SECURITY_INFORMATION, nullptr, nullptr, newAcl, nullptr);
                }
                if (newAcl != nullptr)
                    LocalFree(newAcl);
                if (oldDescriptor != nullptr)
                    LocalFree(oldDescriptor);
            }
            RegCloseKey(key);
        }
    }
    return RegDeleteKeyA(parent, subKeyName) == ERROR_SUCCESS;
}

bool RegKeyTools::DelRegKeyHKML(const char* subKeyPath)
{
    // A trailing backslash would double the separators of the object paths
    // below; an empty path would name HKEY_LOCAL_MACHINE itself.
    std::string path = subKeyPath != nullptr ? subKeyPath : "";
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    if (Trim(path).empty() || path[0] == '\\')
        return false;
    const std::string objectPath = "MACHINE\\" + path;
    if (objectPath.size() <= ObjectPathLimit)
        security_->TakeOwnership(objectPath.c_str());

    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DeleteSubKeys(key, objectPath.c_str());
    RegCloseKey(key);
    return DeleteKey(HKEY_LOCAL_MACHINE, "MACHINE", path.c_str());
}

int RegKeyTools::DelEnumRegKey(const HARDWARE_ID* device)
{
    std::vector<std::string> candidates;
    for (const char* base : EnumBasePaths) {
        for (const std::string& name : SubKeyNames(base))
            candidates.push_back(base + name);
    }

    const std::string recordText = UpperCase(device->HardwareId);
    std::vector<std::string> selected;
    for (const std::string& candidate : candidates) {
        const std::string upper = UpperCase(candidate);
        if (NameHasVendorAndProduct(upper.c_str(), device->VendorId, device->ProductId) &&
            SubsysPartsAgree(upper, recordText))
            selected.push_back(candidate);
    }

    for (const std::string& path : selected) {
        if (!DelRegKeyHKML(path.c_str()))
            OutputDebugStringA(Format("DelEnumRegKey()DelRegKeyHKML(%s)  failed", path.c_str()).c_str());
    }
    return 1;
}

bool RegKeyTools::DelServiceRegKey(const char* serviceName)
{
    if (!BoundApi.OpenSCManagerA || !BoundApi.OpenServiceA || !BoundApi.DeleteService || !BoundApi.CloseServiceHandle)
        return false;
    SC_HANDLE manager = BoundApi.OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr)
        return false;
    bool deleted = false;
    std::string text;
    SC_HANDLE service = BoundApi.OpenServiceA(manager, serviceName, DELETE);
    if (service == nullptr) {
        ReportLastError(text, "OpenService");
    } else {
        deleted = BoundApi.DeleteService(service) != FALSE;
        if (!deleted)
            ReportLastError(text, "DeleteService");
        BoundApi.CloseServiceHandle(service);
    }
    BoundApi.CloseServiceHandle(manager);
    return deleted;
}

int RegKeyTools::DelDriverRegKey(const HARDWARE_ID* device)
{
    for (const std::string& classGuid : SubKeyNames(ClassBasePath))
        removeRegClassGuidDataBase(classGuid.c_str(), device);
    return 1;
}

int RegKeyTools::removeRegClassGuidDataBase(const char* classGuid, const HARDWARE_ID* device)
{
    if (!IsPlainKeyName(classGuid))
        return 1;
    const std::string base = std::string(ClassBasePath) + classGuid;
    const std::string recordText = UpperCase(device->HardwareId);
    std::vector<std::string> selected;
    for (const std::string& instance : SubKeyNames(base)) {
        const std::string path = base + "\\" + instance;
        const std::string matching = StringValue(path, "MatchingDeviceId");
        if (NameHasVendorAndProduct(matching.c_str(), device->VendorId, device->ProductId) &&
            UpperCase(matching).find(recordText) != std::string::npos)
            selected.push_back(path);
    }
    for (const std::string& path : selected)
        DelRegKeyHKML(path.c_str());
    return 1;
}

int RegKeyTools::removeRegClassGuidDataBaseByDriverName(const char* classGuid, const char* driverName)
{
    if (!IsPlainKeyName(classGuid))
        return 1;
    const std::string base = std::string(ClassBasePath) + classGuid;
    const std::string wanted = UpperCase(driverName ? driverName : "");
    if (wanted.empty())  // would select every instance without the value
        return 1;
    std::vector<std::string> selected;
    for (const std::string& instance : SubKeyNames(base)) {
        const std::string path = base + "\\" + instance;
        if (UpperCase(StringValue(path, "NTMPDriver")) == wanted)
            selected.push_back(path);
    }
    for (const std::string& path : selected)
        DelRegKeyHKML(path.c_str());
    return 1;
}

int RegKeyTools::removeRegDeviceClass(const char* interfaceClassGuid, int vendorId, int productId)
{
    if (!IsPlainKeyName(interfaceClassGuid))
        return 1;
    const std::string base = std::string(DeviceClassesBasePath) + interfaceClassGuid;
    std::vector<std::string> selected;
    for (const std::string& name : SubKeyNames(base)) {
        if (NameHasVendorAndProduct(name.c_str(), vendorId, productId))
            selected.push_back(base + "\\" + name);
    }
    for (const std::string& path : selected)
        DelRegKeyHKML(path.c_str());
    return 1;
}
