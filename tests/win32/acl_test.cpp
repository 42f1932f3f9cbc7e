// SIDs, ACLs and security descriptors built in the caller's memory, and account names.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "winsim/builder.h"

namespace {

struct Sid {
  PSID sid = nullptr;
  Sid(BYTE count, DWORD a, DWORD b = 0, SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY) {
    EXPECT_TRUE(AllocateAndInitializeSid(&authority, count, a, b, 0, 0, 0, 0, 0, 0, &sid));
  }
  ~Sid() { FreeSid(sid); }
};

// The entries of an ACL as (type, flags, mask, first sub-authority).
struct AceSummary {
  BYTE type;
  BYTE flags;
  DWORD mask;
  DWORD last_rid;
  bool operator==(const AceSummary&) const = default;
};

std::vector<AceSummary> summary(PACL acl) {
  std::vector<AceSummary> out;
  ACL_SIZE_INFORMATION size{};
  EXPECT_TRUE(GetAclInformation(acl, &size, sizeof size, AclSizeInformation));
  for (DWORD i = 0; i < size.AceCount; ++i) {
    void* ace = nullptr;
    EXPECT_TRUE(GetAce(acl, i, &ace));
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    const BYTE* sid = reinterpret_cast<const BYTE*>(&allowed->SidStart);
    DWORD rid = 0;
    std::memcpy(&rid, sid + 8 + 4 * (sid[1] - 1), 4);
    out.push_back({allowed->Header.AceType, allowed->Header.AceFlags, allowed->Mask, rid});
  }
  return out;
}

TEST(Acls, RebuildingAListKeepsOrderSizesAndFlags) {
  winsim::MachineBuilder().make_current();
  Sid user(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS);
  Sid admins(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS);
  Sid system(1, SECURITY_LOCAL_SYSTEM_RID);

  std::vector<BYTE> old_buffer(256);
  auto* old_acl = reinterpret_cast<PACL>(old_buffer.data());
  ASSERT_TRUE(InitializeAcl(old_acl, DWORD(old_buffer.size()), ACL_REVISION));
  ASSERT_TRUE(AddAccessAllowedAce(old_acl, ACL_REVISION, GENERIC_READ, user.sid));
  ASSERT_TRUE(AddAccessDeniedAce(old_acl, ACL_REVISION, DELETE, user.sid));
  ASSERT_TRUE(AddAccessAllowedAce(old_acl, ACL_REVISION, KEY_READ, admins.sid));
  ASSERT_TRUE(AddAccessAllowedAceEx(old_acl, ACL_REVISION, INHERITED_ACE, GENERIC_ALL, system.sid));
  ACL_SIZE_INFORMATION size{};
  ASSERT_TRUE(GetAclInformation(old_acl, &size, sizeof size, AclSizeInformation));
  EXPECT_EQ(size.AceCount, 4u);
  EXPECT_EQ(size.AclBytesInUse, 8u + 3 * 24 + 20);
  EXPECT_EQ(size.AclBytesFree, 256u - size.AclBytesInUse);

  // The new list: the other explicit entries, the user's entry, then the inherited ones.
  std::vector<BYTE> new_buffer(size.AclBytesInUse + 8 + GetLengthSid(user.sid));
  auto* new_acl = reinterpret_cast<PACL>(new_buffer.data());
  ASSERT_TRUE(InitializeAcl(new_acl, DWORD(new_buffer.size()), ACL_REVISION));
  for (DWORD i = 0; i < 3; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(old_acl, i, &ace));
    if (EqualSid(user.sid, &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart)) continue;
    ASSERT_TRUE(AddAce(new_acl, ACL_REVISION, MAXDWORD, ace, static_cast<ACE_HEADER*>(ace)->AceSize));
  }
  ASSERT_TRUE(AddAccessAllowedAceEx(new_acl, ACL_REVISION, OBJECT_INHERIT_ACE, GENERIC_ALL, user.sid));
  void* inherited = nullptr;
  ASSERT_TRUE(GetAce(old_acl, 3, &inherited));
  ASSERT_TRUE(AddAce(new_acl, ACL_REVISION, MAXDWORD, inherited, static_cast<ACE_HEADER*>(inherited)->AceSize));

