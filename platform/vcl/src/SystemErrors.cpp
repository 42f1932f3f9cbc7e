#include <windows.h>

#include "vcl/SysUtils.h"

AnsiString SysErrorMessage(unsigned errorCode)
{
    char buffer[256] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, errorCode,
                                  0, buffer, sizeof buffer, nullptr);
    // The system texts end in ".\r\n"; the message is used inside a sentence.
    while (length > 0 && (static_cast<unsigned char>(buffer[length - 1]) <= ' ' || buffer[length - 1] == '.'))
        --length;
    return AnsiString(buffer, length);
}
