/*
 * Splits a profile file into lines grouped by section, answers look-ups through indexes of names,
 * and writes edits back with the other bytes kept. decode builds the sections and both indexes;
 * encode joins the stored lines again from their original text, not from the parsed names and
 * values. Edits go through note_change, which widens one pending byte range, and take_changes
 * hands that range out and clears it. The line texts, the unit totals of the sections and the two
 * indexes must agree after every edit, since offsets and look-ups are worked out from them.
 */
#include "ini_text.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "winsim/files.h"

namespace winsim {

namespace {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f'; }

std::u16string_view trim(std::u16string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Units above 255 have no ANSI form here and read as "?".
std::string to_ansi(std::u16string_view text) {
  // Gives one byte per unit, so from_ansi turns the result back into the same units wherever these
  // were below 256.
  std::string ansi(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) ansi[i] = text[i] < 256 ? char(text[i]) : '?';
  return ansi;
}

std::u16string from_ansi(const std::string& text) {
  std::u16string units(text.size(), u'\0');
  // Without the unsigned step a byte such as 0xE9 could be sign-extended to 0xFFE9 where char is
  // signed.
  for (size_t i = 0; i < text.size(); ++i) units[i] = char16_t((unsigned char)text[i]);
  return units;
}

}  // namespace

std::string strip_quotes(const std::string& value) {
  // The size test keeps a single quote character from counting as both ends; a pair with nothing
  // between gives an empty text.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

IniText IniText::decode(const std::string& bytes) {
  IniText ini;
  std::u16string units;
  if (bytes.size() >= 2 && (unsigned char)bytes[0] == 0xFF && (unsigned char)bytes[1] == 0xFE) {
    ini.utf16_ = true;
    // The mark is kept apart from the lines, so offsets into the file have to add its two bytes.
    ini.prefix_ = bytes.substr(0, 2);
    size_t i = 2;
    for (; i + 1 < bytes.size(); i += 2)
      units += char16_t((unsigned char)bytes[i] | ((unsigned char)bytes[i + 1] << 8));
    // Empty when the number of bytes is even; otherwise the byte that makes no full unit is kept
    // for encode to put back.
    ini.odd_tail_ = bytes.substr(i);
  } else {
    // One unit stands for one byte here, which lets encode return bytes of any code page
    // unchanged.
    units = from_ansi(bytes);
  }
  // A line ends in CR LF, LF or a lone CR.
  size_t start = 0;
  while (start < units.size()) {
    const size_t text_end = units.find_first_of(u"\r\n", start);
    if (text_end == std::u16string::npos) {
      ini.add_line({units.substr(start), u""});
      break;
    }
    // CR LF must be taken as one end, or each such line would be followed by an empty one.
    const bool crlf = units[text_end] == u'\r' && text_end + 1 < units.size() && units[text_end + 1] == u'\n';
    const size_t end_length = crlf ? 2 : 1;
    ini.add_line({units.substr(start, text_end - start), units.substr(text_end, end_length)});
    start = text_end + end_length;
  }
  // Starts at 1 because the lines before the first header belong to no named section and are not
  // found by look-ups.
  for (size_t s = 1; s < ini.sections_.size(); ++s) ini.index_keys(s);
  ini.index_sections();
  return ini;
}

void IniText::add_line(Line line) {
  if (line.parsed.kind == Kind::Header) sections_.emplace_back();
  sections_.back().units += line.units();
  sections_.back().lines.push_back(std::move(line));
}

// Writes without a bounds check: the caller must have made room for the line's units, two bytes
// each in UTF-16 and one in ANSI.
char* IniText::put_bytes(char* out, const Line& line) const {
  for (const std::u16string* part : {&line.text, &line.end}) {
    if (utf16_) {
      for (char16_t c : *part) {
        *out++ = char(c & 0xFF);
        *out++ = char(c >> 8);
      }
    } else {
      for (char16_t c : *part) *out++ = char(c);
    }
  }
  return out;
}

std::string IniText::encode() const {
  size_t units = 0;
  for (const Section& section : sections_) units += section.units;
  std::string bytes = prefix_;
  // The size comes from the section totals, so a total that missed an edit would make the writes
  // below overrun or fall short.
  bytes.resize(prefix_.size() + units * (utf16_ ? 2 : 1));
  char* out = bytes.data() + prefix_.size();
  for (const Section& section : sections_)
    for (const Line& line : section.lines) out = put_bytes(out, line);
  return bytes + odd_tail_;
}

std::optional<IniText::Tail> IniText::take_changes() {
  if (!changed_from_) return std::nullopt;
  Tail tail{*changed_from_, {}, changes_move_tail_};
  // Clearing the notes here makes the next call report only later writes.
  changed_from_.reset();
  changes_move_tail_ = false;
  // The first changed line, found section by section.
  const size_t width = utf16_ ? 2 : 1;
  // Skips whole sections that end at or before the change, then single lines. With ANSI sections
  // of 10, 20 and 30 units and a change at 34, two sections are skipped and the line search starts
  // at 30.
  size_t offset = prefix_.size();
  size_t first_section = 0;
  while (first_section < sections_.size() && offset + sections_[first_section].units * width <= tail.offset)
    offset += sections_[first_section++].units * width;
  size_t first_line = 0;
  while (first_section < sections_.size() && first_line < sections_[first_section].lines.size() && offset < tail.offset)
    offset += sections_[first_section].lines[first_line++].units() * width;
  // The lines from there to the end of the changes, measured first and then written in one piece.
  const size_t end = tail.to_end ? SIZE_MAX : changed_to_;
  size_t bytes = 0;
  for (size_t s = first_section, i = first_line; s < sections_.size() && offset + bytes < end; ++s, i = 0)
    for (; i < sections_[s].lines.size() && offset + bytes < end; ++i) bytes += sections_[s].lines[i].units() * width;
  // This may be empty with `to_end` set, as after removing the last line: the file then simply
  // ends at the offset.
  tail.bytes.resize(bytes);
  char* out = tail.bytes.data();
  for (size_t s = first_section, i = first_line; s < sections_.size() && out < tail.bytes.data() + bytes; ++s, i = 0)
    for (; i < sections_[s].lines.size() && out < tail.bytes.data() + bytes; ++i) out = put_bytes(out, sections_[s].lines[i]);
  // The stray byte belongs to the file's end, and the new file size is counted from these bytes.
  if (tail.to_end) tail.bytes += odd_tail_;
  return tail;
}

// What one line of the file means.
IniText::Parsed IniText::parse_line(const std::u16string& line) {
  const std::u16string_view text = trim(line);
  Parsed parsed;
  if (text.empty()) return parsed;
  // The order of the tests decides: ";a=b" is a comment and "[a=b]" a header, although both
  // contain "=".
  if (text[0] == u';') {
    parsed.kind = Kind::Comment;
  } else if (text.front() == u'[' && text.back() == u']' && text.size() >= 2) {
    parsed.kind = Kind::Header;
    parsed.name = to_ansi(trim(text.substr(1, text.size() - 2)));
  } else if (size_t equals = text.find(u'='); equals != std::u16string_view::npos) {
    parsed.kind = Kind::Entry;
    parsed.name = to_ansi(trim(text.substr(0, equals)));
    parsed.value = to_ansi(trim(text.substr(equals + 1)));
  } else {
    parsed.kind = Kind::Other;  // a line without "=": no key, but a line of its section
    parsed.name = to_ansi(text);
  }
  return parsed;
}

// `parsed` is worked out from the member `text`, which therefore has to be declared, and so
// initialized, before it.
IniText::Line::Line(std::u16string line_text, std::u16string line_end)
    : text(std::move(line_text)), end(std::move(line_end)), parsed(parse_line(text)) {}

void IniText::index_keys(size_t section) {
  Section& target = sections_[section];
  target.keys.clear();
  for (size_t i = 1; i < target.lines.size(); ++i) {
    const Parsed& parsed = target.lines[i].parsed;
    // emplace leaves an existing entry alone, so of two equal keys the first line is the one
    // found.
    if (parsed.kind == Kind::Entry) target.keys.emplace(upper_ascii(parsed.name), i);
  }
}

void IniText::index_sections() {
  section_index_.clear();
  for (size_t s = 1; s < sections_.size(); ++s)
    section_index_.emplace(upper_ascii(sections_[s].lines.front().parsed.name), s);
}

const IniText::Section* IniText::find_section(const std::string& section) const {
  auto found = section_index_.find(upper_ascii(section));
  return found == section_index_.end() ? nullptr : &sections_[found->second];
}

// Looks only in the first section of that name; a key that stands only in a later section of the
// same name is not found.
std::optional<IniText::Position> IniText::find_entry(const std::string& section, const std::string& key) const {
  auto found = section_index_.find(upper_ascii(section));
  if (found == section_index_.end()) return std::nullopt;
  const Section& target = sections_[found->second];
  auto entry = target.keys.find(upper_ascii(key));
  if (entry == target.keys.end()) return std::nullopt;
  return Position{found->second, entry->second};
}

std::vector<std::string> IniText::section_names() const {
  std::vector<std::string> names;
  for (size_t s = 1; s < sections_.size(); ++s) names.push_back(sections_[s].lines.front().parsed.name);
  return names;
}

bool IniText::has_section(const std::string& section) const { return find_section(section) != nullptr; }

std::vector<std::string> IniText::keys(const std::string& section) const {
  std::vector<std::string> keys;
  if (const Section* found = find_section(section)) {
    for (size_t i = 1; i < found->lines.size(); ++i) {
      const Parsed& parsed = found->lines[i].parsed;
      if (parsed.kind == Kind::Entry) keys.push_back(parsed.name);
    }
  }
  return keys;
}

std::vector<std::string> IniText::section_lines(const std::string& section) const {
  std::vector<std::string> lines;
  if (const Section* found = find_section(section)) {
    for (size_t i = 1; i < found->lines.size(); ++i) {
      const Parsed& parsed = found->lines[i].parsed;
      // Rebuilt from the parsed parts, so "a = 1" is returned as "a=1"; comments and blank lines
      // are left out.
      if (parsed.kind == Kind::Entry) lines.push_back(parsed.name + "=" + parsed.value);
      if (parsed.kind == Kind::Other) lines.push_back(parsed.name);
    }
  }
  return lines;
}

std::optional<std::string> IniText::value(const std::string& section, const std::string& key) const {
  std::optional<Position> entry = find_entry(section, key);
  if (!entry) return std::nullopt;
  // An entry without text after the "=" gives an empty string, which differs from the nullopt of a
  // missing key.
  return sections_[entry->section].lines[entry->line].parsed.value;
}

// New lines take the first line end found in the file, so they match its style; a file without any
// gets CR LF.
std::u16string IniText::line_end() const {
  for (const Section& section : sections_)
    for (const Line& line : section.lines)
      if (!line.end.empty()) return line.end;
  return u"\r\n";
}

size_t IniText::byte_offset(Position position) const {
  size_t units = 0;
  for (size_t s = 0; s < position.section; ++s) units += sections_[s].units;
  // Within the section, from whichever end is nearer.
  const std::vector<Line>& lines = sections_[position.section].lines;
  if (position.line <= lines.size() / 2) {
    for (size_t i = 0; i < position.line; ++i) units += lines[i].units();
  } else {
    units += sections_[position.section].units;
    for (size_t i = position.line; i < lines.size(); ++i) units -= lines[i].units();
  }
  return prefix_.size() + units * (utf16_ ? 2 : 1);
}

void IniText::note_change(Position position, bool same_size) {
  const size_t offset = byte_offset(position);
  const std::vector<Line>& lines = sections_[position.section].lines;
  const size_t end = offset + (position.line < lines.size() ? lines[position.line].units() * (utf16_ ? 2 : 1) : 0);
  // Must come before the next statement, which sets the value tested here. Changes at 10 to 20 and
  // 40 to 50 merge into 10 to 50, with the unchanged bytes between them included.
  changed_to_ = changed_from_ ? std::max(changed_to_, end) : end;
  changed_from_ = changed_from_ ? std::min(*changed_from_, offset) : offset;
  changes_move_tail_ = changes_move_tail_ || !same_size;
}

void IniText::replace_line(Position position, Line line) {
  Section& section = sections_[position.section];
  Line& old = section.lines[position.line];
  const bool same_size = old.units() == line.units();
  // The total is corrected before note_change runs, because byte_offset may count back from it.
  section.units = section.units - old.units() + line.units();
  old = std::move(line);
  note_change(position, same_size);
}

void IniText::insert_line(Position position, Line line) {
  Section& section = sections_[position.section];
  section.units += line.units();
  section.lines.insert(section.lines.begin() + std::ptrdiff_t(position.line), std::move(line));
  note_change(position, false);
}

bool IniText::splits_differently(const Line& line, Kind expected) {
  // A key starting with ";" turns the line into a comment, and a value with a line break makes two
  // lines of it; both need a new split.
  return line.parsed.kind != expected || line.text.find_first_of(u"\r\n") != std::u16string::npos;
}

void IniText::decode_again() {
  // decode returns an object without pending changes, so the start of the change is carried over.
  // Its end is not needed, as the change is then reported up to the end of the file.
  const std::optional<size_t> changed_from = changed_from_;
  *this = decode(encode());
  changed_from_ = changed_from;
  changes_move_tail_ = true;
}

// Gives the last line of the file a line end before a line follows it.
void IniText::set(const std::string& section, const std::string& key, const std::string& value) {
  const std::u16string end = line_end();
  if (std::optional<Position> entry = find_entry(section, key)) {
    Line& old = sections_[entry->section].lines[entry->line];
    if (old.parsed.kind == Kind::Entry && old.parsed.value == value) return;  // written as it is
    // Keeps the key's spelling and the line's own end, but not blanks around the "=": "Key = 1"
    // set to 2 becomes "Key=2". The indexes stay right, since neither name nor line number
    // changes.
    Line line{from_ansi(old.parsed.name + "=" + value), old.end};
    const bool reparse = splits_differently(line, Kind::Entry);
    replace_line(*entry, std::move(line));
    if (reparse) decode_again();
    return;
  }
  Line line{from_ansi(key + "=" + value), end};
  bool reparse = splits_differently(line, Kind::Entry);
  Position at{};
  const std::string upper_section = upper_ascii(section);
  if (auto found = section_index_.find(upper_section); found != section_index_.end()) {
    Section& target = sections_[found->second];
    size_t last = target.lines.size() - 1;
    while (target.lines[last].parsed.kind == Kind::Blank) --last;  // the header stops it
    if (target.lines[last].end.empty()) replace_line({found->second, last}, Line{target.lines[last].text, end});
    at = {found->second, last + 1};
    insert_line(at, std::move(line));
  } else {
    // Looks backwards for the last section with lines, as the one before the first header may have
    // none. In an empty file nothing is found and the header becomes the first line.
    for (size_t s = sections_.size(); s-- > 0;) {
      if (sections_[s].lines.empty()) continue;
      const Line& last = sections_[s].lines.back();
      if (last.end.empty()) replace_line({s, sections_[s].lines.size() - 1}, Line{last.text, end});
      break;
    }
    Line header{from_ansi("[" + section + "]"), end};
    reparse = reparse || splits_differently(header, Kind::Header);
    // The section has to exist before insert_line can address it.
    sections_.emplace_back();
    at = {sections_.size() - 1, 0};
    insert_line(at, std::move(header));
    ++at.line;
    insert_line(at, std::move(line));
    section_index_.emplace(upper_ascii(sections_.back().lines.front().parsed.name), at.section);
  }
  if (reparse) {
    decode_again();
    return;
  }
  const Parsed& parsed = sections_[at.section].lines[at.line].parsed;
  // Only blank lines can follow the new one, so no other key's line number moved and adding this
  // key is enough.
  sections_[at.section].keys.emplace(upper_ascii(parsed.name), at.line);
}

void IniText::remove_key(const std::string& section, const std::string& key) {
  std::optional<Position> entry = find_entry(section, key);
  if (!entry) return;
  Section& target = sections_[entry->section];
  // Noted while the line is still there, so that offset and unit total fit together.
  note_change(*entry, false);
  target.units -= target.lines[entry->line].units();
  target.lines.erase(target.lines.begin() + std::ptrdiff_t(entry->line));
  // Later lines moved up by one, and a second entry with the same key now becomes the one found.
  index_keys(entry->section);
}

void IniText::remove_section(const std::string& section) {
  auto found = section_index_.find(upper_ascii(section));
  if (found == section_index_.end()) return;
  const size_t index = found->second;
  // Has to come before the erase, which would leave this index on another section or past the end.
  note_change({index, 0}, false);
  sections_.erase(sections_.begin() + std::ptrdiff_t(index));
  // The numbers of later sections dropped by one, and a later section of the same name can now be
  // found.
  index_sections();
}

}  // namespace winsim
