// Tokens and privileges, ExitWindowsEx, and message boxes answered by the machine's user.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "winsim/builder.h"

namespace {

// Calls the simulated token, shutdown and message box functions through the ordinary Win32 API and
// compares the results with what the machine object reports. Every test first builds a machine
// with make_current(), because the API calls after it act on the current machine. The token tests
// share helpers that open the process token, read one privilege's attributes and enable one
// privilege. Tables hold the cases that vary by Windows edition and user, while single tests cover
// buffer sizes, bad handles and scripted answers.
HANDLE open_token(DWORD access = TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY) {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), access, &token));
  return token;
}

// Finds the privilege by its LUID in the token's full list. A held but disabled privilege gives 0,
// so absence needs a different value, 0xFFFFFFFF. The handle must have TOKEN_QUERY.
DWORD privilege_attributes(HANDLE token, const char* name) {
  LUID luid{};
  EXPECT_TRUE(LookupPrivilegeValueA(nullptr, name, &luid));
  DWORD size = 0;
  // The first call has no buffer and must fail; it is made only to learn the size.
  EXPECT_FALSE(GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  // TOKEN_PRIVILEGES declares a one-element array but is followed by as many entries as the count
  // says, so raw bytes of the reported size are needed.
  std::vector<BYTE> buffer(size);
  EXPECT_TRUE(GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size));
  const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
  for (DWORD i = 0; i < privileges->PrivilegeCount; ++i)
    if (privileges->Privileges[i].Luid.LowPart == luid.LowPart) return privileges->Privileges[i].Attributes;
  return 0xFFFFFFFF;  // not held
}

// Enables one privilege as the Windows code does; returns the call's result and last error.
std::pair<BOOL, DWORD> enable(HANDLE token, const char* name) {
  TOKEN_PRIVILEGES request{};
  request.PrivilegeCount = 1;
  LookupPrivilegeValueA(nullptr, name, &request.Privileges[0].Luid);
  request.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // AdjustTokenPrivileges returns TRUE even when the token lacks the privilege, so only the last
  // error tells the two apart. Starting from 777 shows that an ERROR_SUCCESS seen afterwards was
  // set by the call itself.
  SetLastError(777);
  BOOL result = AdjustTokenPrivileges(token, FALSE, &request, 0, nullptr, nullptr);
  // Braced initializers are evaluated left to right and nothing runs in between, so the error
  // still belongs to the adjustment.
  return {result, GetLastError()};
}

// One user on one Windows edition and one privilege. The two expectations go together: a row with
// 0xFFFFFFFF in before expects ERROR_NOT_ALL_ASSIGNED, and the other rows expect ERROR_SUCCESS.
struct PrivilegeCase {
  const char* label;
  const char* os;
  bool administrator;
  bool elevated;
  const char* privilege;
  DWORD before;  // attributes before, 0xFFFFFFFF when not held
  DWORD error;   // last error after enabling
};
WIN32_CASE_PRINTER(PrivilegeCase)

class Privileges : public ::testing::TestWithParam<PrivilegeCase> {};

// Reads the attributes, enables the privilege and checks the machine's own view. For
// vista_filtered_admin the read gives 0xFFFFFFFF, the call still returns TRUE, the error is
// ERROR_NOT_ALL_ASSIGNED and enabled() stays false.
TEST_P(Privileges, AdjustmentReportsWhatTheTokenHolds) {
  const PrivilegeCase& c = GetParam();
  auto machine =
      winsim::MachineBuilder(c.os).user("Ann", c.administrator).elevated(c.elevated).make_current();
  HANDLE token = open_token();
  EXPECT_EQ(privilege_attributes(token, c.privilege), c.before);
  auto [result, error] = enable(token, c.privilege);
  EXPECT_TRUE(result);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(machine->process_token().enabled(c.privilege), c.error == ERROR_SUCCESS);
  CloseHandle(token);
}

// Must equal the value privilege_attributes() returns for a privilege it does not find.
constexpr DWORD kNotHeld = 0xFFFFFFFF;

