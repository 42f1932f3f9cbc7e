// Starting a program as another user, who logs on with a password.
#include "winsim/passwords.h"

#include "../model/code_pages.h"
#include "../process_objects.h"

using namespace winsim;

namespace {

// A caller's UTF-16 text in Windows-1252, the code page of the machine's names and passwords;
// nullopt when a character has no form there.
std::optional<std::string> ansi(LPCWSTR text) {
  if (!text) return std::string();
  std::u16string_view wide(text);
  NarrowText narrow = encode_code_page(kWestern, wide, '?');
  if (narrow.used_default) return std::nullopt;
  return std::move(narrow.text);
}

bool local_domain(const std::string& domain) {
  return domain.empty() || domain == "." || equal_ignoring_case(domain, kComputerName);
}

// The account the user name and password log on to; null with the error set when the logon is refused.
const Account* log_on(Machine& machine, LPCWSTR user_name, LPCWSTR domain_name, LPCWSTR password_text) {
  const std::optional<std::string> name = ansi(user_name);
  const std::optional<std::string> domain = ansi(domain_name);
  const std::optional<std::string> password = ansi(password_text);
  const Account* account = name && domain && local_domain(*domain) ? machine.accounts().find(*name) : nullptr;
  if (!account || !password) return api::fail(ERROR_LOGON_FAILURE, nullptr);
  // Accounts without a password may not log on this way: the default policy limits blank passwords
  // to the console.
  if (account->password_hash.empty())
    return api::fail(password->empty() ? ERROR_ACCOUNT_RESTRICTION : ERROR_LOGON_FAILURE, nullptr);
  if (!password_matches(account->password_hash, *password)) return api::fail(ERROR_LOGON_FAILURE, nullptr);
  return account;
}

}  // namespace

extern "C" BOOL WINAPI CreateProcessWithLogonW(LPCWSTR lpUsername, LPCWSTR lpDomain, LPCWSTR lpPassword,
                                               DWORD dwLogonFlags, LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                                               DWORD, LPVOID, LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                                               LPPROCESS_INFORMATION lpProcessInformation) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  if (!machine.os().is_nt() || machine.os().major < 5) return api::fail(ERROR_CALL_NOT_IMPLEMENTED, FALSE);
  if (!lpUsername || !lpStartupInfo || !lpProcessInformation || (!lpApplicationName && !lpCommandLine) ||
      (dwLogonFlags != 0 && dwLogonFlags != LOGON_WITH_PROFILE && dwLogonFlags != LOGON_NETCREDENTIALS_ONLY))
    return api::fail(ERROR_INVALID_PARAMETER, FALSE);

  api::ProgramStart start;
  if (dwLogonFlags == LOGON_NETCREDENTIALS_ONLY) {
    // The credentials are kept for the network; locally the program runs as the caller.
    start.elevated = machine.accounts().elevated || !machine.uac_enabled();
  } else {
    start.account = log_on(machine, lpUsername, lpDomain, lpPassword);
    if (!start.account) return FALSE;
    // A new logon of an administrator gets the full token unless User Account Control filters it.
    start.elevated = start.account->administrator && !machine.uac_enabled();
  }

  const std::optional<std::string> application = ansi(lpApplicationName);
  if (!application) return api::fail(ERROR_FILE_NOT_FOUND, FALSE);  // no file of the machine has that name
  start.application = *application;
  start.command_line = lpCommandLine ? encode_code_page(kWestern, lpCommandLine, '?').text : "\"" + *application + "\"";
  if (lpCurrentDirectory) {
    const std::optional<std::string> folder = ansi(lpCurrentDirectory);
    const api::Path directory = api::resolve_path(machine, folder ? folder->c_str() : nullptr);
    if (directory.full.empty() || !machine.files().exists(directory.full)) return api::fail(ERROR_DIRECTORY, FALSE);
    start.current_directory = directory.full;
  }
  const api::StartedProgram started = api::start_program(machine, start);
  if (started.error != ERROR_SUCCESS) return api::fail(started.error, FALSE);
  api::fill_process_information(machine, started, lpProcessInformation);
  return TRUE;
}
