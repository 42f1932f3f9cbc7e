// Where Windows keeps devices, drivers and services in the registry, and small helpers over it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winsim/registry.h"

namespace winsim {

inline constexpr std::string_view kEnumRoot = "HKLM\\SYSTEM\\CurrentControlSet\\Enum";
inline constexpr std::string_view kClassRoot = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class";
inline constexpr std::string_view kDeviceClassesRoot = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses";
inline constexpr std::string_view kServicesRoot = "HKLM\\SYSTEM\\CurrentControlSet\\Services";

// The text of a REG_SZ or REG_EXPAND_SZ value; nullopt when missing or of another type.
std::optional<std::string> reg_text(const Registry& registry, std::string_view path, std::string_view name);
std::optional<std::string> reg_text(const RegKey* key, std::string_view name);
// The names of a key's subkeys (empty when the key does not exist).
std::vector<std::string> subkey_names(const Registry& registry, std::string_view path);
std::string lower_ascii(std::string_view text);
// The first free driver key of a device class: "{guid}\0003".
std::string new_driver_key(const Registry& registry, const std::string& class_guid);

// The compiled twin (PNF) of an INF in the driver store keeps where the INF came from.
std::string pnf_contents(const std::string& source_path);
std::optional<std::string> pnf_source(std::string_view contents);

}  // namespace winsim
