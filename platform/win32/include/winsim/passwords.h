// Account passwords. The machine keeps a salted PBKDF2-HMAC-SHA256 hash of each password, never the
// password: "pbkdf2-sha256$<iterations>$<salt, hex>$<hash, hex>". An empty text means the account
// has no password.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace winsim {

inline constexpr unsigned kPasswordIterations = 10000;

// The hash of a password with a new random salt.
std::string hash_password(std::string_view password);
// The hash of a password with this salt and iteration count.
std::string hash_password(std::string_view password, std::string_view salt, unsigned iterations);
// Whether the password has the stored hash; the hashes are compared in constant time. False for a
// malformed stored text.
bool password_matches(std::string_view stored, std::string_view password);

}  // namespace winsim
