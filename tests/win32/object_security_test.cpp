// Owners and DACLs of files and registry keys: access checks, ownership, DACL rewrites, persistence.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "winsim/builder.h"

namespace {

using winsim::Ace;
using winsim::SecurityInfo;

// A key as Windows leaves a device's keys: owned by SYSTEM, full control for SYSTEM only,
// administrators may read.
SecurityInfo system_key() {
  // Both owner and group are SYSTEM, and the control word of 0 sets no inheritance flag. The order
  // of the two entries matters to the tests below: one expects a count of 2, another reads entry 1
  // back as the KEY_READ one.
  return {winsim::kSystemSid, winsim::kSystemSid,
          std::vector<Ace>{{ACCESS_ALLOWED_ACE_TYPE, 0, KEY_ALL_ACCESS, winsim::kSystemSid},
                           {ACCESS_ALLOWED_ACE_TYPE, 0, KEY_READ, winsim::kAdministratorsSid}},
          0};
}

// Turns on a privilege that the process token already holds; it cannot add one. The change is made
// to the process token itself, so it lasts after the handle is closed and covers the calls that
// follow.
bool enable_privilege(const char* name) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return false;
  TOKEN_PRIVILEGES request{1, {{{}, SE_PRIVILEGE_ENABLED}}};
  LookupPrivilegeValueA(nullptr, name, &request.Privileges[0].Luid);
  const BOOL done = AdjustTokenPrivileges(token, FALSE, &request, sizeof request, nullptr, nullptr);
  CloseHandle(token);
  // AdjustTokenPrivileges also returns nonzero when the token lacks the privilege and tells that
  // through the last error alone (ERROR_NOT_ALL_ASSIGNED), so both results have to be good.
  return done && GetLastError() == ERROR_SUCCESS;
}

// The SID that GetTokenInformation gives points into the local buffer, so its bytes are copied out
// before the function returns. 128 bytes are enough: a SID takes at most 68, and TOKEN_USER adds
// 16 in a 64-bit build.
std::vector<BYTE> user_sid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  BYTE buffer[128];
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
  CloseHandle(token);
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
  const BYTE* bytes = static_cast<const BYTE*>(sid);
  return {bytes, bytes + GetLengthSid(sid)};
}

// A DACL that grants the process user everything.
std::vector<BYTE> user_full_access_acl() {
  std::vector<BYTE> sid = user_sid();
  // An allow entry takes 4 bytes of header, 4 of access mask and then the SID. A user SID of 28
  // bytes therefore gives 8 + 8 + 28 = 44 bytes, with no room for a second entry.
  std::vector<BYTE> acl(sizeof(ACL) + 8 + sid.size());
  InitializeAcl(reinterpret_cast<PACL>(acl.data()), DWORD(acl.size()), ACL_REVISION);
  // A generic right is not tied to one object type, so the same ACL serves the registry key and
  // the file in the tests below. OBJECT_INHERIT_ACE without INHERIT_ONLY_ACE still leaves the
  // entry in force on the object itself.
  AddAccessAllowedAceEx(reinterpret_cast<PACL>(acl.data()), ACL_REVISION, OBJECT_INHERIT_ACE, GENERIC_ALL, sid.data());
  return acl;
}

// Goes through CurrentControlSet, while the test secures the key under ControlSet001. The test
// relies on both names reaching the same key.
constexpr const char* kEnumKey = "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1234&PID_5678";

