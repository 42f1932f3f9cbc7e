#include "RegistryRead.h"

namespace {

constexpr DWORD KeyNameSize = 512;
constexpr DWORD ValueTextSize = 1024;

// The value's type and data, read into a buffer of ValueTextSize bytes plus a zero.
bool QueryValue(const std::string& path, const char* valueName, DWORD& type, std::vector<BYTE>& data)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    data.assign(ValueTextSize + 1, 0);
    DWORD size = ValueTextSize;
    const bool read = RegQueryValueExA(key, valueName, nullptr, &type, data.data(), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    data.resize(read ? size : 0);
    return read;
}

}  // namespace

std::vector<std::string> SubKeyNames(const std::string& path)
{
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    for (DWORD index = 0;; ++index) {
        char name[KeyNameSize];
        DWORD size = sizeof(name);
        const LSTATUS status = RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status == ERROR_SUCCESS)
            names.emplace_back(name, size);
    }
    RegCloseKey(key);
    return names;
}

std::string StringValue(const std::string& path, const char* valueName)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!QueryValue(path, valueName, type, data) || (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    data.push_back(0);
    return reinterpret_cast<const char*>(data.data());
}

std::optional<DWORD> DwordValue(const std::string& path, const char* valueName)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!QueryValue(path, valueName, type, data) || type != REG_DWORD || data.size() != sizeof(DWORD))
        return std::nullopt;
    return *reinterpret_cast<const DWORD*>(data.data());
}

bool KeyExists(const std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}
