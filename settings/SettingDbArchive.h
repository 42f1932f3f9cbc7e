#pragma once
// The settings database archive in memory: a ZIP archive whose member holds
// the database as INI text, deflated and encrypted with the traditional
// PKWARE method. Nothing of it is written to disk here.

#include <optional>
#include <string>

#include <vcl/SysUtils.h>

// An archive that cannot be read (wrong password, damaged) or written. The
// message names the reason, never the password.
class ESettingDbError : public Exception {
public:
    using Exception::Exception;
};

// The member's text; nullopt when the archive has no such member (names
// compare without regard to case).
std::optional<std::string> ReadArchiveMember(const std::string& archive, const char* memberName,
                                             const std::string& password);

// The archive with the member added or replaced; other members stay as they
// are. An empty archive text starts a new archive.
std::string WriteArchiveMember(const std::string& archive, const char* memberName, const std::string& text,
                               const std::string& password);
