#include "inf.h"

#include <cstdio>

#include "code_pages.h"
#include "winsim/files.h"

namespace winsim {

namespace {

std::string trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// Cuts a line at its first ";" outside double quotes.
std::string without_comment(std::string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ';' && !quoted) return std::string(line.substr(0, i));
  }
  return std::string(line);
}

// Splits at commas outside quotes; fields are trimmed and lose their quotes ("" is a quote).
std::vector<std::string> split_fields(std::string_view text) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c == ',' && !quoted) {
      fields.push_back(trim(field));
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(trim(field));
  return fields;
}

// Replaces %name% by the [Strings] entry; %% is a percent sign; an unknown name stays as it is.
std::string substitute(std::string_view text, const std::map<std::string, std::string>& strings) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const size_t end = text.find('%', i + 1);
    if (end == std::string_view::npos) {
      out += text.substr(i);
      break;
    }
    const std::string name(text.substr(i + 1, end - i - 1));
    if (name.empty()) {
      out += '%';
    } else if (auto it = strings.find(upper_ascii(name)); it != strings.end()) {
      out += it->second;
    } else {
      out += text.substr(i, end - i + 1);
    }
    i = end;
  }
  return out;
}

struct RawLine {
  std::string section;  // upper case
  std::string text;
};

// Splits the file into section lines, joining "\" continuations; comments removed.
std::vector<RawLine> raw_lines(std::string_view text) {
  std::vector<RawLine> lines;
  std::string section;
  std::string pending;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line = trim(without_comment(text.substr(start, end - start)));
    start = end + 1;
    if (!line.empty() && line.back() == '\\') {
      pending += line.substr(0, line.size() - 1);
      if (start <= text.size()) continue;
      line.clear();
    }
    line = pending + line;
    pending.clear();
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      section = upper_ascii(trim(line.substr(1, line.size() - 2)));
      lines.push_back({section, {}});  // a section may be empty
      continue;
    }
    if (!section.empty()) lines.push_back({section, line});
  }
  return lines;
}

// The file as ANSI text: a UTF-16LE file (with its byte-order mark) is converted, its characters
// outside the ANSI code page becoming "?".
std::string ansi_text(std::string_view bytes) {
  if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE') return std::string(bytes);
  std::u16string units;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    units += char16_t((unsigned char)bytes[i] | ((unsigned char)bytes[i + 1] << 8));
  return encode_code_page(kWestern, units, '?').text;
}

}  // namespace

std::optional<InfFile> InfFile::parse(std::string_view bytes) {
  const std::string text = ansi_text(bytes);
  const std::vector<RawLine> lines = raw_lines(text);
  std::map<std::string, std::string> strings;
  for (const RawLine& line : lines) {
    if (line.section != "STRINGS" || line.text.empty()) continue;
    const size_t equals = line.text.find('=');
    if (equals == std::string::npos) continue;
    strings[upper_ascii(trim(line.text.substr(0, equals)))] = split_fields(line.text.substr(equals + 1)).front();
  }
  InfFile inf;
  for (const RawLine& line : lines) {
    std::vector<InfLine>& section = inf.sections_[line.section];
    if (line.text.empty()) continue;
    InfLine parsed;
    const size_t equals = line.text.find('=');
    const bool quoted_before = equals != std::string::npos && line.text.find('"') < equals;
    if (equals != std::string::npos && !quoted_before) {
      parsed.key = substitute(trim(line.text.substr(0, equals)), strings);
      parsed.values = split_fields(substitute(line.text.substr(equals + 1), strings));
    } else {
      parsed.values = split_fields(substitute(line.text, strings));
    }
    section.push_back(std::move(parsed));
  }
  if (inf.value("Version", "Signature").empty()) return std::nullopt;
  return inf;
}

const std::vector<InfLine>* InfFile::section(std::string_view name) const {
  auto it = sections_.find(upper_ascii(name));
  return it == sections_.end() ? nullptr : &it->second;
}

std::string InfFile::value(std::string_view section_name, std::string_view key) const {
  const std::vector<InfLine>* lines = section(section_name);
  if (!lines) return {};
  for (const InfLine& line : *lines)
    if (equal_ignoring_case(line.key, key) && !line.values.empty()) return line.values.front();
  return {};
}

namespace {

// The decorations this edition accepts, most specific first.
std::vector<std::string> platform_decorations(const OsDescription& os) {
  if (!os.is_nt()) return {""};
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
  if (rest[0] != '.') return false;
  DWORD major = 0, minor = 0;
  if (std::sscanf(rest.c_str(), ".%u.%u", &major, &minor) < 1) return false;
  return major < os.major || (major == os.major && minor <= os.minor);
}

// The models section a [Manufacturer] entry names for this edition; empty when none fits.
std::string models_section(const InfLine& line, const OsDescription& os) {
  if (line.values.empty()) return {};
  const std::string& base = line.values[0];
  for (const std::string& platform : platform_decorations(os)) {
    if (platform.empty()) {
      // Undecorated models serve 32-bit Windows only.
      return base;
    }
    for (size_t i = 1; i < line.values.size(); ++i)
      if (decoration_fits(line.values[i], platform, os)) return base + "." + line.values[i];
  }
  return {};
}

}  // namespace

std::vector<InfModel> inf_models(const InfFile& inf, const OsDescription& os) {
  std::vector<InfModel> models;
  const std::vector<InfLine>* manufacturers = inf.section("Manufacturer");
  if (!manufacturers) return models;
  for (const InfLine& manufacturer : *manufacturers) {
    const std::string name = models_section(manufacturer, os);
    const std::vector<InfLine>* lines = name.empty() ? nullptr : inf.section(name);
    if (!lines) continue;
    for (const InfLine& line : *lines) {
      if (line.values.size() < 2) continue;
      InfModel model{line.key, manufacturer.key, line.values[0], {}};
      for (size_t i = 1; i < line.values.size(); ++i)
        if (!line.values[i].empty()) model.ids.push_back(line.values[i]);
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
    if (inf.section(name)) return name;
  }
  return std::nullopt;
}

}  // namespace winsim
