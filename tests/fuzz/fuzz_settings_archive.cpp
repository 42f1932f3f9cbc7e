// Any bytes as a settings archive, read in memory and written back with a member added; when the
// archive read well (or was empty) the added member reads back as written and the old one stays.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "SettingDbArchive.h"

namespace {

const char* const kPassword = "fuzz";

std::optional<std::string> Read(const std::string& archive, const char* member)
{
    try {
        return ReadArchiveMember(archive, member, kPassword);
    } catch (const ESettingDbError&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string archive(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> text = Read(archive, "setting.db");
    std::string written;
    try {
        written = WriteArchiveMember(archive, "added.db", text.value_or("") + "[S]\r\nK=V\r\n", kPassword);
    } catch (const ESettingDbError&) {
        return 0;  // a damaged archive is refused, not rewritten
    }
    // A member that read well, or a new archive, reads back as written.
    if ((text || archive.empty()) && Read(written, "added.db") != text.value_or("") + "[S]\r\nK=V\r\n") {
        std::abort();
    }
    if (text && Read(written, "setting.db") != text) {
        std::abort();
    }
    return 0;
}
