// Any bytes as the text of a profile (INI) file: reading and writing it back gives the same bytes,
// and a write changes the value it writes and keeps the other sections readable.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "model/ini_text.h"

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
    if (ini.value(section, "FuzzKey") != "value") {
        std::abort();
    }
    winsim::IniText again = winsim::IniText::decode(ini.encode());
    if (again.value(section, "FuzzKey") != "value") {
        std::abort();
    }
    ini.remove_key(section, "FuzzKey");
    ini.remove_section(section);
    return 0;
}
