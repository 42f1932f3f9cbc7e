#include "json_stream.h"

#include <charconv>

namespace winsim {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

// Writer.

void JsonWriter::value_start() {
  if (named_) {
    named_ = false;
    return;
  }
  if (empty_.empty()) return;
  if (!empty_.back()) out_ += ',';
  empty_.back() = false;
  if (!indented_) return;
  out_ += '\n';
  out_.append(empty_.size(), ' ');
}

void JsonWriter::open(char bracket) {
  value_start();
  out_ += bracket;
  empty_.push_back(true);
}

void JsonWriter::close(char bracket) {
  const bool was_empty = empty_.back();
  empty_.pop_back();
  if (!was_empty && indented_) {
    out_ += '\n';
    out_.append(empty_.size(), ' ');
  }
  out_ += bracket;
}

JsonWriter& JsonWriter::name(std::string_view name) {
  value_start();
  string(name, false);
  out_ += indented_ ? ": " : ":";
  named_ = true;
  return *this;
}

void JsonWriter::string(std::string_view text, bool from_latin1) {
  out_ += '"';
  size_t plain = 0;  // start of the characters not yet copied
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && (c < 0x80 || !from_latin1)) continue;
    out_.append(text.substr(plain, i - plain));
    plain = i + 1;
    if (c >= 0x80) {
      out_ += char(0xC0 | (c >> 6));
      out_ += char(0x80 | (c & 0x3F));
    } else if (c == '"' || c == '\\') {
      out_ += '\\';
      out_ += char(c);
    } else if (c == '\n') {
      out_ += "\\n";
    } else if (c == '\r') {
      out_ += "\\r";
    } else if (c == '\t') {
      out_ += "\\t";
    } else {
      out_ += "\\u00";
      out_ += kHexDigits[c >> 4];
      out_ += kHexDigits[c & 15];
    }
  }
  out_.append(text.substr(plain));
  out_ += '"';
}

void JsonWriter::text(std::string_view utf8) {
  value_start();
  string(utf8, false);
}

void JsonWriter::latin1(std::string_view text) {
  value_start();
  string(text, true);
}

template <class T>
void JsonWriter::integer(T value) {
  value_start();
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out_.append(digits, end);
}

void JsonWriter::number(std::uint64_t value) { integer(value); }

void JsonWriter::signed_number(std::int64_t value) { integer(value); }

void JsonWriter::boolean(bool value) {
  value_start();
  out_ += value ? "true" : "false";
}

void JsonWriter::raw(std::string_view json) {
  value_start();
  out_ += json;
}

void JsonWriter::value(const nlohmann::json& value) {
  if (value.is_object()) {
    begin_object();
    for (const auto& [member, item] : value.items()) {
      name(member);
      this->value(item);
    }
    end_object();
  } else if (value.is_array()) {
    begin_array();
    for (const nlohmann::json& item : value) this->value(item);
    end_array();
  } else {
    raw(value.dump());
  }
}

std::string JsonWriter::finish() {
  out_ += '\n';
  return std::move(out_);
}

// Reader.

void JsonReader::fail(const std::string& what) const {
  throw std::invalid_argument(what + " at byte " + std::to_string(at_));
}

char JsonReader::peek() {
  while (at_ < text_.size() && is_space(text_[at_])) ++at_;
  if (at_ == text_.size()) fail("the text ends early");
  return text_[at_];
}

void JsonReader::expect(char c) {
  if (peek() != c) fail(std::string("'") + c + "' expected");
  ++at_;
}

void JsonReader::begin_object() {
  expect('{');
  first_.push_back(true);
}

bool JsonReader::next_member(std::string& name) {
  if (peek() == '}') {
    ++at_;
    first_.pop_back();
    return false;
  }
  if (!first_.back()) expect(',');
  first_.back() = false;
  name = text();
  expect(':');
  return true;
}

void JsonReader::begin_array() {
  expect('[');
  first_.push_back(true);
}

bool JsonReader::next_item() {
  if (peek() == ']') {
    ++at_;
    first_.pop_back();
    return false;
  }
  if (!first_.back()) expect(',');
  first_.back() = false;
  return true;
}

std::string JsonReader::text() { return string(false); }

std::string JsonReader::latin1() { return string(true); }

