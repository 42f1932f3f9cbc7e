// Reading and writing large JSON files of a machine folder as a stream, without building a document
// in memory: the registry of a machine with thousands of devices is read and written in a few
// milliseconds. Texts of the machine are Latin-1; in the file they are UTF-8.
//
//     JsonWriter out;
//     out.begin_object();
//     out.name("format").number(1);
//     out.end_object();
//
//     JsonReader in(text);
//     in.begin_object();
//     for (std::string member; in.next_member(member);)
//       if (member == "format") format = in.whole<int>("format"); else in.skip();
//     in.finish();
#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace winsim {

// Writes JSON indented by one space a level, as the machine folder's files have always been, or
// without white space.
class JsonWriter {
 public:
  enum class Layout { indented, compact };
  explicit JsonWriter(Layout layout = Layout::indented) : indented_(layout == Layout::indented) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // Names the next value, a member of the object being written.
  JsonWriter& name(std::string_view name);
  void text(std::string_view utf8);
  void latin1(std::string_view text);
  void number(std::uint64_t value);
  void signed_number(std::int64_t value);
  void boolean(bool value);
  void raw(std::string_view json);  // a value already written as JSON
  void value(const nlohmann::json& value);

  // The text so far, with a line end once the outermost value is complete.
  std::string finish();

 private:
  void value_start();
  void open(char bracket);
  void close(char bracket);
  void string(std::string_view text, bool from_latin1);
  template <class T>
  void integer(T value);

  std::string out_;
  std::vector<bool> empty_;  // per open object or array: nothing written in it yet
  bool named_ = false;
  bool indented_;
};

// Reads JSON from text; every fault throws std::invalid_argument saying what and where.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  void begin_object();
  // The next member's name, false (and the object closed) at its end.
  bool next_member(std::string& name);
  void begin_array();
  // Whether another item follows, false (and the array closed) at its end.
  bool next_item();

  std::string text();    // a string, as UTF-8
  std::string latin1();  // a string made Latin-1; a character beyond it is refused
  // A whole number that fits T; `field` names it in the fault.
  template <class T>
  T whole(std::string_view field);
  bool boolean();
  // Passes over any value (however deeply nested) and gives its JSON text.
  std::string_view skip();
  // Nothing but white space is left.
  void finish();

 private:
  [[noreturn]] void fail(const std::string& what) const;
  char peek();
  void expect(char c);
  void skip_string();
  std::string string(bool to_latin1);
  bool whole_text(std::string_view raw, bool& negative, std::uint64_t& value) const;

  std::string_view text_;
  size_t at_ = 0;
  std::vector<bool> first_;  // per open object or array: no member or item read yet
};

template <class T>
T JsonReader::whole(std::string_view field) {
  const std::string_view raw = skip();
  bool negative = false;
  std::uint64_t value = 0;
  if (whole_text(raw, negative, value)) {
    if (!negative && value <= std::uint64_t(std::numeric_limits<T>::max())) return T(value);
    if (negative && std::numeric_limits<T>::is_signed &&
        value <= std::uint64_t(-(std::int64_t(std::numeric_limits<T>::min()) + 1)) + 1)
      return T(-std::int64_t(value - 1) - 1);
  }
  throw std::invalid_argument("\"" + std::string(field) + "\" is " + std::string(raw) + ", not a whole number from " +
                              std::to_string(std::numeric_limits<T>::min()) + " to " +
                              std::to_string(std::numeric_limits<T>::max()));
}

}  // namespace winsim
