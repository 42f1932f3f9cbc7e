// Version resources as files carry them: the VS_VERSIONINFO block of a module file (the resource
// section of the modules built here), and the nested blocks inside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace winsim::version {

// The VS_VERSIONINFO block of a module file's bytes, exactly as long as it says; nullopt when the
// file carries none or its block does not fit the file.
std::optional<std::string> find_version_block(const std::string& file);

// One block inside a version block: where its value lies and what kind it is.
struct Node {
  size_t value_offset = 0;  // from the start of the version block
  size_t value_bytes = 0;
  bool text = false;  // a zero-terminated UTF-16 value
};

// The block that `path` names ("\" the root, "\StringFileInfo\040904B0\ProductName", keys without
// case), within the first `size` bytes of `block`; nullopt when there is none or a length is wrong.
std::optional<Node> find_node(const uint8_t* block, size_t size, std::string_view path);

}  // namespace winsim::version
