/*
 * Turns an INF file into its text plus an index of where each section's lines start, and picks
 * from it the driver models and install section for one Windows edition. InfFile::parse walks the
 * text once, fills that index and the [Strings] table, and gives up on a text without a Version
 * Signature. Iterating an InfSection reads a line again through line_at, which replaces strings
 * and splits fields at that moment. The model and install section functions work through these
 * look-ups. Sections and iterators point back at the InfFile, so it must stay in place while they
 * are used.
 */
#include "inf.h"

#include <cstdio>

#include "code_pages.h"
#include "winsim/files.h"

namespace winsim {

namespace {

// The result is a view into the given text and lives no longer than that text; a text of blanks
// gives an empty view.
std::string_view trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Cuts a line at its first ";" outside double quotes.
std::string_view without_comment(std::string_view line) {
  // A doubled quote flips this twice and so leaves it as it was.
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ';' && !quoted) return line.substr(0, i);
  }
  return line;
}

// Splits at commas outside quotes; fields are trimmed and lose their quotes ("" is a quote).
std::vector<std::string> split_fields(std::string_view text) {
  // For example, "a,b", "say ""hi""" gives the two fields a,b and say "hi". An empty text still
  // gives one empty field, so callers may take front() of the result.
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      // Only inside quotes does a pair stand for a quote character; outside, the first one opens
      // and the second closes an empty quoted part.
      if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c == ',' && !quoted) {
      fields.emplace_back(trim(field));
      field.clear();
    } else {
      field += c;
    }
  }
  fields.emplace_back(trim(field));
  return fields;
}

// The same for a text without quotes: the fields view the text.
std::vector<std::string_view> split_plain_fields(std::string_view text) {
  std::vector<std::string_view> fields;
  for (size_t comma = text.find(','); comma != std::string_view::npos; comma = text.find(',')) {
    fields.push_back(trim(text.substr(0, comma)));
    text.remove_prefix(comma + 1);
  }
  fields.push_back(trim(text));
  return fields;
}

// Replaces %name% by the [Strings] entry; %% is a percent sign; an unknown name stays as it is.
std::string substitute(std::string_view text, const std::map<std::string, std::string, std::less<>>& strings) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const size_t end = text.find('%', i + 1);
    // A percent sign without a partner starts no name, so the rest is copied as it stands.
    if (end == std::string_view::npos) {
      out += text.substr(i);
      break;
    }
    const std::string_view name = text.substr(i + 1, end - i - 1);
    if (name.empty()) {
      out += '%';
    } else if (auto it = strings.find(upper_ascii(name)); it != strings.end()) {
      out += it->second;
    } else {
      out += text.substr(i, end - i + 1);
    }
    // Continues behind the closing percent sign, so it cannot open another name: with X = 1,
    // "%X%%%" gives "1%". Replaced text is not searched again.
    i = end;
  }
  return out;
}

// One line as Setup reads it: comment cut, trimmed, "\" continuations joined.
struct TextLine {
  std::string_view text;  // into the file, or into the caller's buffer for a continued line
  bool continued = false;
  size_t next = 0;  // where the following line starts
};

// Reads from `start`, which must be the beginning of a line. For a continued line the result views
// `joined`, so it holds only until the caller's next call with the same buffer.
TextLine read_line(std::string_view file, size_t start, std::string& joined) {
  TextLine line;
  joined.clear();
  while (true) {
    size_t end = file.find('\n', start);
    if (end == std::string_view::npos) end = file.size();
    const std::string_view piece = trim(without_comment(file.substr(start, end - start)));
    // At the end of the file this is one past its size, which ends the loop in parse and the
    // joining below.
    start = end + 1;
    // Tested after the comment is cut and the piece trimmed, so a "\" followed by blanks or a
    // comment still continues the line.
    const bool continues = !piece.empty() && piece.back() == '\\';
    if (!continues && !line.continued) {
      line.text = piece;
      break;
    }
    line.continued = true;
    // Blanks before the "\" stay while those leading the next line are gone: "a, \" and "   b"
    // join to "a, b".
    joined += continues ? piece.substr(0, piece.size() - 1) : piece;
    if (!continues || start > file.size()) {
      line.text = joined;
      break;
    }
  }
  line.next = start;
  return line;
}

