#include "ini_text.h"

#include <utility>

#include "winsim/files.h"

namespace winsim {

namespace {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f'; }

std::u16string trim(const std::u16string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Units above 255 have no ANSI form here and read as "?".
std::string to_ansi(const std::u16string& text) {
  std::string ansi;
  for (char16_t c : text) ansi += c < 256 ? char(c) : '?';
  return ansi;
}

std::u16string from_ansi(const std::string& text) {
  std::u16string units;
  for (unsigned char c : text) units += char16_t(c);
  return units;
}

}  // namespace

std::string strip_quotes(const std::string& value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

IniText IniText::decode(const std::string& bytes) {
  IniText ini;
  std::u16string units;
  if (bytes.size() >= 2 && (unsigned char)bytes[0] == 0xFF && (unsigned char)bytes[1] == 0xFE) {
    ini.utf16_ = true;
    ini.prefix_ = bytes.substr(0, 2);
    size_t i = 2;
    for (; i + 1 < bytes.size(); i += 2)
      units += char16_t((unsigned char)bytes[i] | ((unsigned char)bytes[i + 1] << 8));
    ini.odd_tail_ = bytes.substr(i);
  } else {
    units = from_ansi(bytes);
  }
  size_t start = 0;
  while (start < units.size()) {
    size_t newline = units.find(u'\n', start);
    if (newline == std::u16string::npos) {
      ini.lines_.push_back({units.substr(start), u""});
      break;
    }
    const bool crlf = newline > start && units[newline - 1] == u'\r';
    const size_t text_end = crlf ? newline - 1 : newline;
    ini.lines_.push_back({units.substr(start, text_end - start), crlf ? u"\r\n" : u"\n"});
    start = newline + 1;
  }
  return ini;
}

std::string IniText::encode() const {
  std::string bytes = prefix_;
  for (const Line& line : lines_) {
    for (const std::u16string* part : {&line.text, &line.end}) {
      for (char16_t c : *part) {
        if (utf16_) {
          bytes += char(c & 0xFF);
          bytes += char(c >> 8);
        } else {
          bytes += char(c);
        }
      }
    }
  }
  return bytes + odd_tail_;
}

// What one line of the file means.
IniText::Parsed IniText::parse_line(const std::u16string& line) {
  const std::u16string text = trim(line);
  Parsed parsed;
  if (text.empty()) return parsed;
  if (text[0] == u';') {
    parsed.kind = Kind::Comment;
  } else if (text.front() == u'[' && text.back() == u']' && text.size() >= 2) {
    parsed.kind = Kind::Header;
    parsed.name = to_ansi(trim(text.substr(1, text.size() - 2)));
  } else if (size_t equals = text.find(u'='); equals != std::u16string::npos) {
    parsed.kind = Kind::Entry;
    parsed.name = to_ansi(trim(text.substr(0, equals)));
    parsed.value = to_ansi(trim(text.substr(equals + 1)));
    parsed.has_value = true;
  } else {
    parsed.kind = Kind::Other;  // a line without "=": a key without a value
    parsed.name = to_ansi(text);
  }
  return parsed;
}

IniText::Line::Line(std::u16string line_text, std::u16string line_end)
    : text(std::move(line_text)), end(std::move(line_end)), parsed(parse_line(text)) {}

std::optional<size_t> IniText::find_header(const std::string& section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Parsed& parsed = parse(i);
    if (parsed.kind == Kind::Header && equal_ignoring_case(parsed.name, section)) return i;
  }
  return std::nullopt;
}

size_t IniText::section_end(size_t header) const {
  for (size_t i = header + 1; i < lines_.size(); ++i)
    if (parse(i).kind == Kind::Header) return i;
  return lines_.size();
}

std::optional<size_t> IniText::find_entry(const std::string& section, const std::string& key) const {
  std::optional<size_t> header = find_header(section);
  if (!header) return std::nullopt;
  for (size_t i = *header + 1, end = section_end(*header); i < end; ++i) {
    const Parsed& parsed = parse(i);
    if ((parsed.kind == Kind::Entry || parsed.kind == Kind::Other) && equal_ignoring_case(parsed.name, key)) return i;
  }
  return std::nullopt;
}

std::vector<std::string> IniText::section_names() const {
  std::vector<std::string> names;
  for (size_t i = 0; i < lines_.size(); ++i)
    if (const Parsed& parsed = parse(i); parsed.kind == Kind::Header) names.push_back(parsed.name);
  return names;
}

bool IniText::has_section(const std::string& section) const { return find_header(section).has_value(); }

std::vector<std::string> IniText::keys(const std::string& section) const {
  std::vector<std::string> keys;
  std::optional<size_t> header = find_header(section);
  if (!header) return keys;
  for (size_t i = *header + 1, end = section_end(*header); i < end; ++i) {
    const Parsed& parsed = parse(i);
    if (parsed.kind == Kind::Entry || parsed.kind == Kind::Other) keys.push_back(parsed.name);
  }
  return keys;
}

std::vector<std::string> IniText::section_lines(const std::string& section) const {
  std::vector<std::string> lines;
  std::optional<size_t> header = find_header(section);
  if (!header) return lines;
  for (size_t i = *header + 1, end = section_end(*header); i < end; ++i) {
    const Parsed& parsed = parse(i);
    if (parsed.kind == Kind::Entry) lines.push_back(parsed.name + "=" + parsed.value);
    if (parsed.kind == Kind::Other) lines.push_back(parsed.name);
  }
  return lines;
}

std::optional<std::string> IniText::value(const std::string& section, const std::string& key) const {
  std::optional<size_t> entry = find_entry(section, key);
  if (!entry) return std::nullopt;
  return parse(*entry).value;
}

std::u16string IniText::line_end() const {
  for (const Line& line : lines_)
    if (!line.end.empty()) return line.end;
  return u"\r\n";
}

void IniText::set(const std::string& section, const std::string& key, const std::string& value) {
  const std::u16string end = line_end();
  if (std::optional<size_t> entry = find_entry(section, key)) {
    lines_[*entry] = Line{from_ansi(parse(*entry).name + "=" + value), lines_[*entry].end};
    return;
  }
  const std::u16string line = from_ansi(key + "=" + value);
  if (std::optional<size_t> header = find_header(section)) {
    size_t last = *header;
    for (size_t i = *header + 1, stop = section_end(*header); i < stop; ++i)
      if (parse(i).kind != Kind::Blank) last = i;
    if (lines_[last].end.empty()) lines_[last].end = end;
    lines_.insert(lines_.begin() + std::ptrdiff_t(last + 1), Line{line, end});
    return;
  }
  if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = end;
  lines_.push_back(Line{from_ansi("[" + section + "]"), end});
  lines_.push_back(Line{line, end});
}

void IniText::remove_key(const std::string& section, const std::string& key) {
  if (std::optional<size_t> entry = find_entry(section, key))
    lines_.erase(lines_.begin() + std::ptrdiff_t(*entry));
}

void IniText::remove_section(const std::string& section) {
  if (std::optional<size_t> header = find_header(section))
    lines_.erase(lines_.begin() + std::ptrdiff_t(*header), lines_.begin() + std::ptrdiff_t(section_end(*header)));
}

}  // namespace winsim
