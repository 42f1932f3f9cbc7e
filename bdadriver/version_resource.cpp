// The driver file's version resource: a VS_VERSIONINFO block, built at compile time and kept in the
// module's resource section, where the platform's version functions find it.
#include <stddef.h>
#include <stdint.h>

namespace {

struct VersionString {
    const char16_t* key;
    const char16_t* value;
};

const uint32_t kVersionMs = 0x00010000;  // 1.0
const uint32_t kVersionLs = 0x00000016;  // 0.22

constexpr VersionString kStrings[] = {
    {u"Comments", u"BDA driver for Nembra NTR5146 DVB-T USB2.0 adapter"},
    {u"CompanyName", u"Nembra"},
    {u"FileDescription", u"DVB-T USB2.0 adapter BDA driver"},
    {u"FileVersion", u"1.0.0.22"},
    {u"InternalName", u"ntrbda2"},
    {u"OriginalFilename", u"ntrbda2.sys"},
    {u"ProductName", u"NTR5146 DVB-T USB2.0 adapter BDA driver"},
    {u"ProductVersion", u"1.0.0.22"},
};

// Fixed file information: signature, structure version, file and product versions, flags mask and
// flags, VOS_NT, VFT_DRV, VFT2_DRV_SYSTEM, no date.
constexpr uint32_t kFixedFileInfo[13] = {0xFEEF04BD, 0x00010000, kVersionMs, kVersionLs, kVersionMs, kVersionLs,
                                         0x3F,       0,          0x00040000, 3,          7,          0,
                                         0};
const uint32_t kTranslation = 0x04B00409;  // US English, Unicode

constexpr size_t kCapacity = 2048;

// Writes the nested blocks: each starts 32-bit aligned with its length, value length, type and
// key, and its length, set when it closes, covers its value and children.
struct Writer {
    uint8_t bytes[kCapacity] = {};
    size_t size = 0;

    constexpr void Word(uint32_t value)
    {
        bytes[size++] = uint8_t(value & 0xFF);
        bytes[size++] = uint8_t(value >> 8 & 0xFF);
    }
    constexpr void Dword(uint32_t value)
    {
        Word(value & 0xFFFF);
        Word(value >> 16);
    }
    constexpr void Text(const char16_t* text)
    {
        while (*text != 0) {
            Word(*text++);
        }
        Word(0);
    }
    constexpr void Align()
    {
        while (size % 4 != 0) {
            bytes[size++] = 0;
        }
    }
    constexpr size_t Open(const char16_t* key, uint32_t valueLength, uint32_t type)
    {
        Align();
        size_t start = size;
        Word(0);
        Word(valueLength);
        Word(type);
        Text(key);
        Align();
        return start;
    }
    constexpr void Close(size_t start)
    {
        size_t length = size - start;
        bytes[start] = uint8_t(length & 0xFF);
        bytes[start + 1] = uint8_t(length >> 8 & 0xFF);
    }
};

constexpr size_t TextWords(const char16_t* text)
{
    size_t words = 1;
    while (*text++ != 0) {
        ++words;
    }
    return words;
}

constexpr Writer BuildVersionInfo()
{
    const uint32_t kBinary = 0;
    const uint32_t kText = 1;
    Writer w;
    size_t root = w.Open(u"VS_VERSION_INFO", sizeof(kFixedFileInfo), kBinary);
    for (uint32_t word : kFixedFileInfo) {
        w.Dword(word);
    }
    size_t stringFileInfo = w.Open(u"StringFileInfo", 0, kText);
    size_t table = w.Open(u"040904B0", 0, kText);
    for (const VersionString& string : kStrings) {
        size_t entry = w.Open(string.key, uint32_t(TextWords(string.value)), kText);
        w.Text(string.value);
        w.Close(entry);
    }
    w.Close(table);
    w.Close(stringFileInfo);
    size_t varFileInfo = w.Open(u"VarFileInfo", 0, kText);
    size_t var = w.Open(u"Translation", sizeof(kTranslation), kBinary);
    w.Dword(kTranslation);
    w.Close(var);
    w.Close(varFileInfo);
    w.Close(root);
    return w;
}

constexpr Writer kVersionInfo = BuildVersionInfo();

struct VersionResource {
    uint8_t bytes[kVersionInfo.size];
};

constexpr VersionResource Copy()
{
    VersionResource resource = {};
    for (size_t i = 0; i < kVersionInfo.size; ++i) {
        resource.bytes[i] = kVersionInfo.bytes[i];
    }
    return resource;
}

}  // namespace

// The resource section of the driver file.
extern "C" __attribute__((section(".rsrc"), used)) const VersionResource NtrbdaVersionResource = Copy();
