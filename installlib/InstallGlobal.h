#pragma once
// The library's rules for hardware ids: matching a device's id against a
// record, one INF model line as a record, the present devices' ids, and the
// debugger line for the last Win32 error.

#include <string>

#include "HardwareId.h"

class TStringList;

// The device text (one hardware id of a device on the machine) names the
// record's device: same bus, the VID_/PID_ (VEN_/DEV_) fields equal to the
// record's ids, and the record's SUBSYS_ part, when it has one, equal too.
// A stream record matches when the device text contains its text.
bool MatchHardwareId(const char* deviceText, const HARDWARE_ID* record);

// A trimmed, upper-cased INF model line that names a USB, PCI or stream id
// fills the zeroed record and gives true; any other line leaves it alone.
bool ParseInfLine(const char* line, HARDWARE_ID* out);

// Appends the upper-cased USB (USB, VID_, PID_) and PCI (PCI, VEN_, DEV_)
// hardware ids of the present devices. Uses setupapi linked at build time.
void ScanPresentHardwareIds(TStringList& out);

// Fills the bus kind and the ids of a record that holds one present id as its
// text (bus kind preset to 2); true when both ids are non-zero.
bool ParsePresentHardwareId(const char* text, HARDWARE_ID* record);

// Writes "<step> failed with error <code>: <system text>" for the calling
// thread's last error to the debugger output and gives it back.
std::string ReportLastError(std::string& out, const char* stepName);

// The id's upper-case hexadecimal form with at least four digits.
std::string FourDigitHex(int id);
// The value of the four hexadecimal digits right after the first tag in the
// text; 0 when the tag is missing or not followed by four hexadecimal digits.
int HexIdAfter(const std::string& text, const char* tag);
// The record's id text, read no further than its 256 characters.
std::string RecordText(const HARDWARE_ID* record);
