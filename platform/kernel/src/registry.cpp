// The keys the kernel opens (the machine's registry, or the service keys of the loaded drivers) and the
// Zw registry calls on them.
#include "internal.h"

namespace ksim {

RegistryValue RegistryValue::Dword(uint32_t value) {
    RegistryValue v;
    v.type = REG_DWORD;
    v.data.resize(4);
    std::memcpy(v.data.data(), &value, 4);
    return v;
}

RegistryValue RegistryValue::String(const std::u16string& value) {
    RegistryValue v;
    v.type = REG_SZ;
    v.data.resize((value.size() + 1) * sizeof(char16_t));
    std::memcpy(v.data.data(), value.c_str(), v.data.size());
    return v;
}

RegistryValue RegistryValue::Binary(std::vector<uint8_t> bytes) {
    RegistryValue v;
    v.type = REG_BINARY;
    v.data = std::move(bytes);
    return v;
}

std::u16string Registry::ServiceKeyPath(const std::string& serviceName) {
    return u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + ToU16(serviceName);
}

void Registry::UseMachineRegistry(std::shared_ptr<const MachineRegistry> machine) {
    std::lock_guard lock(mutex_);
    machine_ = std::move(machine);
}

void Registry::SetServiceKey(const std::string& serviceName, const ServiceValues& values) {
    std::lock_guard lock(mutex_);
    if (machine_) {
        if (!values.empty()) throw std::invalid_argument("the service key of " + serviceName + " is the machine's");
        return;
    }
    auto& key = keys_[Lower(ServiceKeyPath(serviceName))];
    key.clear();
    for (auto& [name, value] : values) key[Lower(ToU16(name))] = value;
}

NTSTATUS Registry::Open(const std::u16string& path, HANDLE* handle) {
    std::lock_guard lock(mutex_);
    std::u16string name = Lower(path);
    if (machine_) {
        static const std::u16string kMachineRoot = u"\\registry\\machine\\";
        if (name.compare(0, kMachineRoot.size(), kMachineRoot) != 0) return STATUS_OBJECT_NAME_NOT_FOUND;
        name = path.substr(kMachineRoot.size());
        if (!machine_->KeyExists(name)) return STATUS_OBJECT_NAME_NOT_FOUND;
    } else if (keys_.count(name) == 0) {
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    const uintptr_t value = nextHandle_;
    nextHandle_ += 4;
    handles_[value] = name;
    *handle = reinterpret_cast<HANDLE>(value);
    return STATUS_SUCCESS;
}

NTSTATUS Registry::QueryValue(HANDLE handle, const std::u16string& name, RegistryValue* value) {
    std::lock_guard lock(mutex_);
    auto h = handles_.find(reinterpret_cast<uintptr_t>(handle));
    if (h == handles_.end()) return STATUS_INVALID_HANDLE;
    if (machine_) {
        std::optional<RegistryValue> found = machine_->Value(h->second, name);
        if (!found) return STATUS_OBJECT_NAME_NOT_FOUND;
        *value = std::move(*found);
        return STATUS_SUCCESS;
    }
    auto& key = keys_[h->second];
    auto v = key.find(Lower(name));
    if (v == key.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
    *value = v->second;
    return STATUS_SUCCESS;
}

NTSTATUS Registry::Close(HANDLE handle) {
    std::lock_guard lock(mutex_);
    return handles_.erase(reinterpret_cast<uintptr_t>(handle)) ? STATUS_SUCCESS : STATUS_INVALID_HANDLE;
}

size_t Registry::OpenHandles() const {
    std::lock_guard lock(mutex_);
    return handles_.size();
}

}  // namespace ksim

extern "C" {

NTSTATUS ZwOpenKey(PHANDLE KeyHandle, ACCESS_MASK, POBJECT_ATTRIBUTES ObjectAttributes) {
    ksim::RequireIrqlAtMost(PASSIVE_LEVEL, "ZwOpenKey");
    if (KeyHandle == nullptr || ObjectAttributes == nullptr || ObjectAttributes->ObjectName == nullptr)
        return STATUS_INVALID_PARAMETER;
    if (ObjectAttributes->RootDirectory != nullptr) return STATUS_OBJECT_NAME_NOT_FOUND;
    return ksim::Kernel::Current().RegistryImpl().Open(ksim::FromUnicodeString(ObjectAttributes->ObjectName),
                                                       KeyHandle);
}

NTSTATUS ZwQueryValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName,
                         KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass, PVOID KeyValueInformation,
                         ULONG Length, PULONG ResultLength) {
    ksim::RequireIrqlAtMost(PASSIVE_LEVEL, "ZwQueryValueKey");
    if (KeyValueInformationClass != KeyValuePartialInformation || ResultLength == nullptr)
        return STATUS_INVALID_PARAMETER;
    ksim::RegistryValue found;
    NTSTATUS status =
        ksim::Kernel::Current().RegistryImpl().QueryValue(KeyHandle, ksim::FromUnicodeString(ValueName), &found);
    const ksim::RegistryValue* value = &found;
    if (!NT_SUCCESS(status)) return status;

    constexpr ULONG header = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
    const ULONG needed = header + ULONG(value->data.size());
    *ResultLength = needed;
    if (Length < header) return STATUS_BUFFER_TOO_SMALL;
    auto info = static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(KeyValueInformation);
    info->TitleIndex = 0;
    info->Type = value->type;
    info->DataLength = ULONG(value->data.size());
    if (Length < needed) return STATUS_BUFFER_OVERFLOW;
    std::memcpy(info->Data, value->data.data(), value->data.size());
    return STATUS_SUCCESS;
}

NTSTATUS ZwClose(HANDLE Handle) {
    ksim::RequireIrqlAtMost(PASSIVE_LEVEL, "ZwClose");
    return ksim::Kernel::Current().RegistryImpl().Close(Handle);
}
}