  const std::vector<AceSummary> expected = {
      {ACCESS_ALLOWED_ACE_TYPE, 0, KEY_READ, DOMAIN_ALIAS_RID_ADMINS},
      {ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE, GENERIC_ALL, DOMAIN_ALIAS_RID_USERS},
      {ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, GENERIC_ALL, SECURITY_LOCAL_SYSTEM_RID},
  };
  EXPECT_EQ(summary(new_acl), expected);
  // AddAce at an index inserts there.
  std::vector<BYTE> front_buffer(new_buffer.size() + 24);
  auto* front = reinterpret_cast<PACL>(front_buffer.data());
  ASSERT_TRUE(InitializeAcl(front, DWORD(front_buffer.size()), ACL_REVISION));
  ASSERT_TRUE(GetAclInformation(new_acl, &size, sizeof size, AclSizeInformation));
  ASSERT_TRUE(AddAce(front, ACL_REVISION, 0, reinterpret_cast<BYTE*>(new_acl) + sizeof(ACL),
                     size.AclBytesInUse - DWORD(sizeof(ACL))));
  ASSERT_TRUE(GetAce(old_acl, 1, &inherited));
  ASSERT_TRUE(AddAce(front, ACL_REVISION, 0, inherited, static_cast<ACE_HEADER*>(inherited)->AceSize));
  EXPECT_EQ(summary(front).front(), (AceSummary{ACCESS_DENIED_ACE_TYPE, 0, DELETE, DOMAIN_ALIAS_RID_USERS}));
  EXPECT_EQ(summary(front).size(), 4u);
}

TEST(Acls, DescriptorPartsAndControlBits) {
  winsim::MachineBuilder().make_current();
  SECURITY_DESCRIPTOR sd;
  ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  BOOL present = TRUE, defaulted = TRUE;
  PACL dacl = reinterpret_cast<PACL>(1);
  ASSERT_TRUE(GetSecurityDescriptorDacl(&sd, &present, &dacl, &defaulted));
  EXPECT_FALSE(present);

  ACL acl;
  ASSERT_TRUE(InitializeAcl(&acl, sizeof acl, ACL_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, &acl, FALSE));
  ASSERT_TRUE(GetSecurityDescriptorDacl(&sd, &present, &dacl, &defaulted));
  EXPECT_TRUE(present);
  EXPECT_EQ(dacl, &acl);
  EXPECT_FALSE(defaulted);

  ASSERT_TRUE(SetSecurityDescriptorControl(&sd, SE_DACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED,
                                           SE_DACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(&sd, &control, &revision));
  EXPECT_EQ(control, SE_DACL_PRESENT | SE_DACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED);
  EXPECT_EQ(revision, DWORD(SECURITY_DESCRIPTOR_REVISION));
}

struct BadCall {
  const char* label;
  BOOL (*call)();
  DWORD error;
};
WIN32_CASE_PRINTER(BadCall)

class AclErrors : public ::testing::TestWithParam<BadCall> {};

TEST_P(AclErrors, FailWithWindowsErrors) {
  winsim::MachineBuilder().make_current();
  SetLastError(0);
  EXPECT_FALSE(GetParam().call());
  EXPECT_EQ(GetLastError(), GetParam().error);
}

ACL small_acl() {
  ACL acl;
  InitializeAcl(&acl, sizeof acl, ACL_REVISION);
  return acl;
}

INSTANTIATE_TEST_SUITE_P(
    Security, AclErrors,
    ::testing::Values(
        BadCall{"acl too small", [] { ACL acl; return InitializeAcl(&acl, 4, ACL_REVISION); }, ERROR_INSUFFICIENT_BUFFER},
        BadCall{"acl revision", [] { ACL acl; return InitializeAcl(&acl, 8, 7); }, ERROR_INVALID_PARAMETER},
        BadCall{"ace index", [] { ACL acl = small_acl(); void* ace; return GetAce(&acl, 0, &ace); }, ERROR_INVALID_PARAMETER},
        BadCall{"no room", [] { ACL acl = small_acl(); Sid s(1, 18); return AddAccessAllowedAce(&acl, ACL_REVISION, 1, s.sid); },
                ERROR_ALLOTTED_SPACE_EXCEEDED},
        BadCall{"bad sid", [] { ACL acl = small_acl(); BYTE sid[12] = {9}; return AddAccessAllowedAce(&acl, ACL_REVISION, 1, sid); },
                ERROR_INVALID_SID},
        BadCall{"bad flags", [] { ACL acl = small_acl(); Sid s(1, 18); return AddAccessAllowedAceEx(&acl, ACL_REVISION, 0x40, 1, s.sid); },
                ERROR_INVALID_FLAGS},
        BadCall{"control not settable", [] { SECURITY_DESCRIPTOR sd; InitializeSecurityDescriptor(&sd, 1);
                                               return SetSecurityDescriptorControl(&sd, SE_DACL_PRESENT, SE_DACL_PRESENT); },
                ERROR_INVALID_PARAMETER},
        BadCall{"descriptor revision", [] { SECURITY_DESCRIPTOR sd; return InitializeSecurityDescriptor(&sd, 2); },
                ERROR_UNKNOWN_REVISION},
        BadCall{"self-relative is read-only", [] { SECURITY_DESCRIPTOR_RELATIVE sd{1, 0, SE_SELF_RELATIVE, 0, 0, 0, 0};
                                                    return SetSecurityDescriptorDacl(&sd, FALSE, nullptr, FALSE); },
                ERROR_INVALID_SECURITY_DESCR},
        BadCall{"copy too small", [] { Sid s(2, 32, 544); BYTE out[8]; return CopySid(sizeof out, out, s.sid); },
                ERROR_INSUFFICIENT_BUFFER},
        BadCall{"no thread token", [] { HANDLE token; return OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token); },
                ERROR_NO_TOKEN}),
    [](const auto& info) { return case_name(info.param.label); });

