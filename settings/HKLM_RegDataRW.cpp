#include "HKLM_RegDataRW.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include <vcl/Registry.h>

HKLM_RegDataRW::HKLM_RegDataRW(const char* keyPath, int readOnly)
{
    if (keyPath == nullptr) {
        return;
    }
    registry_ = std::make_unique<TRegistry>();
    registry_->SetRootKey(HKEY_CURRENT_USER);
    opened_ = readOnly == 1 ? registry_->OpenKeyReadOnly(keyPath) : registry_->OpenKey(keyPath, true);
}

HKLM_RegDataRW::~HKLM_RegDataRW() = default;

bool HKLM_RegDataRW::HasValue(const char* valueName) const
{
    return valueName != nullptr && opened_ && registry_->ValueExists(valueName);
}

bool HKLM_RegDataRW::ReadInt(const char* valueName, int* value)
{
    if (!HasValue(valueName)) {
        return false;
    }
    *value = registry_->ReadInteger(valueName);
    return true;
}

bool HKLM_RegDataRW::WriteInt(const char* valueName, int value)
{
    if (valueName == nullptr || !opened_) {
        return false;
    }
    registry_->WriteInteger(valueName, value);
    return true;
}

bool HKLM_RegDataRW::ReadString(const char* valueName, char* buffer, int size)
{
    if (!HasValue(valueName) || buffer == nullptr || size <= 0) {
        return false;
    }
    const AnsiString text = registry_->ReadString(valueName);
    std::memset(buffer, 0, static_cast<size_t>(size));
    std::memcpy(buffer, text.data(), std::min(text.size(), static_cast<size_t>(size - 1)));
    return true;
}

bool HKLM_RegDataRW::WriteString(const char* valueName, const char* text)
{
    if (valueName == nullptr || !opened_) {
        return false;
    }
    registry_->WriteString(valueName, text != nullptr ? text : "");
    return true;
}

bool HKLM_RegDataRW::ReadBinary(const char* valueName, void* buffer, int size)
{
    if (valueName == nullptr || !opened_) {
        return false;
    }
    return registry_->ReadBinaryData(valueName, buffer, size) > 0;
}

bool HKLM_RegDataRW::WriteBinary(const char* valueName, const void* buffer, int size)
{
    if (valueName == nullptr || !opened_) {
        return false;
    }
    registry_->WriteBinaryData(valueName, buffer, size);
    return true;
}

bool HKLM_RegDataRW::IsOpen() const
{
    return opened_;
}

bool HKLM_RegDataRW::DeleteValue(const char* valueName)
{
    if (!HasValue(valueName)) {
        return false;
    }
    return registry_->DeleteValue(valueName);
}
