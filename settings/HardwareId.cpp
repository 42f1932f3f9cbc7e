#include "HardwareId.h"

#include <vcl/SysUtils.h>

namespace {

// The tag and the characters after it, up to `length` in all, from the first
// tag found; the part stays when neither tag is in the text.
void TakePart(const std::string& text, const char* tag, const char* otherTag, size_t length, std::string& part)
{
    size_t at = text.find(tag);
    if (at == std::string::npos && otherTag != nullptr) {
        at = text.find(otherTag);
    }
    if (at != std::string::npos) {
        part = text.substr(at, length);
    }
}

}  // namespace

void SplitHardwareId(std::string text, std::string& vid, std::string& pid, std::string& subsys, std::string& mi)
{
    text = UpperCase(text);
    TakePart(text, "VID_", "VEN_", 8, vid);
    TakePart(text, "PID_", "DEV_", 8, pid);
    TakePart(text, "SUBSYS_", nullptr, 15, subsys);
    TakePart(text, "MI_", nullptr, 5, mi);
}
