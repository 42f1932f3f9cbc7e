#include "vcl/Registry.h"

#include <vector>

namespace {

bool IsRelative(const AnsiString& key)
{
    return key.empty() || key[0] != '\\';
}

TRegDataType DataTypeToRegData(DWORD type)
{
    switch (type) {
    case REG_SZ:
        return rdString;
    case REG_EXPAND_SZ:
        return rdExpandString;
    case REG_DWORD:
        return rdInteger;
    case REG_BINARY:
        return rdBinary;
    default:
        return rdUnknown;
    }
}

[[noreturn]] void ReadError(const AnsiString& name)
{
    throw ERegistryException("Invalid data type for '" + name + "'");
}

[[noreturn]] void GetDataError(const AnsiString& name)
{
    throw ERegistryException("Failed to get data for '" + name + "'");
}

// Deletes a key below `parent` after all of its subkeys; the registry refuses to delete a key
// that still has subkeys.
bool DeleteTree(HKEY parent, const AnsiString& name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(parent, name.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        std::vector<AnsiString> children;
        char child[256];
        for (DWORD i = 0;; ++i) {
            DWORD length = sizeof child;
            if (RegEnumKeyExA(key, i, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            children.emplace_back(child, length);
        }
        for (const AnsiString& childName : children)
            DeleteTree(key, childName);
        RegCloseKey(key);
    }
    return RegDeleteKeyA(parent, name.c_str()) == ERROR_SUCCESS;
}

}  // namespace

TRegistry::TRegistry() = default;

TRegistry::TRegistry(REGSAM access) : access_(access) {}

TRegistry::~TRegistry()
{
    CloseKey();
}

HKEY TRegistry::RootKey() const
{
    return rootKey_;
}

void TRegistry::SetRootKey(HKEY rootKey)
{
    if (rootKey == rootKey_)
        return;
    rootKey_ = rootKey;
    CloseKey();
}

REGSAM TRegistry::Access() const
{
    return access_;
}

void TRegistry::SetAccess(REGSAM access)
{
    access_ = access;
}

HKEY TRegistry::CurrentKey() const
{
    return currentKey_;
}

const AnsiString& TRegistry::CurrentPath() const
{
    return currentPath_;
}

HKEY TRegistry::BaseKey(bool relative) const
{
    return currentKey_ == nullptr || !relative ? rootKey_ : currentKey_;
}

void TRegistry::ChangeKey(HKEY key, const AnsiString& path)
{
    CloseKey();
    currentKey_ = key;
    currentPath_ = path;
}

bool TRegistry::OpenKey(const AnsiString& key, bool canCreate)
{
    bool relative = IsRelative(key);
    AnsiString path = relative ? key : key.substr(1);
    HKEY opened = nullptr;
    LONG result;
    if (!canCreate || path.empty())
        result = RegOpenKeyExA(BaseKey(relative), path.c_str(), 0, access_, &opened);
    else
        result = RegCreateKeyExA(BaseKey(relative), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access_,
                                 nullptr, &opened, nullptr);
    if (result != ERROR_SUCCESS)
        return false;
    if (currentKey_ != nullptr && relative)
        path = currentPath_ + "\\" + path;
    ChangeKey(opened, path);
    return true;
}

bool TRegistry::OpenKeyReadOnly(const AnsiString& key)
{
    bool relative = IsRelative(key);
    AnsiString path = relative ? key : key.substr(1);
    HKEY opened = nullptr;
    if (RegOpenKeyExA(BaseKey(relative), path.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    access_ = KEY_READ;
    if (currentKey_ != nullptr && relative)
        path = currentPath_ + "\\" + path;
    ChangeKey(opened, path);
    return true;
}

void TRegistry::CloseKey()
{
    if (currentKey_ == nullptr)
        return;
    RegCloseKey(currentKey_);
    currentKey_ = nullptr;
    currentPath_.clear();
}

bool TRegistry::DeleteKey(const AnsiString& key)
{
    bool relative = IsRelative(key);
    return DeleteTree(BaseKey(relative), relative ? key : key.substr(1));
}

bool TRegistry::DeleteValue(const AnsiString& name)
{
    return RegDeleteValueA(currentKey_, name.c_str()) == ERROR_SUCCESS;
}

bool TRegistry::KeyExists(const AnsiString& key)
{
    bool relative = IsRelative(key);
    HKEY opened = nullptr;
    if (RegOpenKeyExA(BaseKey(relative), (relative ? key : key.substr(1)).c_str(), 0, KEY_READ, &opened) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(opened);
    return true;
}

bool TRegistry::ValueExists(const AnsiString& name)
{
    TRegDataInfo info;
    return GetDataInfo(name, info);
}

bool TRegistry::GetKeyInfo(TRegKeyInfo& info)
{
    info = TRegKeyInfo{};
    DWORD subKeys = 0, maxSubKeyLen = 0, values = 0, maxValueLen = 0, maxDataLen = 0;
    if (RegQueryInfoKeyA(currentKey_, nullptr, nullptr, nullptr, &subKeys, &maxSubKeyLen, nullptr, &values,
                         &maxValueLen, &maxDataLen, nullptr, &info.FileTime) != ERROR_SUCCESS)
        return false;
    info.NumSubKeys = static_cast<int>(subKeys);
    info.MaxSubKeyLen = static_cast<int>(maxSubKeyLen);
    info.NumValues = static_cast<int>(values);
    info.MaxValueLen = static_cast<int>(maxValueLen);
    info.MaxDataLen = static_cast<int>(maxDataLen);
    return true;
}

bool TRegistry::GetDataInfo(const AnsiString& name, TRegDataInfo& info)
{
    info = TRegDataInfo{rdUnknown, 0};
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExA(currentKey_, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    info.RegData = DataTypeToRegData(type);
    info.DataSize = static_cast<int>(size);
    return true;
}

TRegDataType TRegistry::GetDataType(const AnsiString& name)
{
    TRegDataInfo info;
    return GetDataInfo(name, info) ? info.RegData : rdUnknown;
}

int TRegistry::GetDataSize(const AnsiString& name)
{
    TRegDataInfo info;
    return GetDataInfo(name, info) ? info.DataSize : -1;
}

void TRegistry::GetKeyNames(TStringList* names)
{
    names->Clear();
    TRegKeyInfo info;
    if (!GetKeyInfo(info))
        return;
    std::vector<char> name(static_cast<std::size_t>(info.MaxSubKeyLen) + 1);
    for (int i = 0; i < info.NumSubKeys; ++i) {
        DWORD length = static_cast<DWORD>(name.size());
        if (RegEnumKeyExA(currentKey_, static_cast<DWORD>(i), name.data(), &length, nullptr, nullptr, nullptr,
                          nullptr) == ERROR_SUCCESS)
            names->Add(AnsiString(name.data(), length));
    }
}

void TRegistry::GetValueNames(TStringList* names)
{
    names->Clear();
    TRegKeyInfo info;
    if (!GetKeyInfo(info))
        return;
    std::vector<char> name(static_cast<std::size_t>(info.MaxValueLen) + 1);
    for (int i = 0; i < info.NumValues; ++i) {
        DWORD length = static_cast<DWORD>(name.size());
        if (RegEnumValueA(currentKey_, static_cast<DWORD>(i), name.data(), &length, nullptr, nullptr, nullptr,
                          nullptr) == ERROR_SUCCESS)
            names->Add(AnsiString(name.data(), length));
    }
}

AnsiString TRegistry::ReadString(const AnsiString& name)
{
    TRegDataInfo info;
    if (!GetDataInfo(name, info) || info.DataSize == 0)
        return "";
    if (info.RegData != rdString && info.RegData != rdExpandString)
        ReadError(name);
    std::vector<char> data(static_cast<std::size_t>(info.DataSize));
    DWORD size = static_cast<DWORD>(data.size());
    if (RegQueryValueExA(currentKey_, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                         &size) != ERROR_SUCCESS)
        GetDataError(name);
    // The text ends at its first zero (a stored string may or may not carry its terminator).
    std::size_t length = 0;
    while (length < size && data[length] != '\0')
        ++length;
    return AnsiString(data.data(), length);
}

int TRegistry::ReadInteger(const AnsiString& name)
{
    TRegDataInfo info;
    if (!GetDataInfo(name, info))
        GetDataError(name);
    if (info.RegData != rdInteger)
        ReadError(name);
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExA(currentKey_, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
        ERROR_SUCCESS)
        GetDataError(name);
    return static_cast<int>(value);
}

int TRegistry::ReadBinaryData(const AnsiString& name, void* buffer, int bufferSize)
{
    TRegDataInfo info;
    if (!GetDataInfo(name, info))
        return 0;
    if ((info.RegData != rdBinary && info.RegData != rdUnknown) || info.DataSize > bufferSize)
        ReadError(name);
    DWORD size = static_cast<DWORD>(info.DataSize);
    if (RegQueryValueExA(currentKey_, name.c_str(), nullptr, nullptr, static_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS)
        GetDataError(name);
    return static_cast<int>(size);
}

void TRegistry::PutData(const AnsiString& name, const void* data, DWORD size, DWORD type)
{
    if (RegSetValueExA(currentKey_, name.c_str(), 0, type, static_cast<const BYTE*>(data), size) != ERROR_SUCCESS)
        throw ERegistryException("Failed to set data for '" + name + "'");
}

void TRegistry::WriteString(const AnsiString& name, const AnsiString& value)
{
    PutData(name, value.c_str(), static_cast<DWORD>(value.size() + 1), REG_SZ);
}

void TRegistry::WriteInteger(const AnsiString& name, int value)
{
    DWORD data = static_cast<DWORD>(value);
    PutData(name, &data, sizeof data, REG_DWORD);
}

void TRegistry::WriteBinaryData(const AnsiString& name, const void* buffer, int bufferSize)
{
    PutData(name, buffer, static_cast<DWORD>(bufferSize), REG_BINARY);
}
