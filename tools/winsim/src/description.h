// Machine descriptions: a JSON file that says what a new machine holds.
//
//   {
//     "os": "xp32",                       preset name (required)
//     "media_center": true,
//     "service_pack": {"text": "Service Pack 3", "major": 3, "minor": 0},
//     "user": {"name": "Administrator", "administrator": true},
//     "other_users": [{"name": "Admin", "administrator": true, "password": "..."}],
//     "elevation_prompt": {"approve": false},     or {"administrator": "Admin"}
//     "program": "C:\\Program Files\\Vendor\\qInst_Tools.exe",
//     "folders": ["C:\\Data"],
//     "files": [{"path": "C:\\Data\\a.ini", "text": "..."},
//               {"path": "C:\\Data\\b.ini", "source": "b.ini"}],   source: beside the description
//     "registry": [{"key": "HKLM\\SOFTWARE\\Vendor", "name": "Count", "type": "REG_DWORD", "data": 3}],
//     "usb_devices": [{"vendor": "1E3B", "product": "2351", "interfaces": 2},
//                     {"vendor": "1E3B", "product": "3011", "second_stage": {"product": "3012", "delay_ms": 1500},
//                      "after_ms": 5000}]
//   }
//
// Registry data: a string for REG_SZ and REG_EXPAND_SZ, a number for REG_DWORD, a list of strings
// for REG_MULTI_SZ, a hex string ("01 0A FF") for REG_BINARY; an entry without "name" only makes
// the key.
// USB devices are plugged in when the machine is made (or "after_ms" of machine time later); ids are
// hexadecimal; "interfaces" makes a composite device, "second_stage" a device that loads its
// firmware and comes back as another product once a driver is installed on it.
// A user may have a "password" (the machine keeps a salted hash of it); "administrator" is true
// for the user by default and false for other users.
// "elevation_prompt" is how User Account Control's prompt is answered when a program asks to run
// elevated: an administrator approves unless "approve" is false; a standard user types the
// credentials of the named "administrator", else cancels.
// The "program" is the program that runs on the machine; when it is a program built here
// (qInst_Tools.exe) its file on the drive starts that program.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "winsim/builder.h"

namespace winsim_tool {

// A description file that cannot be read or holds something unknown.
class DescriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The builder the description asks for; `os` names another preset in place of the description's.
winsim::MachineBuilder builder_from_description(const std::filesystem::path& file, const std::string& os = {});

}  // namespace winsim_tool
