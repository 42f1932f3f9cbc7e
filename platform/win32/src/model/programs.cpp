/*
 * Describes simulated programs as one line of text in a file and reads that line back, splits
 * command lines by the Windows quoting rules, and looks up program bodies and past runs by name.
 * The marker parser and the masking of secret switch values both rest on split_arguments, which
 * reports the place of each argument as well as its text. Program names are stored in upper case,
 * so lookups ignore case.
 */
#include "winsim/programs.h"

#include <charconv>

#include "winsim/files.h"

namespace winsim {

namespace {

constexpr std::string_view kMarker = "#winsim-program";

}  // namespace

// The whole argument has to match: "/log" is not found in "/log:a.txt".
bool ProgramRun::has_switch(std::string_view name) const {
  for (const std::string& arg : args)
    if (equal_ignoring_case(arg, name)) return true;
  return false;
}

// The value is the argument after the first match, whatever it looks like. A switch at the very
// end has none, and the form i + 1 < size also holds for an empty list, where size - 1 would wrap
// around.
std::optional<std::string> ProgramRun::switch_value(std::string_view name) const {
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (equal_ignoring_case(args[i], name)) return args[i + 1];
  return std::nullopt;
}

std::string program_file_contents(const ProgramFile& file) {
  std::string line(kMarker);
  // A host program stands alone on the line; name, exit code and duration are left out.
  if (!file.host.empty()) return line + " host=" + file.host + "\r\n";
  if (!file.name.empty()) line += " name=" + file.name;
  line += " exit=" + std::to_string(file.exit_code);
  line += " ms=" + std::to_string(file.duration_ms);
  return line + "\r\n";
}

// The marker must be at the very start. For "#winsim-program name=setup exit=3 ms=200" the name is
// setup, the exit code 3 and the duration 200. Parts without "=" and unknown keys are ignored, and
// fields that are not mentioned keep their defaults.
std::optional<ProgramFile> parse_program_marker(std::string_view contents) {
  if (contents.substr(0, kMarker.size()) != kMarker) return std::nullopt;
  std::string_view line = contents.substr(0, contents.find_first_of("\r\n"));
  ProgramFile file;
  for (const std::string& part : split_command_line(line.substr(kMarker.size()))) {
    const size_t equals = part.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = part.substr(0, equals);
    const std::string value = part.substr(equals + 1);
    std::uint64_t number = 0;
    // Leading digits are enough, so "12x" reads as 12. An empty, negative or too large value is
    // not numeric and leaves the field as it was.
    const bool numeric = std::from_chars(value.data(), value.data() + value.size(), number).ec == std::errc();
    if (key == "name") file.name = value;
    else if (key == "host") file.host = value;
    else if (key == "exit" && numeric) file.exit_code = DWORD(number);
    else if (key == "ms" && numeric) file.duration_ms = number;
  }
  return file;
}

const std::vector<std::string>& host_program_names() {
  static const std::vector<std::string> names = {"qInst_Tools"};
  return names;
}

// Adding a name again, in whatever case, replaces the earlier body.
void Programs::add(std::string name, ProgramBody body) { bodies_[upper_ascii(name)] = std::move(body); }

const ProgramBody* Programs::find(std::string_view name) const {
  auto it = bodies_.find(upper_ascii(name));
  return it == bodies_.end() ? nullptr : &it->second;
}

// Compares file names without their folders, so runs of same-named programs from different places
// are listed together, in the order of the records.
std::vector<std::string> Programs::command_lines(std::string_view file_name) const {
  std::vector<std::string> lines;
  for (const ProgramRunRecord& run : runs_)
    if (equal_ignoring_case(file_name_of(run.image_path), file_name)) lines.push_back(run.command_line);
  return lines;
}

void Programs::add_secret_switch(std::string file_name, std::string switch_name) {
  secret_switches_.emplace(upper_ascii(file_name), std::move(switch_name));
}

// Gives the command line with the argument after each secret switch replaced: with "/key"
// registered for setup.exe, "setup.exe /key abc /q" becomes "setup.exe /key *** /q". A program
// without secret switches gets its line back unchanged.
std::string Programs::recorded_command_line(std::string_view image_path, std::string_view command_line) const {
  const auto [first, last] = secret_switches_.equal_range(upper_ascii(file_name_of(image_path)));
  if (first == last) return std::string(command_line);
  const std::vector<Argument> args = split_arguments(command_line);
  std::string recorded(command_line);
  // From the end, so that the earlier arguments keep their places.
  for (size_t i = args.size(); i-- > 1;) {
    for (auto it = first; it != last; ++it) {
      if (equal_ignoring_case(args[i - 1].text, it->second)) {
        // The range covers the argument as it was typed, so the quotes around a value with spaces
        // are replaced too.
        recorded.replace(args[i].begin, args[i].end - args[i].begin, "***");
        break;
      }
    }
  }
  return recorded;
}

std::vector<std::string> split_command_line(std::string_view command_line) {
  std::vector<std::string> texts;
  for (Argument& arg : split_arguments(command_line)) texts.push_back(std::move(arg.text));
  return texts;
}

// Splits at spaces and tabs outside quotes. Quotes may open and close inside an argument, so a"b
// c"d is the single argument ab cd, and a pair of quotes alone gives an empty argument. A quote
// that is not closed runs to the end of the line.
std::vector<Argument> split_arguments(std::string_view command_line) {
  std::vector<Argument> args;
  size_t i = 0;
  const size_t n = command_line.size();
  while (true) {
    while (i < n && (command_line[i] == ' ' || command_line[i] == '\t')) ++i;
    if (i >= n) break;
    const size_t begin = i;
    std::string arg;
    bool quoted = false;
    for (; i < n; ++i) {
      const char c = command_line[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        size_t slashes = 0;
        while (i < n && command_line[i] == '\\') ++slashes, ++i;
        if (i < n && command_line[i] == '"') {
          // Backslashes are special only before a quote, where two stand for one. Three and a
          // quote give one backslash and a literal quote; two and a quote give one backslash, and
          // the quote then opens or closes quoting.
          arg.append(slashes / 2, '\\');
          if (slashes % 2) {
            arg += '"';
            continue;
          }
          --i;  // the quote is handled on the next round
          continue;
        }
        // Not followed by a quote, they stay as they are, so C:\dir needs no doubling. The step
        // back undoes the loop's own increment, which would otherwise skip the next character.
        arg.append(slashes, '\\');
        --i;
        continue;
      }
      if (c == '"') {
        quoted = !quoted;
        continue;
      }
      arg += c;
    }
    // begin and i bound the raw text, quotes included, while the argument text has them removed.
    args.push_back({std::move(arg), begin, i});
  }
  return args;
}

}  // namespace winsim
