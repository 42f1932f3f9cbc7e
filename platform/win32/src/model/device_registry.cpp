#include "device_registry.h"

#include <cstdio>

#include "winsim/files.h"

namespace winsim {

std::optional<std::string> reg_text(const Registry& registry, std::string_view path, std::string_view name) {
  return reg_text(registry.open(path).get(), name);
}

std::optional<std::string> reg_text(const RegKey* key, std::string_view name) {
  const RegValue* value = key ? key->find_value(name) : nullptr;
  if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) return std::nullopt;
  std::string text(value->data.begin(), value->data.end());
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

std::vector<std::string> subkey_names(const Registry& registry, std::string_view path) {
  std::vector<std::string> names;
  if (auto key = registry.open(path))
    for (const auto& [upper, subkey] : key->subkeys) names.push_back(subkey->name);
  return names;
}

std::string lower_ascii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return lower;
}

std::string new_driver_key(const Registry& registry, const std::string& class_guid) {
  const std::string class_key = std::string(kClassRoot) + "\\" + class_guid;
  for (unsigned n = 0;; ++n) {
    char name[8];
    std::snprintf(name, sizeof name, "%04u", n);
    if (!registry.open(class_key + "\\" + name)) return class_guid + "\\" + name;
  }
}

}  // namespace winsim
