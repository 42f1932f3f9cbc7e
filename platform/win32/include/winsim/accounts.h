// Users of the machine, the privileges Windows knows and the process token built from them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include "os.h"

namespace winsim {

// The machine's name, the domain of its local users.
inline constexpr const char* kComputerName = "WINSIM-PC";

struct Account {
  std::string name;
  std::string sid;  // "S-1-5-21-...-1000"
  bool administrator = true;
  std::string password_hash{};  // see passwords.h; empty: the account has no password
};

struct TokenGroup {
  std::string sid;
  DWORD attributes = 0;
};

struct TokenPrivilege {
  LUID luid{};
  DWORD attributes = 0;
};

// What a process token holds. Privilege changes through AdjustTokenPrivileges land here.
struct TokenState {
  std::string user_sid;
  std::vector<TokenGroup> groups;
  std::vector<TokenPrivilege> privileges;
  bool filtered = false;  // a UAC-filtered administrator token

  TokenPrivilege* find(LUID luid);
  bool enabled(std::string_view privilege_name) const;
};

// The privilege names with their local ids.
std::optional<LUID> privilege_value(std::string_view name);
std::optional<std::string> privilege_name(LUID luid);

// How the person at the machine answers User Account Control's prompt when a program asks to run
// elevated.
struct ElevationPrompt {
  bool approve = true;          // an administrator's consent prompt: Continue; false: Cancel
  std::string administrator{};  // a standard user's credential prompt: the administrator whose name
                                // and password are typed in; empty: Cancel
};

class Accounts {
 public:
  std::vector<Account> users;
  size_t process_user = 0;  // index into users: the user our processes run as
  bool elevated = false;    // the process runs elevated (Vista and later with UAC on)
  ElevationPrompt elevation_prompt;

  const Account& process_account() const { return users.at(process_user); }
  const Account* find(std::string_view name) const;
  // Adds a user with the next free relative id; returns it.
  const Account& add(std::string name, bool administrator);
  // Sets a user's password (kept as a salted hash; empty: none); false for an unknown user.
  bool set_password(std::string_view name, std::string_view password);

  // The account an elevated start runs as after the prompt; null when it is declined.
  const Account* answer_elevation_prompt() const;

  // The token a new process of the process user gets on this edition.
  TokenState make_token(const OsDescription& os, bool uac_enabled) const;
};

// "S-1-5-32-544" -> binary SID bytes; empty for malformed text.
std::vector<BYTE> sid_bytes(std::string_view text);

}  // namespace winsim