// Walks the order that deleting a protected key needs: privilege, owner, DACL, delete. The delete
// is tried again after the owner changes, to show that each right has to be won separately.
TEST(KeySecurity, ASystemKeyIsDeletedAfterTakingOwnershipAndRewritingItsDacl) {
  auto machine = winsim::MachineBuilder("xp32").key_security("HKLM\\SYSTEM\\ControlSet001\\Enum\\USB\\VID_1234&PID_5678",
                                                             system_key())
                     .make_current();
  // SE_REGISTRY_KEY names start with MACHINE rather than HKEY_LOCAL_MACHINE. It is an array
  // because the function takes a non-const string.
  char object_name[] = "MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1234&PID_5678";
  std::vector<BYTE> sid = user_sid();

  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kEnumKey), ERROR_ACCESS_DENIED);
  // Ownership needs SeTakeOwnershipPrivilege enabled.
  EXPECT_EQ(SetNamedSecurityInfoA(object_name, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, sid.data(), nullptr,
                                  nullptr, nullptr),
            DWORD(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(enable_privilege(SE_TAKE_OWNERSHIP_NAME));
  ASSERT_EQ(SetNamedSecurityInfoA(object_name, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, sid.data(), nullptr,
                                  nullptr, nullptr),
            DWORD(ERROR_SUCCESS));
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kEnumKey), ERROR_ACCESS_DENIED);  // owning is not deleting

  // The owner reads the descriptor through a read-only handle and writes a new DACL by name.
  HKEY key = nullptr;
  // KEY_READ is what the key grants Administrators, and it includes READ_CONTROL, the right needed
  // to read the descriptor.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEnumKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD size = 0;
  // The first call passes a size of 0 to learn the size needed. Registry functions return the
  // error code itself, so the last error is not consulted here.
  ASSERT_EQ(RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size), ERROR_INSUFFICIENT_BUFFER);
  std::vector<BYTE> descriptor(size);
  ASSERT_EQ(RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor.data(), &size), ERROR_SUCCESS);
  BOOL present = FALSE, defaulted = FALSE;
  PACL old_dacl = nullptr;
  // old_dacl points into descriptor, so it needs no freeing and is good only while that vector
  // lives.
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor.data(), &present, &old_dacl, &defaulted));
  ASSERT_TRUE(present);
  ACL_SIZE_INFORMATION info{};
  ASSERT_TRUE(GetAclInformation(old_dacl, &info, sizeof info, AclSizeInformation));
  // Changing the owner left the DACL alone: these are still the two entries of system_key().
  EXPECT_EQ(info.AceCount, 2u);
  // A handle carries the rights granted when it was opened. This one was opened for KEY_READ,
  // without WRITE_DAC, and owning the key adds nothing to it. The call by name below succeeds
  // because an owner is implicitly granted WRITE_DAC.
  EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor.data()), ERROR_ACCESS_DENIED);
  RegCloseKey(key);

  std::vector<BYTE> acl = user_full_access_acl();
  ASSERT_EQ(SetNamedSecurityInfoA(object_name, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  reinterpret_cast<PACL>(acl.data()), nullptr),
            DWORD(ERROR_SUCCESS));
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kEnumKey), ERROR_SUCCESS);
  EXPECT_FALSE(machine->registry().open(std::string("HKLM\\") + kEnumKey));
}

struct KeyCase {
  const char* label;
  const char* preset;
  bool administrator;
  bool elevated;
  LSTATUS read;
};
WIN32_CASE_PRINTER(KeyCase)

class AdministratorsOnlyKey : public ::testing::TestWithParam<KeyCase> {};

// A key that grants Administrators alone: a UAC-filtered token holds the group for deny only.
TEST_P(AdministratorsOnlyKey, OpensForTheEnabledAdministratorsGroupOnly) {
  const KeyCase& c = GetParam();
  // The single entry is for Administrators, so a token without that group enabled matches nothing
  // and is refused. An XP administrator has it enabled with no elevation, which is why that case
  // succeeds with elevated false.
  SecurityInfo admins_only{winsim::kAdministratorsSid, winsim::kSystemSid,
                           std::vector<Ace>{{ACCESS_ALLOWED_ACE_TYPE, 0, KEY_ALL_ACCESS, winsim::kAdministratorsSid}}, 0};
  winsim::MachineBuilder(c.preset).user("Bob", c.administrator).elevated(c.elevated)
      .key_security("HKLM\\SOFTWARE\\Guarded", admins_only).make_current();
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Guarded", 0, KEY_READ, &key), c.read);
  if (key) RegCloseKey(key);
}

INSTANTIATE_TEST_SUITE_P(Security, AdministratorsOnlyKey,
                         ::testing::Values(KeyCase{"xp administrator", "xp32", true, false, ERROR_SUCCESS},
                                           KeyCase{"xp standard user", "xp32", false, false, ERROR_ACCESS_DENIED},
                                           KeyCase{"vista filtered administrator", "vista32", true, false, ERROR_ACCESS_DENIED},
                                           KeyCase{"vista elevated administrator", "vista32", true, true, ERROR_SUCCESS}),
                         [](const auto& info) { return case_name(info.param.label); });

