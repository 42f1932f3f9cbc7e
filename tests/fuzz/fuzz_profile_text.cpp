// Any bytes as the text of a profile (INI) file: reading and writing it back gives the same bytes,
// a write changes the value it writes and keeps the other sections readable, and the changed bytes
// a write reports turn the old bytes into the new ones.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "model/ini_text.h"

namespace {

// The bytes after `ini`'s pending changes are laid over `before`; aborts when they differ from the
// whole text.
void check_tail(winsim::IniText& ini, const std::string& before)
{
    const std::string after = ini.encode();
    const std::optional<winsim::IniText::Tail> tail = ini.take_changes();
    std::string patched = before;
    if (tail) {
        if (tail->offset > before.size() || (!tail->to_end && tail->offset + tail->bytes.size() > before.size())) {
            std::abort();
        }
        patched = tail->to_end ? before.substr(0, tail->offset) + tail->bytes
                               : std::string(before).replace(tail->offset, tail->bytes.size(), tail->bytes);
    }
    if (patched != after) {
        std::abort();
    }
}

// The kept text answers as the same text read afresh would.
void check_same_as_fresh(const winsim::IniText& ini)
{
    const winsim::IniText fresh = winsim::IniText::decode(ini.encode());
    if (fresh.section_names() != ini.section_names()) {
        std::abort();
    }
    for (const std::string& section : ini.section_names()) {
        if (fresh.section_lines(section) != ini.section_lines(section)) {
            std::abort();
        }
        for (const std::string& key : ini.keys(section)) {
            if (fresh.value(section, key) != ini.value(section, key)) {
                std::abort();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    winsim::IniText ini = winsim::IniText::decode(bytes);
    if (ini.encode() != bytes) {
        std::abort();  // the round trip lost or changed bytes
    }
    const std::vector<std::string> sections = ini.section_names();
    for (const std::string& section : sections) {
        for (const std::string& key : ini.keys(section)) {
            ini.value(section, key);
        }
        ini.section_lines(section);
    }
    const std::string section = sections.empty() ? "Fuzz" : sections.front();
    ini.set(section, "FuzzKey", "value");
    check_tail(ini, bytes);
    if (ini.value(section, "FuzzKey") != "value") {
        std::abort();
    }
    std::string unchanged = ini.encode();
    ini.set(section, "FuzzKey", "value");  // as it is: nothing to write
    ini.set(section, "fuzzkey", "VALUE");  // the same size: only its line
    ini.set(section, "FuzzKey", "eulav");
    check_tail(ini, unchanged);
    winsim::IniText again = winsim::IniText::decode(ini.encode());
    if (again.value(section, "FuzzKey") != "eulav") {
        std::abort();
    }
    // A key and value taken from the input may hold line breaks, brackets and "=".
    std::string before = ini.encode();
    ini.set(section, "K" + bytes.substr(0, std::min<size_t>(size, 4)), bytes.substr(std::min<size_t>(size, 4), 12));
    check_tail(ini, before);
    check_same_as_fresh(ini);
    before = ini.encode();
    ini.remove_key(section, "FuzzKey");
    check_tail(ini, before);
    before = ini.encode();
    ini.remove_section(section);
    check_tail(ini, before);
    check_same_as_fresh(ini);
    return 0;
}
