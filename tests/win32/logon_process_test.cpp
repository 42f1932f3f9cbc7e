// Programs started as another user with CreateProcessWithLogonW, and the password hashes of the
// machine's accounts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <windows.h>

#include "test_support.h"
#include "winsim/builder.h"
#include "winsim/passwords.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSetup = "C:\\Setup\\setup.exe";

winsim::MachineBuilder logon_machine(std::string_view preset = "xp32") {
  return winsim::MachineBuilder(preset)
      .user("Sam", false)
      .other_user("Admin", true)
      .other_user("Std", false)
      .other_user("Blank", true)
      .password("Admin", "s3cret!")
      .password("Std", "pw")
      .program_file(kSetup, {.exit_code = 7, .duration_ms = 2000});
}

struct LogonResult {
  BOOL ok = FALSE;
  DWORD error = ERROR_SUCCESS;
  PROCESS_INFORMATION process{};
};

LogonResult run_as(const char16_t* user, const char16_t* domain, const char16_t* password, DWORD flags = 0,
                   const char16_t* command_line = u"\"C:\\Setup\\setup.exe\" /admin") {
  std::u16string line = command_line;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  LogonResult result;
  SetLastError(0);
  result.ok = CreateProcessWithLogonW(user, domain, password, flags, nullptr, line.data(), 0, nullptr, nullptr, &startup,
                                      &result.process);
  result.error = GetLastError();
  return result;
}

struct LogonCase {
  const char* label;
  const char16_t* user;
  const char16_t* domain;
  const char16_t* password;
  DWORD flags;
  DWORD error;            // ERROR_SUCCESS: the program starts
  const char* runs_as;    // the account of the started program
  bool full_token;
};
WIN32_CASE_PRINTER(LogonCase)

class Logons : public ::testing::TestWithParam<LogonCase> {};