// The load-driver rows show what decides possession: an XP administrator holds it, an XP user does
// not, and a Vista administrator holds it only when elevated. Labels become test names, which
// gtest requires to be unique.
INSTANTIATE_TEST_SUITE_P(
    Users, Privileges,
    ::testing::Values(
        PrivilegeCase{"xp_admin_shutdown", "xp32", true, false, SE_SHUTDOWN_NAME, 0, ERROR_SUCCESS},
        PrivilegeCase{"xp_admin_load_driver", "xp32", true, false, SE_LOAD_DRIVER_NAME, 0, ERROR_SUCCESS},
        PrivilegeCase{"xp_user_load_driver", "xp32", false, false, SE_LOAD_DRIVER_NAME, kNotHeld,
                      ERROR_NOT_ALL_ASSIGNED},
        PrivilegeCase{"xp_user_shutdown", "xp32", false, false, SE_SHUTDOWN_NAME, 0, ERROR_SUCCESS},
        PrivilegeCase{"vista_filtered_admin", "vista32", true, false, SE_LOAD_DRIVER_NAME, kNotHeld,
                      ERROR_NOT_ALL_ASSIGNED},
        PrivilegeCase{"vista_elevated_admin", "vista64", true, true, SE_LOAD_DRIVER_NAME, 0, ERROR_SUCCESS},
        PrivilegeCase{"change_notify_on_by_default", "xp32", false, false, SE_CHANGE_NOTIFY_NAME,
                      SE_PRIVILEGE_ENABLED | SE_PRIVILEGE_ENABLED_BY_DEFAULT, ERROR_SUCCESS}),
    [](const auto& info) { return case_name(info.param.label); });

TEST(Tokens, FilteredAdministratorHasAdministratorsForDenyOnly) {
  auto filtered = winsim::MachineBuilder("vista32").make_current();
  EXPECT_TRUE(filtered->process_token().filtered);
  auto elevated = winsim::MachineBuilder("vista32").elevated().make_current();
  EXPECT_FALSE(elevated->process_token().filtered);
  auto uac_off = winsim::MachineBuilder("vista32").uac(false).make_current();
  EXPECT_FALSE(uac_off->process_token().filtered);

  // The machine made last has UAC off, so a new default one is needed for the calls below to see a
  // filtered token.
  auto machine = winsim::MachineBuilder("vista32").make_current();
  HANDLE token = open_token(TOKEN_QUERY);
  DWORD size = 0;
  GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  ASSERT_TRUE(GetTokenInformation(token, TokenGroups, buffer.data(), size, &size));
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
  bool found = false;
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    // Each Sid is a pointer that must lead back into the same buffer. The range checks below come
    // before the first read through it.
    const auto* sid = static_cast<const SID*>(groups->Groups[i].Sid);
    ASSERT_GE(static_cast<const BYTE*>(groups->Groups[i].Sid), buffer.data());
    ASSERT_LT(static_cast<const BYTE*>(groups->Groups[i].Sid), buffer.data() + size);
    // Matches the Administrators group, S-1-5-32-544. The count is tested first so that
    // SubAuthority[1] is read only when it exists.
    if (sid->SubAuthorityCount == 2 && sid->SubAuthority[0] == 32 && sid->SubAuthority[1] == 544) {
      found = true;
      // Compares the whole value, so an additional enabled bit would fail as well.
      EXPECT_EQ(groups->Groups[i].Attributes, DWORD(SE_GROUP_USE_FOR_DENY_ONLY));
    }
  }
  // Without this, a token that lacks the group altogether would pass, since the loop would check
  // no attributes.
  EXPECT_TRUE(found);
  CloseHandle(token);
}

TEST(Tokens, TokenUserHoldsTheProcessUsersSid) {
  auto machine = winsim::MachineBuilder("xp32").user("Ann").make_current();
  HANDLE token = open_token(TOKEN_QUERY);
  DWORD size = 0;
  EXPECT_FALSE(GetTokenInformation(token, TokenUser, nullptr, 0, &size));
  std::vector<BYTE> buffer(size);
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer.data(), size, &size));
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  const auto* sid = static_cast<const SID*>(user->User.Sid);
  EXPECT_EQ(sid->Revision, 1);
  EXPECT_EQ(sid->SubAuthorityCount, 5);
  // The authority is six bytes with the most significant first, so the 5 of S-1-5 is in the last
  // byte.
  EXPECT_EQ(sid->IdentifierAuthority.Value[5], 5);
  EXPECT_EQ(sid->SubAuthority[0], 21u);
  // Only the final number is taken from the token. If it were 1003, the account's SID would have
  // to end in -1003 after the fixed machine part.
  EXPECT_EQ("S-1-5-21-1715567821-926492609-3039522842-" + std::to_string(sid->SubAuthority[4]),
            machine->accounts().find("Ann")->sid);
  CloseHandle(token);
}

