// Any bytes as the text of a settings file, read as lines into a setting and
// written back.

#include <cstddef>
#include <cstdint>
#include <string>

#include <vcl/Classes.h>
#include <winsim/builder.h>

#include "HwSettingIO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto machine = winsim::MachineBuilder("xp32").make_current();
    TStringList lines;
    lines.SetText(std::string(reinterpret_cast<const char*>(data), size));
    // The first header names the section to read, as the product list does.
    std::string section = "XN925";
    for (int i = 0; i < lines.Count(); ++i) {
        if (HwSettingIO::IsSectionHeader(lines.Strings(i))) {
            const std::string header = Trim(lines.Strings(i));
            section = header.substr(1, header.size() - 2);
            break;
        }
    }
    HwSettingIO setting(&lines, section);
    TStringList written;
    setting.SaveToLines(&written);
    return 0;
}
