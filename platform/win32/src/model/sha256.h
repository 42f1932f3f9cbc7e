// SHA-256, for the password hashes of the machine's accounts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace winsim {

class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;
  static constexpr size_t kBlockSize = 64;

  void update(const std::uint8_t* data, size_t size);
  void update(std::string_view text) { update(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()); }
  // The digest of everything added; the object is used up.
  Digest finish();

 private:
  void compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<std::uint8_t, kBlockSize> buffer_{};
  size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // bytes added
};

}  // namespace winsim