TEST(Tokens, BadCallsGiveWindowsErrors) {
  auto machine = winsim::MachineBuilder("xp32").make_current();
  LUID luid{};
  EXPECT_FALSE(LookupPrivilegeValueA(nullptr, "SeNoSuchPrivilege", &luid));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_SUCH_PRIVILEGE));
  ASSERT_TRUE(LookupPrivilegeValueA("", SE_SHUTDOWN_NAME, &luid));
  char name[8];
  DWORD size = sizeof name;
  EXPECT_FALSE(LookupPrivilegeNameA(nullptr, &luid, name, &size));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  // The failed call reports the room needed: 19 characters of SeShutdownPrivilege plus the
  // terminating null make 20.
  EXPECT_EQ(size, 20u);
  char full[32];
  // The failed call overwrote size, so it has to be set again to describe the larger buffer.
  size = sizeof full;
  ASSERT_TRUE(LookupPrivilegeNameA(nullptr, &luid, full, &size));
  EXPECT_STREQ(full, SE_SHUTDOWN_NAME);

  // Looking up the privilege needs no token right, but changing it needs TOKEN_ADJUST_PRIVILEGES,
  // which this handle lacks. Here the call itself returns FALSE, unlike the case of a privilege
  // that is not held.
  HANDLE query_only = open_token(TOKEN_QUERY);
  auto [result, error] = enable(query_only, SE_SHUTDOWN_NAME);
  EXPECT_FALSE(result);
  EXPECT_EQ(error, DWORD(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(GetTokenInformation(reinterpret_cast<HANDLE>(0x999), TokenUser, nullptr, 0, &size));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  CloseHandle(query_only);

  // Replaces the current machine, so the XP token is closed before this point.
  auto nine_x = winsim::MachineBuilder("98").make_current();
  HANDLE token = nullptr;
  EXPECT_FALSE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CALL_NOT_IMPLEMENTED));
}

TEST(Tokens, PreviousStateReturnsWhatChanged) {
  auto machine = winsim::MachineBuilder("xp32").make_current();
  HANDLE token = open_token();
  TOKEN_PRIVILEGES request{};
  request.PrivilegeCount = 1;
  LookupPrivilegeValueA(nullptr, SE_DEBUG_NAME, &request.Privileges[0].Luid);
  request.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  TOKEN_PRIVILEGES previous{};
  DWORD length = 0;
  // Four bytes hold only PrivilegeCount, not an entry. The call must fail before changing
  // anything, which the enabled() check below confirms.
  EXPECT_FALSE(AdjustTokenPrivileges(token, FALSE, &request, 4, &previous, &length));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_FALSE(machine->process_token().enabled(SE_DEBUG_NAME));
  // The full structure is 16 bytes: a 4-byte count, an 8-byte LUID and 4 bytes of attributes.
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &request, sizeof previous, &previous, &length));
  EXPECT_EQ(previous.PrivilegeCount, 1u);
  EXPECT_EQ(previous.Privileges[0].Attributes, 0u);
  // The saved state has the same layout as a request. Its attributes are 0, so passing it back
  // turns the privilege off again.
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &previous, 0, nullptr, nullptr));
  EXPECT_FALSE(machine->process_token().enabled(SE_DEBUG_NAME));
  CloseHandle(token);
}

// Whether the privilege is enabled first and whether the call should succeed are separate fields,
// because Windows 98 SE accepts the request without the privilege.
struct ShutdownCase {
  const char* label;
  const char* os;
  bool enable_first;
  BOOL result;
};
WIN32_CASE_PRINTER(ShutdownCase)

class Shutdown : public ::testing::TestWithParam<ShutdownCase> {};

TEST_P(Shutdown, IsRecordedNeverDone) {
  const ShutdownCase& c = GetParam();
  auto machine = winsim::MachineBuilder(c.os).make_current();
  if (c.enable_first) {
    // The privilege is a state of the process token, not of this handle, so it stays enabled after
    // the handle is closed.
    HANDLE token = open_token();
    enable(token, SE_SHUTDOWN_NAME);
    CloseHandle(token);
  }
  EXPECT_EQ(ExitWindowsEx(EWX_REBOOT | EWX_FORCEIFHUNG, 0), c.result);
  if (!c.result) {
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PRIVILEGE_NOT_HELD));
  }
  // A refused request is recorded too, so there is one record whatever the result.
  const std::vector<winsim::ShutdownRecord> records = machine->shutdown_requests();
  ASSERT_EQ(records.size(), 1u);
  // EWX_REBOOT is 2 and EWX_FORCEIFHUNG is 16, which together give 18.
  EXPECT_EQ(records[0].flags, 18u);
  EXPECT_EQ(records[0].reason, 0u);
  EXPECT_EQ(records[0].shutdown_privilege_enabled, c.enable_first);
  EXPECT_EQ(records[0].accepted, c.result != FALSE);
}

INSTANTIATE_TEST_SUITE_P(Editions, Shutdown,
                         ::testing::Values(ShutdownCase{"nt_with_privilege", "xp32", true, TRUE},
                                           ShutdownCase{"nt_without_privilege", "vista64", false, FALSE},
                                           ShutdownCase{"nine_x_needs_none", "98se", false, TRUE}),
                         [](const auto& info) { return case_name(info.param.label); });

