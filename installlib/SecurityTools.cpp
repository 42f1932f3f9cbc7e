#include "SecurityTools.h"

#include <aclapi.h>

#include "EntryPoints.h"
#include "InstallGlobal.h"

namespace {

constexpr DWORD TokenGroupsBufferSize = 1024;
constexpr DWORD EmptyAclBytes = sizeof(ACL);
constexpr DWORD AppendAtEnd = 0xFFFFFFFF;  // AddAce index that appends

void Report(const char* step)
{
    std::string text;
    ReportLastError(text, step);
}

bool SecurityBound()
{
    return BoundApi.InitializeSecurityDescriptor && BoundApi.GetSecurityDescriptorDacl && BoundApi.GetAclInformation &&
           BoundApi.InitializeAcl && BoundApi.GetAce && BoundApi.AddAce && BoundApi.AddAccessAllowedAceEx &&
           BoundApi.SetSecurityDescriptorDacl && BoundApi.GetSecurityDescriptorControl &&
           BoundApi.SetSecurityDescriptorControl && BoundApi.EqualSid && BoundApi.GetLengthSid;
}

}  // namespace

bool SetPrivilege(HANDLE token, const char* privilegeName, bool enable)
{
    if (!BoundApi.LookupPrivilegeValueA || !BoundApi.AdjustTokenPrivileges)
        return false;
    TOKEN_PRIVILEGES privileges = {};
    if (!BoundApi.LookupPrivilegeValueA(nullptr, privilegeName, &privileges.Privileges[0].Luid)) {
        Report("LookupPrivilegeValue");
        return false;
    }
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    if (!BoundApi.AdjustTokenPrivileges(token, FALSE, &privileges, sizeof(privileges), nullptr, nullptr)) {
        Report("AdjustTokenPrivileges");
        return false;
    }
    return true;
}

// The user of the calling thread's token, or of the process token when the
// thread has none; a LocalAlloc block the caller frees, null on failure.
TOKEN_USER* ReadTokenUser()
{
    if (!BoundApi.OpenThreadToken || !BoundApi.OpenProcessToken || !BoundApi.GetTokenInformation)
        return nullptr;
    HANDLE token = nullptr;
    if (!BoundApi.OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
        if (GetLastError() != ERROR_NO_TOKEN)
            return nullptr;
        if (!BoundApi.OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return nullptr;
    }
    TOKEN_USER* user = nullptr;
    DWORD size = 0;
    if (!BoundApi.GetTokenInformation(token, TokenUser, nullptr, 0, &size) &&
        GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        user = static_cast<TOKEN_USER*>(LocalAlloc(LPTR, size));
        if (user != nullptr && !BoundApi.GetTokenInformation(token, TokenUser, user, size, &size)) {
            LocalFree(user);
            user = nullptr;
        }
    }
    CloseHandle(token);
    return user;
}

SecurityTools::SecurityTools()
{
    LookupCurrentUserSid();
}

SecurityTools::~SecurityTools()
{
    if (userSid_ != nullptr)
        LocalFree(userSid_);
}

bool SecurityTools::EnableInstallPrivileges(bool enable)
{
    if (!BoundApi.OpenProcessToken)
        return false;
    HANDLE token = nullptr;
    if (!BoundApi.OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token))
        return false;
    bool result = true;
    if (!SetPrivilege(token, SE_TAKE_OWNERSHIP_NAME, enable)) {
        OutputDebugStringA("SetPrivilege(SE_TAKE_OWNERSHIP_NAME) False");
        result = false;
    } else if (!SetPrivilege(token, SE_LOAD_DRIVER_NAME, enable)) {
        OutputDebugStringA("SetPrivilege(SE_LOAD_DRIVER_NAME) False");
        result = false;
    }
    CloseHandle(token);
    return result;
}

// The SID is copied from the token itself: looking the user's name up could
// give a same-named group or account instead.
bool SecurityTools::LookupCurrentUserSid()
{
    TOKEN_USER* user = ReadTokenUser();
    if (user == nullptr || !BoundApi.GetLengthSid || !BoundApi.CopySid) {
        Report("GetTokenInformation()");
        if (user != nullptr)
            LocalFree(user);
        return false;
    }
    const DWORD sidSize = BoundApi.GetLengthSid(user->User.Sid);
    PSID sid = LocalAlloc(LPTR, sidSize);
    if (sid == nullptr) {
        Report("HeapAlloc()");
        LocalFree(user);
        return false;
    }
    const bool copied = BoundApi.CopySid(sidSize, sid, user->User.Sid) != FALSE;
    LocalFree(user);
    if (!copied) {
        Report("CopySid()");
        LocalFree(sid);
        return false;
    }
    if (userSid_ != nullptr)
        LocalFree(userSid_);
    userSid_ = sid;
    return true;
}

