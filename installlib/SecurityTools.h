#pragma once
// The current user's SID and the security work of the forced deletes:
// privileges, ownership of registry keys, the access-list rebuild that gives
// the user full access, and the administrator test. The advapi32 calls go
// through the entry points bound by QInstallDll_LoadDrvMgr.

#include <windows.h>

class SecurityTools {
public:
    // Takes the current user's SID from the token; it stays null when that fails.
    SecurityTools();
    ~SecurityTools();
    SecurityTools(const SecurityTools&) = delete;
    SecurityTools& operator=(const SecurityTools&) = delete;

    // SeTakeOwnershipPrivilege and SeLoadDriverPrivilege on the process token.
    bool EnableInstallPrivileges(bool enable);
    bool LookupCurrentUserSid();
    // Builds in newDescriptor (absolute, the caller's) the old descriptor's
    // DACL with one access-allowed entry for the user in front of the
    // inherited entries. The new list comes back in *newAcl whenever it was
    // allocated, also on failure; the caller frees it with LocalFree.
    bool AddUserAccessToDacl(PSECURITY_DESCRIPTOR newDescriptor, PSECURITY_DESCRIPTOR oldDescriptor,
                             DWORD accessMask, PACL* newAcl);
    // Makes the user the owner of a registry object ("MACHINE\<key path>").
    bool TakeOwnership(const char* objectName);
    // The process token holds the built-in Administrators group.
    bool IsAdministrator();

    PSID UserSid() const { return userSid_; }

private:
    PSID userSid_ = nullptr;  // LocalAlloc block
};

bool SetPrivilege(HANDLE token, const char* privilegeName, bool enable);