TEST_P(Logons, StartTheProgramAsTheUserOrRefuse) {
  const LogonCase& c = GetParam();
  auto machine = logon_machine().make_current();
  const LogonResult result = run_as(c.user, c.domain, c.password, c.flags);
  EXPECT_EQ(result.ok != FALSE, c.error == ERROR_SUCCESS);
  if (c.error != ERROR_SUCCESS) {
    EXPECT_EQ(result.error, c.error);
    EXPECT_TRUE(machine->programs().runs().empty());
    return;
  }
  ASSERT_EQ(machine->programs().runs().size(), 1u);
  const winsim::ProgramRunRecord& run = machine->programs().runs()[0];
  EXPECT_EQ(run.user, c.runs_as);
  EXPECT_EQ(run.elevated, c.full_token);
  EXPECT_EQ(run.command_line, "\"C:\\Setup\\setup.exe\" /admin");
  EXPECT_EQ(machine->processes().find(result.process.dwProcessId)->user_sid, machine->accounts().find(c.runs_as)->sid);

  EXPECT_EQ(WaitForSingleObject(result.process.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD exit_code = 0;
  EXPECT_TRUE(GetExitCodeProcess(result.process.hProcess, &exit_code));
  EXPECT_EQ(exit_code, 7u);
  CloseHandle(result.process.hThread);
  CloseHandle(result.process.hProcess);
}

INSTANTIATE_TEST_SUITE_P(
    Credentials, Logons,
    ::testing::Values(
        LogonCase{"administrator", u"Admin", nullptr, u"s3cret!", 0, ERROR_SUCCESS, "Admin", true},
        LogonCase{"user name in any case", u"aDMIN", u"", u"s3cret!", 0, ERROR_SUCCESS, "Admin", true},
        LogonCase{"with profile", u"Admin", nullptr, u"s3cret!", LOGON_WITH_PROFILE, ERROR_SUCCESS, "Admin", true},
        LogonCase{"local domain dot", u"Admin", u".", u"s3cret!", 0, ERROR_SUCCESS, "Admin", true},
        LogonCase{"computer as domain", u"Admin", u"winsim-pc", u"s3cret!", 0, ERROR_SUCCESS, "Admin", true},
        LogonCase{"standard user", u"Std", nullptr, u"pw", 0, ERROR_SUCCESS, "Std", false},
        LogonCase{"wrong password", u"Admin", nullptr, u"secret!", 0, ERROR_LOGON_FAILURE, nullptr, false},
        LogonCase{"password in another case", u"Admin", nullptr, u"S3CRET!", 0, ERROR_LOGON_FAILURE, nullptr, false},
        LogonCase{"password with a character beyond ANSI", u"Admin", nullptr, u"s3cret!\u4E00", 0, ERROR_LOGON_FAILURE,
                  nullptr, false},
        LogonCase{"empty password of a password-less account", u"Blank", nullptr, u"", 0, ERROR_ACCOUNT_RESTRICTION,
                  nullptr, false},
        LogonCase{"no password of a password-less account", u"Blank", nullptr, nullptr, 0, ERROR_ACCOUNT_RESTRICTION,
                  nullptr, false},
        LogonCase{"some password of a password-less account", u"Blank", nullptr, u"x", 0, ERROR_LOGON_FAILURE, nullptr,
                  false},
        LogonCase{"empty password of an account with one", u"Admin", nullptr, u"", 0, ERROR_LOGON_FAILURE, nullptr, false},
        LogonCase{"unknown user", u"Mallory", nullptr, u"s3cret!", 0, ERROR_LOGON_FAILURE, nullptr, false},
        LogonCase{"unknown domain", u"Admin", u"CORP", u"s3cret!", 0, ERROR_LOGON_FAILURE, nullptr, false},
        LogonCase{"network credentials only", u"Admin", u"CORP", u"anything", LOGON_NETCREDENTIALS_ONLY, ERROR_SUCCESS,
                  "Sam", true},
        LogonCase{"unknown logon flag", u"Admin", nullptr, u"s3cret!", 4, ERROR_INVALID_PARAMETER, nullptr, false},
        LogonCase{"both logon flags", u"Admin", nullptr, u"s3cret!", LOGON_WITH_PROFILE | LOGON_NETCREDENTIALS_ONLY,
                  ERROR_INVALID_PARAMETER, nullptr, false}),
    [](const auto& info) { return case_name(info.param.label); });

struct UacCase {
  const char* label;
  bool uac;
  bool full_token;
};
WIN32_CASE_PRINTER(UacCase)

class LogonsWithUac : public ::testing::TestWithParam<UacCase> {};

TEST_P(LogonsWithUac, FilterTheAdministratorsToken) {
  auto machine = logon_machine("vista32").uac(GetParam().uac).make_current();
  ASSERT_TRUE(run_as(u"Admin", nullptr, u"s3cret!").ok);
  EXPECT_EQ(machine->programs().runs().back().elevated, GetParam().full_token);
}

INSTANTIATE_TEST_SUITE_P(Vista, LogonsWithUac,
                         ::testing::Values(UacCase{"uac on", true, false}, UacCase{"uac off", false, true}),
                         [](const auto& info) { return case_name(info.param.label); });

TEST(LogonProcess, ProgramErrorsComeAfterTheLogon) {
  auto machine = logon_machine().make_current();
  EXPECT_FALSE(run_as(u"Admin", nullptr, u"s3cret!", 0, u"C:\\Setup\\missing.exe").ok);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(run_as(u"Admin", nullptr, u"wrong", 0, u"C:\\Setup\\missing.exe").ok);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_LOGON_FAILURE));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::u16string line = u"setup.exe";
  EXPECT_FALSE(CreateProcessWithLogonW(u"Admin", nullptr, u"s3cret!", 0, nullptr, line.data(), 0, nullptr,
                                       u"C:\\NoSuchFolder", &startup, &process));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DIRECTORY));
  EXPECT_TRUE(CreateProcessWithLogonW(u"Admin", nullptr, u"s3cret!", 0, nullptr, line.data(), 0, nullptr, u"C:\\Setup",
                                      &startup, &process));
  EXPECT_FALSE(CreateProcessWithLogonW(u"Admin", nullptr, u"s3cret!", 0, nullptr, nullptr, 0, nullptr, nullptr,
                                       &startup, &process));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(LogonProcess, MissingBeforeWindows2000) {
  auto old = logon_machine("nt4").make_current();
  EXPECT_EQ(GetProcAddress(GetModuleHandleA("advapi32.dll"), "CreateProcessWithLogonW"), nullptr);
  EXPECT_FALSE(run_as(u"Admin", nullptr, u"s3cret!").ok);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CALL_NOT_IMPLEMENTED));
  auto current = logon_machine("2000").make_current();
  EXPECT_NE(GetProcAddress(GetModuleHandleA("advapi32.dll"), "CreateProcessWithLogonW"), nullptr);
  EXPECT_TRUE(run_as(u"Admin", nullptr, u"s3cret!").ok);
}

