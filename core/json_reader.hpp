#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// What becomes of a container opened deeper than kMostJsonDepth: it fails the parse, or it is cut,
// left in the document as a discarded value with all it holds dropped, and the parse goes on.
enum class DeepValues { fail, cut };

// Parses text holding one JSON value exactly as nlohmann's own parser does (a repeated key keeps
// its last value; a lone surrogate fails), but with parse_strict_json's bound on nesting: for
// outside text whose readers need no more than that.
std::optional<nlohmann::json> parse_bounded_json(std::string_view text);

// parse_bounded_json, with containers deeper than the bound as `deep` says: cut, for a reader
// that tells a value too deep from text that is malformed.
std::optional<nlohmann::json> read_bounded_json(std::string_view text, DeepValues deep);

// What a reader looks at in an answer. Everything outside it is checked for syntax and dropped
// as the parse goes, and a list's elements are handed on one at a time, so that a large answer
// costs about what its records cost rather than the thirty times its size a whole document of
// small values would.
struct JsonOutline;

struct KeptMember {
  std::string_view key;
  // How much of the member's value is kept; nullptr keeps it with any container in it left empty
  // (its kind still shows, so a reader can tell a list from a text).
  const JsonOutline* outline = nullptr;
};

struct JsonOutline {
  // For an object: the members kept.
  std::vector<KeptMember> members = {};
  // For a list: its elements go to `each` as each one closes, kept as `element` says, and stay in
  // no document. An element `each` refuses fails the parse; without `each` they are dropped.
  const JsonOutline* element = nullptr;
  std::function<bool(const nlohmann::json&)> each = {};
};

// parse_strict_json, keeping only what `outline` names.
std::optional<nlohmann::json> parse_outlined_json(std::string_view body, const JsonOutline& outline);

// The outline of an object keeping just these members as values.
JsonOutline members_outline(std::initializer_list<std::string_view> keys);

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

// A list member whose elements went through `each` of `list_outline` as the parse went: the
// member itself is what is left to check.
bool read_streamed_list(const nlohmann::json& object, std::string_view key, ListRule rule);

// The outline of a list whose elements decode with `read_element` into `out`.
template <class T, class ReadElement>
JsonOutline list_outline(std::vector<T>& out, const JsonOutline* element, ReadElement read_element,
                         BadElement bad = BadElement::fails_list) {
  JsonOutline outline;
  outline.element = element;
  outline.each = [&out, read_element, bad](const nlohmann::json& value) {
    T item{};
    if (!read_element(value, item)) return bad == BadElement::left_out;
    out.push_back(std::move(item));
    return true;
  };
  return outline;
}

}  // namespace lumen
