#include "SettingDbPassword.h"

#include <windows.h>

#include <vcl/Registry.h>

std::string GetSettingDbPassword()
{
    TRegistry registry(KEY_READ);
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    if (registry.OpenKeyReadOnly(SettingDbPasswordKey) &&
        registry.GetDataType(SettingDbPasswordValue) == rdString) {
        const AnsiString password = registry.ReadString(SettingDbPasswordValue);
        if (!password.empty()) {
            return password;
        }
    }
    return DefaultSettingDbPassword;
}
