// INF files as Setup reads them: sections of lines, "key = value, value" with %strings% replaced,
// ";" comments, "\" continuations; and the driver models of an INF for one edition of Windows.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winsim/os.h"

namespace winsim {

struct InfLine {
  std::string key;                  // empty for a line without "="
  std::vector<std::string> values;  // the comma-separated fields, trimmed, quotes removed
};

class InfFile {
 public:
  // The bytes of an ANSI or UTF-16LE (with byte-order mark) file. Nullopt when the text has no
  // [Version] section with a Signature: not an INF file.
  static std::optional<InfFile> parse(std::string_view bytes);

  // The lines of a section (any case); null when there is no such section.
  const std::vector<InfLine>* section(std::string_view name) const;
  // The first value of a key in a section; empty when missing.
  std::string value(std::string_view section_name, std::string_view key) const;

 private:
  std::map<std::string, std::vector<InfLine>> sections_;  // by upper-case name
};

// One device of a models section: "%Desc% = InstallSection, HardwareId, CompatibleId...".
struct InfModel {
  std::string description;
  std::string manufacturer;
  std::string install_section;  // as named in the models section
  std::vector<std::string> ids;
};

// The models the INF offers on this edition (decorated models sections: NTamd64 on 64-bit
// Windows, else NTx86, NT or none).
std::vector<InfModel> inf_models(const InfFile& inf, const OsDescription& os);

// The install section actually used for this edition: "Install.NTamd64", "Install.NTx86",
// "Install.NT" or "Install", the first that exists. Nullopt when none does.
std::optional<std::string> decorated_install_section(const InfFile& inf, const OsDescription& os,
                                                     std::string_view install_section);

}  // namespace winsim