TEST(FileSecurity, ALockedReadOnlyFileIsDeletedAfterItsDaclIsRewritten) {
  const std::string path = "C:\\WINDOWS\\system32\\Cpnotify.ax";
  // The deny entry stands first, so it is met before any grant. GENERIC_READ for Users includes
  // neither DELETE nor the right to write attributes.
  SecurityInfo locked{winsim::kAdministratorsSid, winsim::kSystemSid,
                      std::vector<Ace>{{ACCESS_DENIED_ACE_TYPE, 0, DELETE, winsim::kEveryoneSid},
                                       {ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, GENERIC_READ, winsim::kUsersSid}},
                      SE_DACL_AUTO_INHERITED};
  auto machine = winsim::MachineBuilder("xp32").file(path, "filter", FILE_ATTRIBUTE_READONLY)
                     .file_security(path, locked).make_current();
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesA(path.c_str()), DWORD(FILE_ATTRIBUTE_READONLY));  // no right to change attributes
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);

  // The owner (Administrators) may read and rewrite the DACL.
  DWORD needed = 0;
  // Unlike RegGetKeySecurity above, this returns FALSE and puts the reason in the last error.
  EXPECT_FALSE(GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> old_descriptor(needed);
  ASSERT_TRUE(GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, old_descriptor.data(), needed, &needed));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(old_descriptor.data(), &control, &revision));
  // The auto-inherited bit comes from the control word of locked; the self-relative bit says that
  // the descriptor came back as one block.
  EXPECT_EQ(control, SE_SELF_RELATIVE | SE_DACL_PRESENT | SE_DACL_AUTO_INHERITED);

  std::vector<BYTE> acl = user_full_access_acl();
  SECURITY_DESCRIPTOR sd;
  ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  // The descriptor stores a pointer to the ACL, not a copy, so acl has to live until
  // SetFileSecurityA has run.
  ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, reinterpret_cast<PACL>(acl.data()), FALSE));
  ASSERT_TRUE(SetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, &sd));
  // Has to come between the two neighbouring steps: the old DACL refused attribute changes, and
  // DeleteFileA refuses a read-only file.
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileA(path.c_str()));
  EXPECT_FALSE(machine->files().exists(path));
}

TEST(FileSecurity, OwnerMustBeTheUserOrAGroupThatMayOwn) {
  const std::string path = "C:\\Data\\a.txt";
  winsim::MachineBuilder("xp32").file(path, "a").make_current();
  BYTE system_sid[12] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
  SECURITY_DESCRIPTOR sd;
  InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorOwner(&sd, system_sid, FALSE);
  // With the privilege on, the failure below comes from the choice of owner and not from a lack of
  // access to the file. The privilege allows taking ownership, not giving it to any SID.
  ASSERT_TRUE(enable_privilege(SE_TAKE_OWNERSHIP_NAME));
  EXPECT_FALSE(SetFileSecurityA(path.c_str(), OWNER_SECURITY_INFORMATION, &sd));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_OWNER));
  std::vector<BYTE> sid = user_sid();
  SetSecurityDescriptorOwner(&sd, sid.data(), FALSE);
  EXPECT_TRUE(SetFileSecurityA(path.c_str(), OWNER_SECURITY_INFORMATION, &sd));

  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // owner points into descriptor, so it is compared before LocalFree releases the block.
  ASSERT_EQ(GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                  nullptr, &descriptor),
            DWORD(ERROR_SUCCESS));
  EXPECT_TRUE(EqualSid(owner, sid.data()));
  LocalFree(descriptor);
  EXPECT_EQ(GetNamedSecurityInfoA("C:\\Data\\missing.txt", SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                  nullptr, nullptr, nullptr, &descriptor),
            DWORD(ERROR_FILE_NOT_FOUND));
}

TEST(FileSecurity, OwnersAndDaclsSurviveSavingTheMachine) {
  const auto folder = std::filesystem::temp_directory_path() / ("winsim-security-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  // The built machine is not kept, so nothing holds the folder when it is opened again on the next
  // statement.
  winsim::MachineBuilder("xp32").at(folder).file("C:\\Data\\a.txt", "a")
      .file_security("C:\\Data\\a.txt", system_key()).key_security("HKLM\\SOFTWARE\\Locked", system_key()).build();
  auto reopened = winsim::Machine::open(folder);
  const std::optional<winsim::SecurityInfo> file = reopened->files().own_security("C:\\DATA\\A.TXT");
  ASSERT_TRUE(file && file->dacl);
  EXPECT_EQ(file->owner, winsim::kSystemSid);
  EXPECT_EQ(file->dacl->size(), 2u);
  auto key = reopened->registry().open("HKLM\\SOFTWARE\\Locked");
  ASSERT_TRUE(key && key->security);
  // Entry 1 is the administrators' read entry, so this checks both the order of the entries and
  // the mask.
  EXPECT_EQ(key->security->dacl->at(1).mask, DWORD(KEY_READ));
  std::filesystem::remove_all(folder);
}

}  // namespace