bool SecurityTools::AddUserAccessToDacl(PSECURITY_DESCRIPTOR newDescriptor, PSECURITY_DESCRIPTOR oldDescriptor,
                                        DWORD accessMask, PACL* newAcl)
{
    *newAcl = nullptr;
    if (userSid_ == nullptr || !SecurityBound())
        return false;

    if (!BoundApi.InitializeSecurityDescriptor(newDescriptor, SECURITY_DESCRIPTOR_REVISION)) {
        Report("InitializeSecurityDescriptor()");
        return false;
    }

    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL oldAcl = nullptr;
    if (!BoundApi.GetSecurityDescriptorDacl(oldDescriptor, &present, &oldAcl, &defaulted)) {
        Report("GetSecurityDescriptorDacl()");
        return false;
    }
    ACL_SIZE_INFORMATION oldSize = {0, EmptyAclBytes, 0};
    if (!present || oldAcl == nullptr) {
        oldAcl = nullptr;
    } else if (!BoundApi.GetAclInformation(oldAcl, &oldSize, sizeof(oldSize), AclSizeInformation)) {
        Report("GetAclInformation()");
        return false;
    }

    const DWORD aclSize = oldSize.AclBytesInUse + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) +
                          BoundApi.GetLengthSid(userSid_);
    PACL acl = static_cast<PACL>(LocalAlloc(LPTR, aclSize));
    if (acl == nullptr) {
        Report("HeapAlloc()");
        return false;
    }
    *newAcl = acl;
    if (!BoundApi.InitializeAcl(acl, aclSize, ACL_REVISION)) {
        Report("InitializeAcl()");
        return false;
    }

    // The old explicit entries without the user's, then the user's new
    // entry, then the inherited entries as they were.
    DWORD index = 0;
    for (; index < oldSize.AceCount; ++index) {
        ACE_HEADER* ace = nullptr;
        if (!BoundApi.GetAce(oldAcl, index, reinterpret_cast<LPVOID*>(&ace))) {
            Report("GetAce()");
            return false;
        }
        if (ace->AceFlags & INHERITED_ACE)
            break;
        if (ace->AceType == ACCESS_ALLOWED_ACE_TYPE || ace->AceType == ACCESS_DENIED_ACE_TYPE) {
            PSID aceSid = &reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
            if (BoundApi.EqualSid(aceSid, userSid_))
                continue;
        }
        if (!BoundApi.AddAce(acl, ACL_REVISION, AppendAtEnd, ace, ace->AceSize)) {
            Report("AddAce()");
            return false;
        }
    }
    if (!BoundApi.AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE, accessMask, userSid_)) {
        Report("AddAccessAllowedAce()");
        return false;
    }
    for (; index < oldSize.AceCount; ++index) {
        ACE_HEADER* ace = nullptr;
        if (!BoundApi.GetAce(oldAcl, index, reinterpret_cast<LPVOID*>(&ace))) {
            Report("GetAce()");
            return false;
        }
        if (!BoundApi.AddAce(acl, ACL_REVISION, AppendAtEnd, ace, ace->AceSize)) {
            Report("AddAce()");
            return false;
        }
    }

    if (!BoundApi.SetSecurityDescriptorDacl(newDescriptor, TRUE, acl, FALSE)) {
        Report("SetSecurityDescriptorDacl()");
        return false;
    }

    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!BoundApi.GetSecurityDescriptorControl(oldDescriptor, &control, &revision)) {
        Report("GetSecurityDescriptorControl()");
        return false;
    }
    SECURITY_DESCRIPTOR_CONTROL bits = 0;
    if (control & SE_DACL_AUTO_INHERITED)
        bits = SE_DACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED;
    else if (control & SE_DACL_PROTECTED)
        bits = SE_DACL_PROTECTED;
    if (bits != 0 && !BoundApi.SetSecurityDescriptorControl(newDescriptor, bits, bits)) {
        Report("SetSecurityDescriptorControl()");
        return false;
    }
    return true;
}

bool SecurityTools::TakeOwnership(const char* objectName)
{
    if (userSid_ == nullptr || !BoundApi.SetNamedSecurityInfoA)
        return false;
    EnableInstallPrivileges(true);
    return BoundApi.SetNamedSecurityInfoA(const_cast<char*>(objectName), SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION,
                                          userSid_, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool SecurityTools::IsAdministrator()
{
    if (!BoundApi.OpenProcessToken || !BoundApi.GetTokenInformation || !BoundApi.AllocateAndInitializeSid ||
        !BoundApi.EqualSid || !BoundApi.FreeSid)
        return false;

    HANDLE token = nullptr;
    if (!BoundApi.OpenProcessToken(GetCurrentProcess(), TOKEN_READ, &token))
        return false;
    alignas(TOKEN_GROUPS) BYTE buffer[TokenGroupsBufferSize];
    DWORD size = 0;
    const bool read = BoundApi.GetTokenInformation(token, TokenGroups, buffer, sizeof(buffer), &size) != FALSE;
    CloseHandle(token);
    if (!read)
        return false;

    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!BoundApi.AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                           0, 0, 0, 0, &administrators))
        return false;
    const TOKEN_GROUPS* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer);
    bool member = false;
    // A group for deny only (the filtered token of an administrator under UAC)
    // grants nothing.
    for (DWORD i = 0; i < groups->GroupCount && !member; ++i)
        member = (groups->Groups[i].Attributes & SE_GROUP_USE_FOR_DENY_ONLY) == 0 &&
                 BoundApi.EqualSid(groups->Groups[i].Sid, administrators) != FALSE;
    BoundApi.FreeSid(administrators);
    return member;
}
