#include "version_block.h"

#include <algorithm>
#include <cctype>

namespace winsim::version {
namespace {

constexpr std::string_view kResourceSection = ".rsrc";

uint64_t read_le(const std::string& bytes, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= uint64_t(uint8_t(bytes[at + i])) << (8 * i);
  return value;
}

uint16_t word(const uint8_t* block, size_t at) { return uint16_t(block[at] | block[at + 1] << 8); }

size_t align4(size_t at) { return (at + 3) & ~size_t(3); }

// The bytes of the named section of a 64-bit little-endian ELF file; nullopt when there is none.
std::optional<std::string> elf_section(const std::string& file, std::string_view name) {
  if (file.size() < 64 || file.compare(0, 4, "\x7F" "ELF") != 0 || file[4] != 2 || file[5] != 1) return std::nullopt;
  const uint64_t table = read_le(file, 0x28, 8);
  const uint64_t entry = read_le(file, 0x3A, 2);
  const uint64_t count = read_le(file, 0x3C, 2);
  const uint64_t names = read_le(file, 0x3E, 2);
  if (entry < 64 || names >= count || table > file.size() || count > (file.size() - table) / entry) return std::nullopt;
  auto header = [&](uint64_t index) { return table + index * entry; };
  const uint64_t names_offset = read_le(file, header(names) + 0x18, 8);
  const uint64_t names_size = read_le(file, header(names) + 0x20, 8);
  if (names_offset > file.size() || names_size > file.size() - names_offset) return std::nullopt;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t name_at = read_le(file, header(i), 4);
    if (name_at + name.size() >= names_size) continue;
    if (file.compare(names_offset + name_at, name.size(), name) != 0 || file[names_offset + name_at + name.size()] != 0)
      continue;
    const uint64_t offset = read_le(file, header(i) + 0x18, 8);
    const uint64_t size = read_le(file, header(i) + 0x20, 8);
    if (offset > file.size() || size > file.size() - offset) return std::nullopt;
    return file.substr(offset, size);
  }
  return std::nullopt;
}

struct Header {
  size_t length;
  size_t value_length;
  bool text;
  std::string key;   // ASCII upper case
  size_t value_at;   // after the key and its padding
};

// The block header at `at`, checked against `end`.
std::optional<Header> header_at(const uint8_t* block, size_t at, size_t end) {
  if (at + 6 > end) return std::nullopt;
  Header h{word(block, at), word(block, at + 2), word(block, at + 4) == 1, {}, 0};
  if (h.length < 6 || at + h.length > end) return std::nullopt;
  size_t p = at + 6;
  for (;; p += 2) {
    if (p + 2 > at + h.length) return std::nullopt;
    const uint16_t c = word(block, p);
    if (c == 0) break;
    h.key += c < 128 ? char(std::toupper(c)) : '?';
  }
  h.value_at = align4(p + 2);
  const size_t value_bytes = h.text ? h.value_length * 2 : h.value_length;
  if (h.value_at + value_bytes > at + h.length) return std::nullopt;
  return h;
}

}  // namespace

std::optional<std::string> find_version_block(const std::string& file) {
  std::optional<std::string> section = elf_section(file, kResourceSection);
  if (!section || section->size() < 6) return std::nullopt;
  const size_t length = word(reinterpret_cast<const uint8_t*>(section->data()), 0);
  if (length < 6 || length > section->size()) return std::nullopt;
  return section->substr(0, length);
}

std::optional<Node> find_node(const uint8_t* block, size_t size, std::string_view path) {
  std::optional<Header> node = header_at(block, 0, size);
  if (!node) return std::nullopt;
  size_t node_at = 0;
  size_t start = 0;
  while (start < path.size()) {
    if (path[start] == '\\') {
      ++start;
      continue;
    }
    const size_t stop = std::min(path.find('\\', start), path.size());
    std::string key;
    for (char c : path.substr(start, stop - start)) key += char(std::toupper(static_cast<unsigned char>(c)));
    start = stop;
    // The children follow the value, each 32-bit aligned.
    const size_t end = node_at + node->length;
    size_t child = align4(node->value_at + (node->text ? node->value_length * 2 : node->value_length));
    std::optional<Header> found;
    while (child < end) {
      std::optional<Header> h = header_at(block, child, end);
      if (!h) return std::nullopt;
      if (h->key == key) {
        found = h;
        break;
      }
      child = align4(child + h->length);
    }
    if (!found) return std::nullopt;
    node = found;
    node_at = child;
  }
  return Node{node->value_at, node->text ? node->value_length * 2 : node->value_length, node->text};
}

}  // namespace winsim::version
