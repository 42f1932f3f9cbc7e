#include "winsim/passwords.h"

#include <charconv>
#include <optional>
#include <random>
#include <vector>

#include "sha256.h"

namespace winsim {

namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr size_t kSaltSize = 16;
constexpr unsigned kMaxIterations = 10000000;  // a stored text beyond this is not ours

// HMAC-SHA256 with the key's inner and outer blocks absorbed once.
class Hmac {
 public:
  explicit Hmac(std::string_view key) {
    std::array<std::uint8_t, Sha256::kBlockSize> block{};
    if (key.size() > block.size()) {
      Sha256 long_key;
      long_key.update(key);
      const Sha256::Digest digest = long_key.finish();
      std::copy(digest.begin(), digest.end(), block.begin());
    } else {
      std::copy(key.begin(), key.end(), block.begin());
    }
    std::array<std::uint8_t, Sha256::kBlockSize> pad;
    for (size_t i = 0; i < block.size(); ++i) pad[i] = block[i] ^ 0x36;
    inner_.update(pad.data(), pad.size());
    for (size_t i = 0; i < block.size(); ++i) pad[i] = block[i] ^ 0x5c;
    outer_.update(pad.data(), pad.size());
  }

  Sha256::Digest operator()(const std::uint8_t* message, size_t size) const {
    Sha256 inner = inner_;
    inner.update(message, size);
    const Sha256::Digest inner_digest = inner.finish();
    Sha256 outer = outer_;
    outer.update(inner_digest.data(), inner_digest.size());
    return outer.finish();
  }

 private:
  Sha256 inner_;
  Sha256 outer_;
};

// PBKDF2 with HMAC-SHA256 for one block of output.
Sha256::Digest pbkdf2(std::string_view password, std::string_view salt, unsigned iterations) {
  const Hmac hmac(password);
  std::vector<std::uint8_t> first(salt.begin(), salt.end());
  for (std::uint8_t byte : {0, 0, 0, 1}) first.push_back(byte);  // block number 1
  Sha256::Digest u = hmac(first.data(), first.size());
  Sha256::Digest result = u;
  for (unsigned i = 1; i < iterations; ++i) {
    u = hmac(u.data(), u.size());
    for (size_t j = 0; j < result.size(); ++j) result[j] ^= u[j];
  }
  return result;
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

std::optional<std::string> unhex(std::string_view text) {
  if (text.size() % 2) return std::nullopt;
  std::string bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    if (error != std::errc() || end != text.data() + i + 2) return std::nullopt;
    bytes += char(value);
  }
  return bytes;
}

// The parts of a stored hash; nullopt when it is malformed.
struct StoredHash {
  unsigned iterations = 0;
  std::string salt;
  std::string hash;
};

std::optional<StoredHash> parse(std::string_view stored) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t end; (end = stored.find('$', start)) != std::string_view::npos; start = end + 1)
    parts.push_back(stored.substr(start, end - start));
  parts.push_back(stored.substr(start));
  if (parts.size() != 4 || parts[0] != kScheme) return std::nullopt;
  StoredHash result;
  auto [end, error] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), result.iterations);
  std::optional<std::string> salt = unhex(parts[2]);
  std::optional<std::string> hash = unhex(parts[3]);
  if (error != std::errc() || end != parts[1].data() + parts[1].size() || result.iterations == 0 ||
      result.iterations > kMaxIterations || !salt || !hash ||
      hash->size() != Sha256::Digest().size())
    return std::nullopt;
  result.salt = std::move(*salt);
  result.hash = std::move(*hash);
  return result;
}

}  // namespace

std::string hash_password(std::string_view password) {
  std::random_device random;
  std::string salt;
  for (size_t i = 0; i < kSaltSize; ++i) salt += char(random() & 0xFF);
  return hash_password(password, salt, kPasswordIterations);
}

std::string hash_password(std::string_view password, std::string_view salt, unsigned iterations) {
  const Sha256::Digest digest = pbkdf2(password, salt, iterations);
  return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + hex(salt) + "$" +
         hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

bool password_matches(std::string_view stored, std::string_view password) {
  const std::optional<StoredHash> expected = parse(stored);
  if (!expected) return false;
  const Sha256::Digest digest = pbkdf2(password, expected->salt, expected->iterations);
  std::uint8_t difference = 0;
  for (size_t i = 0; i < digest.size(); ++i) difference |= digest[i] ^ std::uint8_t(expected->hash[i]);
  return difference == 0;
}

}  // namespace winsim