std::string JsonReader::string(bool to_latin1) {
  expect('"');
  std::string out;
  auto add = [&](std::uint32_t code) {
    if (to_latin1) {
      if (code > 0xFF) fail("a text holds a character outside Latin-1");
      out += char(code);
    } else if (code < 0x80) {
      out += char(code);
    } else if (code < 0x800) {
      out += char(0xC0 | (code >> 6));
      out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += char(0xE0 | (code >> 12));
      out += char(0x80 | ((code >> 6) & 0x3F));
      out += char(0x80 | (code & 0x3F));
    } else {
      out += char(0xF0 | (code >> 18));
      out += char(0x80 | ((code >> 12) & 0x3F));
      out += char(0x80 | ((code >> 6) & 0x3F));
      out += char(0x80 | (code & 0x3F));
    }
  };
  auto hex4 = [&]() {
    if (at_ + 4 > text_.size()) fail("a short \\u escape");
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) fail("a bad \\u escape");
      code = code << 4 | std::uint32_t(digit);
    }
    return code;
  };
  for (;;) {
    const size_t start = at_;
    while (at_ < text_.size()) {
      const unsigned char c = static_cast<unsigned char>(text_[at_]);
      if (c == '"' || c == '\\' || c < 0x20 || (c >= 0x80 && to_latin1)) break;
      ++at_;
    }
    out.append(text_.substr(start, at_ - start));
    if (at_ == text_.size()) fail("an unended text");
    const unsigned char c = static_cast<unsigned char>(text_[at_++]);
    if (c == '"') return out;
    if (c < 0x20) fail("a control character in a text");
    if (c >= 0x80) {  // UTF-8 of a Latin-1 character: two bytes, C2 or C3 first
      if ((c != 0xC2 && c != 0xC3) || at_ == text_.size() || (static_cast<unsigned char>(text_[at_]) & 0xC0) != 0x80)
        fail("a text holds a character outside Latin-1");
      out += char((c & 0x03) << 6 | (text_[at_++] & 0x3F));
      continue;
    }
    if (at_ == text_.size()) fail("an unended text");
    const char escape = text_[at_++];
    switch (escape) {
      case '"': case '\\': case '/': out += escape; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        std::uint32_t code = hex4();
        if (code >= 0xD800 && code < 0xDC00) {
          if (at_ + 2 > text_.size() || text_[at_] != '\\' || text_[at_ + 1] != 'u') fail("a lone surrogate");
          at_ += 2;
          const std::uint32_t low = hex4();
          if (low < 0xDC00 || low >= 0xE000) fail("a lone surrogate");
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (code >= 0xDC00 && code < 0xE000) {
          fail("a lone surrogate");
        }
        add(code);
        break;
      }
      default: fail("a bad escape");
    }
  }
}

bool JsonReader::boolean() {
  const std::string_view raw = skip();
  if (raw == "true") return true;
  if (raw == "false") return false;
  fail("true or false expected");
}

void JsonReader::skip_string() {
  ++at_;  // the opening quote
  while (at_ < text_.size() && text_[at_] != '"') at_ += text_[at_] == '\\' ? 2 : 1;
  if (at_ >= text_.size()) fail("an unended text");
  ++at_;
}

std::string_view JsonReader::skip() {
  const char first = peek();
  const size_t start = at_;
  if (first == '"') {
    skip_string();
  } else if (first == '{' || first == '[') {
    std::string closers;  // of the brackets open, innermost last
    do {
      const char c = peek();
      if (c == '"') {
        skip_string();
        continue;
      }
      if (c == '{' || c == '[') closers += c == '{' ? '}' : ']';
      if (c == '}' || c == ']') {
        if (closers.back() != c) fail("a bracket that closes nothing");
        closers.pop_back();
      }
      ++at_;
    } while (!closers.empty());
  } else {
    while (at_ < text_.size() && !is_space(text_[at_]) && text_[at_] != ',' && text_[at_] != '}' &&
           text_[at_] != ']' && text_[at_] != ':')
      ++at_;
    if (at_ == start) fail("a value expected");
  }
  return text_.substr(start, at_ - start);
}

bool JsonReader::whole_text(std::string_view raw, bool& negative, std::uint64_t& value) const {
  negative = !raw.empty() && raw[0] == '-';
  if (negative) raw.remove_prefix(1);
  if (raw.empty() || (raw.size() > 1 && raw[0] == '0')) return false;
  const auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
  return error == std::errc() && end == raw.data() + raw.size();
}

void JsonReader::finish() {
  while (at_ < text_.size() && is_space(text_[at_])) ++at_;
  if (at_ != text_.size()) fail("text after the end");
}

}  // namespace winsim
