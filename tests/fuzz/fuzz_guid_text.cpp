// Any bytes as a GUID text, read by the machine's strict reader (registry and INF texts) and by the
// generator's lenient one (settings and stored name|CLSID texts): a text the strict reader takes is
// the upper-case form it writes back and the lenient reader takes it as the same GUID; a GUID either
// reads is written as a text both read back unchanged.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "GuidText.h"
#include "model/guid_text.h"

namespace {

bool SameGuid(const GUID& a, const GUID& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string Upper(std::string text)
{
    for (char& c : text) {
        c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// The written text of the GUID reads back as the same GUID through every reader.
void CheckWrittenForm(const GUID& guid)
{
    const std::string text = winsim::guid_text(guid);
    const std::optional<GUID> strict = winsim::parse_guid(text);
    GUID lenient{};
    GUID stored{};
    if (GuidToText(guid) != text || !strict || !SameGuid(*strict, guid) || !ParseGuidText(text, &lenient) ||
        !SameGuid(lenient, guid) || !ParseStoredClsid("Name|" + text, &stored) || !SameGuid(stored, guid)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const std::optional<GUID> strict = winsim::parse_guid(text)) {
        GUID lenient{};
        if (winsim::guid_text(*strict) != Upper(text) || !ParseGuidText(text, &lenient) ||
            !SameGuid(lenient, *strict)) {
            std::abort();
        }
        CheckWrittenForm(*strict);
    }
    GUID guid{};
    if (ParseGuidText(text, &guid)) {
        CheckWrittenForm(guid);
    }
    if (ParseStoredClsid(text, &guid)) {
        CheckWrittenForm(guid);
    }
    TextAfterBar(text);
    TextBeforeBar(text);
    return 0;
}
