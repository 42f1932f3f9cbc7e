// The text of a profile (INI) file, ANSI or UTF-16LE with a byte-order mark, as Windows' profile
// calls see it: "[name]" headers, "key=value" entries, ";" comments; names compare without case,
// the first match wins, keys and values are trimmed. Writes change or add one line and keep every
// other byte of the file.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace winsim {

class IniText {
 public:
  static IniText decode(const std::string& bytes);
  std::string encode() const;

  std::vector<std::string> section_names() const;
  bool has_section(const std::string& section) const;
  // The keys of the first section of that name, in file order.
  std::vector<std::string> keys(const std::string& section) const;
  // The entries of the first section of that name as "key=value" lines.
  std::vector<std::string> section_lines(const std::string& section) const;
  // The trimmed value of the first matching key of the first matching section.
  std::optional<std::string> value(const std::string& section, const std::string& key) const;

  void set(const std::string& section, const std::string& key, const std::string& value);
  void remove_key(const std::string& section, const std::string& key);
  void remove_section(const std::string& section);

 private:
  enum class Kind { Blank, Comment, Header, Entry, Other };
  struct Parsed {
    Kind kind = Kind::Blank;
    std::string name;   // header name or key
    std::string value;  // entry value
    bool has_value = false;
  };
  struct Line {
    Line(std::u16string text, std::u16string end);
    std::u16string text;
    std::u16string end;  // "\r\n", "\n" or empty on a last line without a line end
    Parsed parsed;       // what the text means, worked out once
  };

  static Parsed parse_line(const std::u16string& line);
  const Parsed& parse(size_t index) const { return lines_[index].parsed; }
  std::optional<size_t> find_header(const std::string& section) const;
  size_t section_end(size_t header) const;  // index of the next header or the line count
  std::optional<size_t> find_entry(const std::string& section, const std::string& key) const;
  std::u16string line_end() const;

  bool utf16_ = false;
  std::string prefix_;  // byte-order mark
  std::string odd_tail_;  // a stray last byte of a UTF-16 file
  std::vector<Line> lines_;
};

// One pair of matching surrounding quotes removed.
std::string strip_quotes(const std::string& value);

}  // namespace winsim