struct HashCase {
  const char* label;
  std::string password;
  std::string salt;
  unsigned iterations;
  const char* hash;
};
WIN32_CASE_PRINTER(HashCase)

class PasswordHashes : public ::testing::TestWithParam<HashCase> {};

TEST_P(PasswordHashes, AreSaltedPbkdf2Sha256) {
  const HashCase& c = GetParam();
  const std::string stored = winsim::hash_password(c.password, c.salt, c.iterations);
  std::ostringstream salt_hex;
  for (unsigned char byte : c.salt) salt_hex << std::hex << (byte >> 4) << (byte & 15);
  EXPECT_EQ(stored, "pbkdf2-sha256$" + std::to_string(c.iterations) + "$" + salt_hex.str() + "$" + c.hash);
  EXPECT_TRUE(winsim::password_matches(stored, c.password));
  EXPECT_FALSE(winsim::password_matches(stored, c.password + "x"));
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, PasswordHashes,
    ::testing::Values(
        HashCase{"one round", "password", "salt", 1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        HashCase{"two rounds", "password", "salt", 2, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        HashCase{"4096 rounds", "password", "salt", 4096,
                 "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
        HashCase{"key longer than a block", std::string("passwordPASSWORDpassword").append("passwordPASSWORDpassword").append("passwordPASSWORDpassword"),
                 "saltSALTsaltSALTsaltSALTsaltSALTsalt", 3,
                 "cf381cb7712b98dfcf5a655b622e456b6500e307aba39d8ed20436367e07fb18"}),
    [](const auto& info) { return case_name(info.param.label); });

TEST(PasswordHashes, MalformedStoredTextsMatchNothing) {
  const std::string good = winsim::hash_password("pw", "salt", 2);
  for (const std::string& stored :
       {std::string(), std::string("pw"), "sha1" + good.substr(13), good.substr(0, good.size() - 2),
        std::string("pbkdf2-sha256$0$73$") + good.substr(good.rfind('$') + 1),
        std::string("pbkdf2-sha256$99999999999$73$") + good.substr(good.rfind('$') + 1), good + "$"})
    EXPECT_FALSE(winsim::password_matches(stored, "pw")) << stored;
  EXPECT_TRUE(winsim::password_matches(good, "pw"));
}

TEST(PasswordHashes, MachineKeepsOnlySaltedHashes) {
  const fs::path folder = fs::temp_directory_path() / ("winsim-logon-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  {
    auto machine = logon_machine().password("Std", "s3cret!").at(folder).make_current();
    const std::string admin = machine->accounts().find("Admin")->password_hash;
    const std::string standard = machine->accounts().find("Std")->password_hash;
    EXPECT_NE(admin, standard);  // the same password under two salts
    EXPECT_EQ(admin.rfind("pbkdf2-sha256$", 0), 0u);
    machine->save();
    winsim::set_current_machine(nullptr);
  }
  std::ifstream in(folder / "machine.json");
  const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(json.find("s3cret"), std::string::npos);
  EXPECT_NE(json.find("pbkdf2-sha256$"), std::string::npos);

  winsim::set_current_machine(winsim::Machine::open(folder));
  EXPECT_TRUE(run_as(u"Admin", nullptr, u"s3cret!").ok);
  EXPECT_FALSE(run_as(u"Admin", nullptr, u"pw").ok);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_LOGON_FAILURE));
  EXPECT_FALSE(run_as(u"Blank", nullptr, u"").ok);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCOUNT_RESTRICTION));
  winsim::set_current_machine(nullptr);
  fs::remove_all(folder);
}

TEST(PasswordHashes, BuilderRefusesAPasswordOfNobody) {
  EXPECT_THROW(winsim::MachineBuilder("xp32").password("Nobody", "pw").build(), std::invalid_argument);
}

}  // namespace
