#include "AdminRights.h"

#include <cstring>

bool EnableTokenPrivilege(HANDLE token, const char* privilegeName, bool enable)
{
    TOKEN_PRIVILEGES privileges = {};
    if (!LookupPrivilegeValueA(nullptr, privilegeName, &privileges.Privileges[0].Luid)) {
        return false;
    }
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    return AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) != FALSE;
}

bool HasLoadDriverPrivilege()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), READ_CONTROL | TOKEN_QUERY, &token)) {
        return false;
    }
    alignas(TOKEN_PRIVILEGES) BYTE buffer[2048];
    DWORD length = 0;
    if (!GetTokenInformation(token, TokenPrivileges, buffer, sizeof(buffer), &length)) {
        CloseHandle(token);
        return false;
    }
    const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer);
    bool result = false;
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
        LUID luid = privileges->Privileges[i].Luid;
        char name[512];
        DWORD nameLength = sizeof(name);
        if (!LookupPrivilegeNameA(nullptr, &luid, name, &nameLength)) {
            continue;
        }
        if (std::strcmp(name, SE_LOAD_DRIVER_NAME) != 0) {
            continue;
        }
        HANDLE adjustToken = nullptr;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &adjustToken)) {
            result = (privileges->Privileges[i].Attributes &
                      (SE_PRIVILEGE_ENABLED_BY_DEFAULT | SE_PRIVILEGE_ENABLED)) != 0 ||
                     EnableTokenPrivilege(adjustToken, SE_LOAD_DRIVER_NAME, true);
            CloseHandle(adjustToken);
        }
        break;
    }
    CloseHandle(token);
    return result;
}
