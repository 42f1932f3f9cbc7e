// GUIDs as the registry and INF files write them: "{4D36E96C-E325-11CE-BFC1-08002BE10318}".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <guiddef.h>

namespace winsim {

// Upper-case hexadecimal digits in braces.
std::string guid_text(const GUID& guid);
// Either case; nullopt for a text of another form.
std::optional<GUID> parse_guid(std::string_view text);

}  // namespace winsim
