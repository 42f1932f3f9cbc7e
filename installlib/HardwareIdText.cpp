#include <cctype>
#include <cstring>

#include <vcl/SysUtils.h>

#include "InstallGlobal.h"

std::string FourDigitHex(int id)
{
    return IntToHex(id, 4);
}

int HexIdAfter(const std::string& text, const char* tag)
{
    const size_t tagAt = text.find(tag);
    if (tagAt == std::string::npos)
        return 0;
    const std::string digits = text.substr(tagAt + std::strlen(tag), 4);
    if (digits.size() != 4)
        return 0;
    for (char digit : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(digit)))
            return 0;
    }
    return std::stoi(digits, nullptr, 16);
}

std::string RecordText(const HARDWARE_ID* record)
{
    return std::string(record->HardwareId, strnlen(record->HardwareId, sizeof(record->HardwareId)));
}
