// Reading JSON files a person may have edited (machine folders, machine descriptions): nesting
// deeper than a document can be worked on is refused, and a number that does not fit its field is
// refused with the field's name, never cut to size.
#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace winsim {

// The deepest nesting parse_json takes (a document's copy, comparison and output recurse on depth).
constexpr int kDeepestJson = 64;

// Parses JSON, refusing nesting deeper than kDeepestJson before descending into it: throws
// std::invalid_argument for that, nlohmann::json::parse_error for other faults.
inline nlohmann::json parse_json(std::string_view text) {
  using nlohmann::json;
  const json::parser_callback_t limit_depth = [](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= kDeepestJson)
      throw std::invalid_argument("JSON nested deeper than " + std::to_string(kDeepestJson) + " levels");
    return true;
  };
  return json::parse(text, limit_depth);
}

// The whole number `object[field]` as a T; throws nlohmann::json::out_of_range when the field is
// missing and std::invalid_argument, naming the field, when it is no whole number or does not fit.
template <class T>
T json_number(const nlohmann::json& object, const std::string& field) {
  const nlohmann::json& value = object.at(field);
  if (value.is_number_unsigned()) {
    const std::uint64_t number = value.get<std::uint64_t>();
    if (number <= std::uint64_t(std::numeric_limits<T>::max())) return T(number);
  } else if (value.is_number_integer()) {
    const std::int64_t number = value.get<std::int64_t>();
    if (number >= std::int64_t(std::numeric_limits<T>::min()) &&
        (number < 0 || std::uint64_t(number) <= std::uint64_t(std::numeric_limits<T>::max())))
      return T(number);
  }
  throw std::invalid_argument("\"" + field + "\" is " + value.dump() + ", not a whole number from " +
                              std::to_string(std::numeric_limits<T>::min()) + " to " +
                              std::to_string(std::numeric_limits<T>::max()));
}

}  // namespace winsim