TEST(MessageBoxes, ScriptedAnswersAreMatchedAndRecorded) {
  auto machine = winsim::MachineBuilder("xp32").make_current();
  bool plugged = false;
  // Entries are picked by match, not just by order. "Please plug in the device" does not contain
  // "unplug", so the first box passes over the first entry and takes the second, whose callback
  // sets plugged before MessageBoxA returns.
  machine->script()
      .answer(IDCANCEL, "Message", "unplug")
      .answer(IDOK, "Message", "", [&](winsim::Machine&) { plugged = true; });
  EXPECT_EQ(MessageBoxA(nullptr, "Please plug in the device", "Message", MB_OKCANCEL | MB_ICONINFORMATION), IDOK);
  EXPECT_TRUE(plugged);
  EXPECT_EQ(MessageBoxA(nullptr, "Please unplug the device", "Message", MB_OKCANCEL), IDCANCEL);
  DWORD worker_id = 0;
  // The temporary thread is joined in the same statement, so worker_id and the record are complete
  // before they are read. The null caption is recorded as "Error".
  std::thread([&] {
    worker_id = GetCurrentThreadId();
    MessageBoxA(nullptr, "from a worker", nullptr, MB_OK);
  }).join();
  EXPECT_EQ(machine->script().failures().size(), 1u);  // the worker's box had no answer

  const auto boxes = machine->message_boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].call.text, "Please plug in the device");
  EXPECT_EQ(boxes[0].call.flags, UINT(MB_OKCANCEL | MB_ICONINFORMATION));
  EXPECT_EQ(boxes[0].call.thread_id, GetCurrentThreadId());
  EXPECT_EQ(boxes[0].answer, IDOK);
  EXPECT_EQ(boxes[2].call.caption, "Error");
  EXPECT_EQ(boxes[2].call.thread_id, worker_id);
  EXPECT_NE(worker_id, GetCurrentThreadId());
  EXPECT_EQ(boxes[2].answer, IDOK);
}

TEST(MessageBoxes, UnansweredBoxOrWrongButtonFailsLoudlyWithDefaultButton) {
  auto machine = winsim::MachineBuilder("xp32").make_current();
  machine->script().answer(IDYES, "Other caption");
  EXPECT_EQ(MessageBoxA(nullptr, "Restart now?", "Restart", MB_YESNO | MB_DEFBUTTON2), IDNO);
  // The caption matches, but a Yes/No box has no Retry button. The entry is used up, a failure is
  // noted and the default button, Yes, is returned.
  machine->script().answer(IDRETRY, "Restart");
  EXPECT_EQ(MessageBoxA(nullptr, "Restart now?", "Restart", MB_YESNO), IDYES);
  // One failure is the box without a matching answer, the other the unusable Retry. The entry for
  // "Other caption" was never matched and is the one still pending.
  EXPECT_EQ(machine->script().failures().size(), 2u);
  EXPECT_EQ(machine->script().pending(), 1u);
}

// A box nobody answers (no scripted answer, or no user at all) is closed as Esc closes it: Cancel
// when it has one, OK when that is its only button; a box Esc cannot close gives its default button.
TEST(MessageBoxes, UnansweredBoxIsDismissedAsEscDismissesIt) {
  // Cancel wins over the default button: with MB_CANCELTRYCONTINUE and MB_DEFBUTTON2 the default
  // is Try Again, yet IDCANCEL is expected. The last two rows have no Cancel, so they give their
  // second and first button.
  const std::pair<UINT, int> cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL, IDCANCEL},
      {MB_OKCANCEL | MB_ICONINFORMATION | MB_TOPMOST, IDCANCEL},
      {MB_YESNOCANCEL, IDCANCEL},
      {MB_RETRYCANCEL, IDCANCEL},
      {MB_CANCELTRYCONTINUE | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_ABORTRETRYIGNORE, IDABORT},
  };
  auto machine = winsim::MachineBuilder("xp32").make_current();
  for (const auto& [flags, dismissed] : cases) {
    EXPECT_EQ(MessageBoxA(nullptr, "Please plug in the device", "Message", flags), dismissed) << flags;
  }
  // Counted before the user is taken away, so the total covers the first pass alone: one failure
  // for each of the eight boxes.
  EXPECT_EQ(machine->script().failures().size(), std::size(cases));
  machine->set_user(nullptr);
  for (const auto& [flags, dismissed] : cases) {
    EXPECT_EQ(MessageBoxA(nullptr, "Please plug in the device", "Message", flags), dismissed) << flags;
  }
}

}  // namespace