// The file as ANSI text: a UTF-16LE file (with its byte-order mark) is converted, its characters
// outside the ANSI code page becoming "?".
std::string ansi_text(std::string bytes) {
  // Anything without the mark is taken as ANSI text already and passes through unchanged.
  if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE') return bytes;
  std::u16string units;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    units += char16_t((unsigned char)bytes[i] | ((unsigned char)bytes[i + 1] << 8));
  return encode_code_page(kWestern, units, '?').text;
}

}  // namespace

InfLine::InfLine(const std::string& key_text, const std::vector<std::string>& value_texts) {
  // The whole text is put together before any view is taken, since appending could move the
  // characters. It sits on the heap so that the views still hold when the InfLine itself is moved.
  auto text = std::make_unique<std::string>(key_text);
  for (const std::string& value : value_texts) *text += value;
  std::string_view rest = *text;
  key = rest.substr(0, key_text.size());
  rest.remove_prefix(key_text.size());
  for (const std::string& value : value_texts) {
    values.push_back(rest.substr(0, value.size()));
    rest.remove_prefix(value.size());
  }
  own_text_ = std::move(text);
}

InfLine InfSection::iterator::operator*() const { return file_->line_at(*at_); }

InfSection::iterator InfSection::begin() const {
  return iterator(file_, starts_ ? starts_->data() : nullptr);
}

InfSection::iterator InfSection::end() const {
  return iterator(file_, starts_ ? starts_->data() + starts_->size() : nullptr);
}

std::optional<InfFile> InfFile::parse(std::string bytes) {
  InfFile inf;
  inf.text_ = ansi_text(std::move(bytes));
  // Lines are kept as 32-bit positions in the text.
  if (inf.text_.size() > UINT32_MAX) return std::nullopt;
  const std::string_view text = inf.text_;
  // Points into a std::map, whose elements stay where they are when other sections are added.
  std::vector<uint32_t>* section = nullptr;
  bool in_strings = false;
  std::string joined;
  for (size_t start = 0; start <= text.size();) {
    const size_t line_start = start;
    const TextLine line = read_line(text, start, joined);
    start = line.next;
    if (line.text.empty()) continue;
    if (line.text.front() == '[' && line.text.back() == ']') {
      const std::string name = upper_ascii(trim(line.text.substr(1, line.text.size() - 2)));
      // A header that comes up again finds the same entry, so the lines of both parts form one
      // section in file order.
      section = &inf.sections_[name];  // a section may be empty
      if (name.empty()) section = nullptr;
      in_strings = name == "STRINGS";
      continue;
    }
    if (!section) continue;
    // Only the start of the line is kept, for a continued line that of its first piece; line_at
    // reads on from there. Positions, unlike views, also survive moving the InfFile to the caller.
    section->push_back(uint32_t(line_start));
    if (!in_strings) continue;
    const size_t equals = line.text.find('=');
    if (equals != std::string_view::npos)
      inf.strings_[upper_ascii(trim(line.text.substr(0, equals)))] = split_fields(line.text.substr(equals + 1)).front();
  }
  if (inf.value("Version", "Signature").empty()) return std::nullopt;
  return inf;
}

InfLine InfFile::line_at(uint32_t start) const {
  std::string joined;
  const TextLine line = read_line(text_, start, joined);
  const size_t equals = line.text.find('=');
  // A quote ahead of the "=" means that the "=" belongs to a quoted value: "a=b", c has no key and
  // the values a=b and c.
  const bool quoted_before = equals != std::string_view::npos && line.text.find('"') < equals;
  const bool has_key = equals != std::string_view::npos && !quoted_before;
  // Nothing has to change in such a line, so its parts can view the INF's text without a copy. A
  // continued line cannot take this path, because its text is in the local buffer.
  if (!line.continued && line.text.find_first_of("\"%") == std::string_view::npos) {
    InfLine plain;
    if (has_key) plain.key = trim(line.text.substr(0, equals));
    plain.values = split_plain_fields(has_key ? line.text.substr(equals + 1) : line.text);
    return plain;
  }
  if (has_key)
    return InfLine(substitute(trim(line.text.substr(0, equals)), strings_),
                   split_fields(substitute(line.text.substr(equals + 1), strings_)));
  return InfLine({}, split_fields(substitute(line.text, strings_)));
}

