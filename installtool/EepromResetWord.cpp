#include "EepromResetWord.h"

#include <algorithm>
#include <cctype>

#include <windows.h>

#include <vcl/Registry.h>

std::string GetEepromResetWord()
{
    TRegistry registry(KEY_READ);
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!registry.OpenKeyReadOnly(EepromResetWordKey) || registry.GetDataType(EepromResetWordValue) != rdString) {
        return DefaultEepromResetWord;
    }
    const std::string word = registry.ReadString(EepromResetWordValue);
    const bool plain =
        !word.empty() && std::all_of(word.begin(), word.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
    if (!plain) {
        OutputDebugStringA("refused EEPROM reset word: the default is used");
    }
    return plain ? word : std::string(DefaultEepromResetWord);
}
