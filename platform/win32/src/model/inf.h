// INF files as Setup reads them: sections of lines, "key = value, value" with %strings% replaced,
// ";" comments, "\" continuations; and the driver models of an INF for one edition of Windows.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winsim/os.h"

namespace winsim {

// One line of a section, read when it is asked for. The key and fields view the INF's text, or the
// line's own text where %strings%, quotes or a "\" continuation changed them: they stay valid while
// both the line and its InfFile live.
class InfLine {
 public:
  InfLine() = default;
  // A line with its own copy of the key and fields.
  InfLine(const std::string& key_text, const std::vector<std::string>& value_texts);

  std::string_view key;                  // empty for a line without "="
  std::vector<std::string_view> values;  // the comma-separated fields, trimmed, quotes removed

 private:
  std::unique_ptr<const std::string> own_text_;
};

class InfFile;

// The lines of a section in file order; false when the INF has no such section.
class InfSection {
 public:
  class iterator {
   public:
    InfLine operator*() const;
    iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const iterator&) const = default;

   private:
    friend class InfSection;
    iterator(const InfFile* file, const uint32_t* at) : file_(file), at_(at) {}
    const InfFile* file_;
    const uint32_t* at_;
  };

  explicit operator bool() const { return starts_ != nullptr; }
  iterator begin() const;
  iterator end() const;

 private:
  friend class InfFile;
  InfSection(const InfFile* file, const std::vector<uint32_t>* starts) : file_(file), starts_(starts) {}
  const InfFile* file_;
  const std::vector<uint32_t>* starts_;
};

class InfFile {
 public:
  // The bytes of an ANSI or UTF-16LE (with byte-order mark) file; they become the INF's text.
  // Nullopt when the text has no [Version] section with a Signature: not an INF file.
  static std::optional<InfFile> parse(std::string bytes);

  // The lines of a section (any case); valid while this InfFile lives where it is.
  InfSection section(std::string_view name) const;
  // The first value of a key in a section; empty when missing.
  std::string value(std::string_view section_name, std::string_view key) const;

 private:
  friend class InfSection;
  InfLine line_at(uint32_t start) const;

  std::string text_;                                                    // the whole file, as ANSI text
  std::map<std::string, std::vector<uint32_t>, std::less<>> sections_;  // upper-case name: where its lines start
  std::map<std::string, std::string, std::less<>> strings_;             // [Strings] by upper-case name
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