InfSection InfFile::section(std::string_view name) const {
  auto it = sections_.find(upper_ascii(name));
  return InfSection(this, it == sections_.end() ? nullptr : &it->second);
}

std::string InfFile::value(std::string_view section_name, std::string_view key) const {
  // A missing section gives an empty range, so it ends in the same empty result as a missing key.
  for (const InfLine& line : section(section_name))
    if (equal_ignoring_case(line.key, key) && !line.values.empty()) return std::string(line.values.front());
  return {};
}

namespace {

// The decorations this edition accepts, most specific first.
std::vector<std::string> platform_decorations(const OsDescription& os) {
  if (!os.is_nt()) return {""};
  // There is no undecorated fallback here, so a 64-bit edition gets models only from an NTamd64
  // section.
  if (os.x64) return {"NTamd64"};
  return {"NTx86", "NT", ""};
}

// A models decoration such as "NTx86.6.0" fits when its platform is ours and its version is not
// above the edition's.
bool decoration_fits(std::string_view decoration, std::string_view platform, const OsDescription& os) {
  const std::string upper = upper_ascii(decoration);
  const std::string wanted = upper_ascii(platform);
  if (upper.compare(0, wanted.size(), wanted) != 0) return false;
  const std::string rest = upper.substr(wanted.size());
  if (rest.empty()) return true;
  // Keeps "NT" from matching "NTx86", whose rest is "X86" and not a version.
  if (rest[0] != '.') return false;
  // A missing minor number counts as 0. On 5.1, "NTx86.5" and "NTx86.5.1" fit, while "NTx86.5.2"
  // and "NTx86.6.0" do not.
  DWORD major = 0, minor = 0;
  if (std::sscanf(rest.c_str(), ".%u.%u", &major, &minor) < 1) return false;
  return major < os.major || (major == os.major && minor <= os.minor);
}

// The models section a [Manufacturer] entry names for this edition; empty when none fits.
std::string models_section(const InfLine& line, const OsDescription& os) {
  if (line.values.empty()) return {};
  // The first value is the base name and the others are decorations: "Models, NTx86.5.1, NTamd64"
  // gives "Models.NTx86.5.1" on 32-bit Windows 5.1 and "Models.NTamd64" on a 64-bit edition.
  const std::string base(line.values[0]);
  for (const std::string& platform : platform_decorations(os)) {
    if (platform.empty()) {
      // Undecorated models serve 32-bit Windows only.
      return base;
    }
    for (size_t i = 1; i < line.values.size(); ++i)
      if (decoration_fits(line.values[i], platform, os)) return base + "." + std::string(line.values[i]);
  }
  return {};
}

}  // namespace

std::vector<InfModel> inf_models(const InfFile& inf, const OsDescription& os) {
  std::vector<InfModel> models;
  for (const InfLine& manufacturer : inf.section("Manufacturer")) {
    const std::string name = models_section(manufacturer, os);
    if (name.empty()) continue;
    for (const InfLine& line : inf.section(name)) {
      // A model needs an install section and at least one field for an ID.
      if (line.values.size() < 2) continue;
      // The texts are copied because the line's views end with the line.
      InfModel model{std::string(line.key), std::string(manufacturer.key), std::string(line.values[0]), {}};
      for (size_t i = 1; i < line.values.size(); ++i)
        if (!line.values[i].empty()) model.ids.emplace_back(line.values[i]);
      models.push_back(std::move(model));
    }
  }
  return models;
}

std::optional<std::string> decorated_install_section(const InfFile& inf, const OsDescription& os,
                                                     std::string_view install_section) {
  std::vector<std::string> suffixes;
  if (os.is_nt()) suffixes = os.x64 ? std::vector<std::string>{".NTamd64", ".NT"}
                                    : std::vector<std::string>{".NTx86", ".NT"};
  suffixes.push_back("");
  for (const std::string& suffix : suffixes) {
    const std::string name = std::string(install_section) + suffix;
    // This asks whether the section exists, so one without lines is chosen too.
    if (inf.section(name)) return name;
  }
  return std::nullopt;
}

}  // namespace winsim
