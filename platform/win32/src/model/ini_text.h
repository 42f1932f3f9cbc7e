// The text of a profile (INI) file, ANSI or UTF-16LE with a byte-order mark, as Windows' profile
// calls see it: "[name]" headers, "key=value" entries, ";" comments, lines without "=" (no key, but
// read with their section); names compare without case, the first match wins, keys and values are
// trimmed. Writes change or add one line and keep every other byte of the file; a value written
// again as it is changes nothing.
//
// The lines are kept by section with an index of section names and of each section's keys, so a
// look-up or a write costs what its section's key costs, not what the file costs. A write notes
// which bytes of the file differ: the changed line when its size stays, else the file's tail.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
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
  // The entries of the first section of that name as "key=value" lines, with its lines without "=".
  std::vector<std::string> section_lines(const std::string& section) const;
  // The trimmed value of the first matching key of the first matching section.
  std::optional<std::string> value(const std::string& section, const std::string& key) const;

  void set(const std::string& section, const std::string& key, const std::string& value);
  void remove_key(const std::string& section, const std::string& key);
  void remove_section(const std::string& section);

  // The bytes changed by the writes since the last call: at `offset` the file holds `bytes`; when
  // `to_end`, they run to its end (its size is offset + bytes.size()), else the size stays.
  // Nullopt when nothing changed.
  struct Tail {
    size_t offset = 0;
    std::string bytes;
    bool to_end = false;
  };
  std::optional<Tail> take_changes();

 private:
  enum class Kind { Blank, Comment, Header, Entry, Other };
  struct Parsed {
    Kind kind = Kind::Blank;
    std::string name;   // header name or key
    std::string value;  // entry value
  };
  struct Line {
    Line(std::u16string text, std::u16string end);
    size_t units() const { return text.size() + end.size(); }
    std::u16string text;
    std::u16string end;  // "\r\n", "\n", "\r" or empty on a last line without a line end
    Parsed parsed;       // what the text means, worked out once
  };
  // The lines before the first header (no header), or a header and the lines up to the next one.
  struct Section {
    std::vector<Line> lines;
    std::unordered_map<std::string, size_t> keys;  // upper-case key -> index of its first line
    size_t units = 0;                              // text units of all its lines
  };
  struct Position {
    size_t section;
    size_t line;
  };

  static Parsed parse_line(const std::u16string& line);
  void add_line(Line line);  // during decoding: the next line of the file
  void index_keys(size_t section);
  void index_sections();
  const Section* find_section(const std::string& section) const;
  std::optional<Position> find_entry(const std::string& section, const std::string& key) const;
  size_t byte_offset(Position position) const;
  // Notes a change of the line at `position`; `same_size` when its bytes keep their number.
  void note_change(Position position, bool same_size);
  void replace_line(Position position, Line line);
  void insert_line(Position position, Line line);
  // Writes the line's bytes at `out`; returns the end of what it wrote.
  char* put_bytes(char* out, const Line& line) const;
  std::u16string line_end() const;
  // A written line that would change how the file splits (a header or a line break inside an
  // entry) is taken in by reading the whole text again.
  static bool splits_differently(const Line& line, Kind expected);
  void decode_again();

  bool utf16_ = false;
  std::string prefix_;    // byte-order mark
  std::string odd_tail_;  // a stray last byte of a UTF-16 file
  std::vector<Section> sections_{1};  // sections_[0] holds the lines before the first header
  std::unordered_map<std::string, size_t> section_index_;  // upper-case name -> first section
  // The changed bytes since take_changes: from the first changed line to the end of the last one,
  // or to the end of the file once a change moved the bytes behind it.
  std::optional<size_t> changed_from_;
  size_t changed_to_ = 0;
  bool changes_move_tail_ = false;
};

// One pair of matching surrounding quotes removed.
std::string strip_quotes(const std::string& value);

}  // namespace winsim
