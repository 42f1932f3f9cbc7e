#pragma once
// The users who may log in to the generator: a setting of the machine, with
// the shipped users as default. Only a salted PBKDF2-HMAC-SHA256 hash of each
// password is kept.
//
// The machine's list is a REG_MULTI_SZ value below HKEY_LOCAL_MACHINE, one
// user per string, in the order the login lists them:
//     name:iterations:salt:hash
// with the salt and the 32-byte hash in hexadecimal (any PBKDF2-HMAC-SHA256
// tool makes them, for example Python's hashlib.pbkdf2_hmac). When the value
// is set, it replaces the shipped users; malformed strings are skipped, and a
// value of another type or a key or value that cannot be read lists nobody.
// Only a missing key or value gives the shipped users.

#include <cstdint>
#include <vector>

#include <vcl/SysUtils.h>

inline constexpr char LoginUsersKey[] = "Software\\Tavikon\\qIniGen";
inline constexpr char LoginUsersValue[] = "LoginUsers";

struct LoginUser {
    AnsiString name;
    int iterations;
    std::vector<uint8_t> salt;
    std::vector<uint8_t> hash;
};

// One string of the list; false when it is malformed.
bool ParseLoginUser(const AnsiString& entry, LoginUser* user);

// The machine's users when the value is set, else the shipped ones.
std::vector<LoginUser> LoadLoginUsers();

std::vector<uint8_t> HashLoginPassword(const AnsiString& password, const std::vector<uint8_t>& salt, int iterations);

// Compares the password's hash with the user's in constant time.
bool IsLoginPassword(const LoginUser& user, const AnsiString& password);