TEST(Accounts, NamesAndSidsOfTheProcessUserAndBuiltinGroups) {
  winsim::MachineBuilder().user("Ann", true).make_current();
  // The two-call pattern: sizes first, then the SID.
  DWORD sid_size = 0, domain_size = 0;
  SID_NAME_USE use{};
  char domain[128] = {};
  EXPECT_FALSE(LookupAccountNameA(nullptr, "ann", nullptr, &sid_size, domain, &domain_size, &use));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(sid_size, 28u);
  std::vector<BYTE> sid(sid_size);
  ASSERT_TRUE(LookupAccountNameA(nullptr, "ann", sid.data(), &sid_size, domain, &domain_size, &use));
  EXPECT_EQ(use, SidTypeUser);

  // It is the token's user.
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  BYTE user_buffer[128];
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user_buffer, sizeof user_buffer, &size));
  PSID token_sid = reinterpret_cast<TOKEN_USER*>(user_buffer)->User.Sid;
  EXPECT_TRUE(EqualSid(token_sid, sid.data()));
  CloseHandle(token);

  char name[64];
  DWORD name_size = sizeof name;
  domain_size = sizeof domain;
  ASSERT_TRUE(LookupAccountSidA(nullptr, token_sid, name, &name_size, domain, &domain_size, &use));
  EXPECT_STREQ(name, "Ann");
  EXPECT_EQ(name_size, 3u);

  Sid admins(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS);
  name_size = sizeof name;
  domain_size = sizeof domain;
  ASSERT_TRUE(LookupAccountSidA(nullptr, admins.sid, name, &name_size, domain, &domain_size, &use));
  EXPECT_EQ(std::string(domain) + "\\" + name, "BUILTIN\\Administrators");
  EXPECT_EQ(use, SidTypeAlias);

  Sid unknown(2, 21, 99);
  name_size = sizeof name;
  domain_size = sizeof domain;
  EXPECT_FALSE(LookupAccountSidA(nullptr, unknown.sid, name, &name_size, domain, &domain_size, &use));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NONE_MAPPED));
}

}  // namespace
