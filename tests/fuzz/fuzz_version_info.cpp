// Any bytes as a file on the machine's drive read by the version functions, or (the first byte
// says which) as the version block they give back: every value VerQueryValueA finds lies inside the
// information block GetFileVersionInfoA filled, and every text ends there.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>
#include <winsim/builder.h>

namespace {

const char* const kPaths[] = {
    "\\",
    "\\VarFileInfo\\Translation",
    "\\StringFileInfo\\040904B0\\ProductName",
    "\\StringFileInfo\\040904b0\\FileVersion",
    "\\StringFileInfo",
    "\\\\StringFileInfo\\\\040904B0\\",
    "",
};

// Asks for every path and checks that each answer lies inside the block.
void Query(const std::vector<char>& block)
{
    const char* begin = block.data();
    const char* end = begin + block.size();
    for (const char* path : kPaths) {
        LPVOID value = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(block.data(), path, &value, &length)) {
            continue;
        }
        const char* at = static_cast<const char*>(value);
        if (at < begin || at > end || length > size_t(end - at)) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto machine = winsim::MachineBuilder("xp32").folder("C:\\Fuzz").make_current();
    if (size == 0) {
        return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        // The block as GetFileVersionInfoA lays it out: as long as its first word says, then as
        // much room again.
        const size_t length = bytes.size() < 2 ? 0 : size_t(uint8_t(bytes[0]) | uint8_t(bytes[1]) << 8);
        if (length < 6 || length > bytes.size()) {
            return 0;
        }
        std::vector<char> block(bytes.begin(), bytes.begin() + long(length));
        block.resize(2 * length);
        Query(block);
        return 0;
    }
    machine->files().write("C:\\Fuzz\\x.sys", bytes);
    DWORD handle = 0;
    const DWORD length = GetFileVersionInfoSizeA("C:\\Fuzz\\x.sys", &handle);
    if (length == 0) {
        return 0;
    }
    std::vector<char> block(length);
    if (!GetFileVersionInfoA("C:\\Fuzz\\x.sys", 0, length, block.data())) {
        std::abort();  // the size was given, so the block is there
    }
    Query(block);
    return 0;
}
