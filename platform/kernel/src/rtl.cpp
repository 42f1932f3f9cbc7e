// Run-time library helpers and the debugger output.
#include "internal.h"

#include <cstdarg>
#include <cstdio>

namespace ksim {

std::u16string ToU16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::string ToUtf8(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 128 ? char(c) : '?';
    return out;
}

std::u16string Lower(std::u16string text) {
    for (auto& c : text)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return text;
}

std::u16string FromUnicodeString(PCUNICODE_STRING string) {
    if (string == nullptr || string->Buffer == nullptr) return {};
    return std::u16string(string->Buffer, string->Length / sizeof(WCHAR));
}

std::u16string GuidText(const GUID& guid) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                  guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return ToU16(text);
}

namespace {
ULONG LogFormatted(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0) std::vsnprintf(line.data(), line.size() + 1, format, args);
    Kernel::Current().AppendLog(std::move(line));
    return STATUS_SUCCESS;
}
}  // namespace

}  // namespace ksim

extern "C" {

SIZE_T RtlCompareMemoryBytes(const VOID* Source1, const VOID* Source2, SIZE_T Length) {
    auto a = static_cast<const UCHAR*>(Source1);
    auto b = static_cast<const UCHAR*>(Source2);
    SIZE_T i = 0;
    while (i < Length && a[i] == b[i]) ++i;
    return i;
}

VOID RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString) {
    SIZE_T length = 0;
    if (SourceString != nullptr)
        while (SourceString[length] != 0) ++length;
    DestinationString->Buffer = const_cast<PWSTR>(SourceString);
    DestinationString->Length = USHORT(length * sizeof(WCHAR));
    DestinationString->MaximumLength = SourceString != nullptr ? USHORT((length + 1) * sizeof(WCHAR)) : 0;
}

BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2, BOOLEAN CaseInSensitive) {
    auto a = ksim::FromUnicodeString(String1);
    auto b = ksim::FromUnicodeString(String2);
    return CaseInSensitive ? ksim::Lower(a) == ksim::Lower(b) : a == b;
}

VOID RtlFreeUnicodeString(PUNICODE_STRING UnicodeString) {
    if (UnicodeString->Buffer != nullptr) ExFreePool(UnicodeString->Buffer);
    UnicodeString->Buffer = nullptr;
    UnicodeString->Length = UnicodeString->MaximumLength = 0;
}

ULONG DbgPrint(PCSTR Format, ...) {
    va_list args;
    va_start(args, Format);
    ULONG result = ksim::LogFormatted(Format, args);
    va_end(args);
    return result;
}

ULONG DbgPrintEx(ULONG, ULONG, PCSTR Format, ...) {
    va_list args;
    va_start(args, Format);
    ULONG result = ksim::LogFormatted(Format, args);
    va_end(args);
    return result;
}
}
