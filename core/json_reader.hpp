#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumen {

// The most arrays and objects a document may have open at once. No answer of the service or
// message of the page comes near it (they nest a few levels deep), and it keeps a body of nothing
// but "[" from costing some seventy times its size in memory and seconds of work. 128 is also the
// limit JSON readers commonly apply by default.
inline constexpr std::size_t kMostJsonDepth = 128;

// Parses a reply body that must hold exactly one JSON value with only white space around it.
// An escaped lone UTF-16 surrogate reads as U+FFFD; a number too large for a double reads as the
// largest double of its sign, which no count reader takes.
// A key given twice in one object leaves a mark in that object, so that the field readers
// below can refuse a member that a record names twice while unnamed members may repeat.
// Deeper nesting than kMostJsonDepth fails like any malformed body.
std::optional<nlohmann::json> parse_strict_json(std::string_view body);

// Parses text holding one JSON value exactly as nlohmann's own parser does (a repeated key keeps
// its last value; a lone surrogate fails), but with parse_strict_json's bound on nesting: for
// outside text whose readers need no more than that.
std::optional<nlohmann::json> parse_bounded_json(std::string_view text);

// Field readers for one JSON object. Each returns false when the member breaks the record's
// rules: missing when required, given twice, null when not optional, or of the wrong type.
bool read_text(const nlohmann::json& object, std::string_view key, std::string& out);
bool read_optional_text(const nlohmann::json& object, std::string_view key, std::optional<std::string>& out);
bool read_u64(const nlohmann::json& object, std::string_view key, std::uint64_t& out);
bool read_optional_u64(const nlohmann::json& object, std::string_view key, std::optional<std::uint64_t>& out);
bool read_u32(const nlohmann::json& object, std::string_view key, std::uint32_t& out);
bool read_bool(const nlohmann::json& object, std::string_view key, bool& out);

// The member's value when present exactly once (null included); nullptr when missing.
// `ok` turns false when the member is given twice.
const nlohmann::json* find_member(const nlohmann::json& object, std::string_view key, bool& ok);

bool u64_value(const nlohmann::json& value, std::uint64_t& out);
bool u32_value(const nlohmann::json& value, std::uint32_t& out);

enum class ListRule { required, empty_when_missing };
// What an element that does not decode does to its list: fails it, or is left out of it.
enum class BadElement { fails_list, left_out };

// Reads a list whose elements decode with `read_element`.
template <class T, class ReadElement>
bool read_list(const nlohmann::json& object, std::string_view key, ListRule rule, std::vector<T>& out,
               ReadElement read_element, BadElement bad = BadElement::fails_list) {
  bool ok = true;
  const nlohmann::json* value = find_member(object, key, ok);
  if (!ok) return false;
  if (value == nullptr) return rule == ListRule::empty_when_missing;
  if (!value->is_array()) return false;
  out.clear();
  out.reserve(value->size());
  for (const auto& element : *value) {
    T item{};
    if (read_element(element, item)) {
      out.push_back(std::move(item));
    } else if (bad == BadElement::fails_list) {
      return false;
    }
  }
  return true;
}

}  // namespace lumen
