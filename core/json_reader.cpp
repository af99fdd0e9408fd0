/*
 * Turns reply bodies into documents and reads typed members from them. The strict and outlined
 * parsers first repair the text, mark repeated keys and fail past the depth limit; the bounded
 * ones take the text as it is and let the last repeated key win. Every field reader goes through
 * find_member, so a member given twice is refused rather than either copy being read.
 */
#include "core/json_reader.hpp"

#include <limits>
#include <utility>

#include "core/json_document.hpp"
#include "core/json_numbers.hpp"
#include "core/json_surrogates.hpp"

namespace lumen {
namespace {

using nlohmann::json;

// The body with its lone surrogates and huge numbers made readable; none when it needs neither.
std::optional<std::string> repaired(std::string_view body) {
  // Capping reads the surrogate-repaired text, so a capped result holds both repairs; the
  // surrogate-only result is returned only when no number needed capping.
  auto replaced = with_lone_surrogates_replaced(body);
  if (replaced) body = *replaced;
  auto capped = with_huge_numbers_capped(body);
  if (capped) return capped;
  return replaced;
}

std::optional<json> build_strict(std::string_view body, const JsonOutline* outline) {
  const auto readable = repaired(body);
  return build_document(readable ? std::string_view(*readable) : body, RepeatedKeys::marked, outline,
                        DeepValues::fail);
}

}  // namespace

std::optional<json> parse_strict_json(std::string_view body) { return build_strict(body, nullptr); }

std::optional<json> parse_bounded_json(std::string_view text) { return read_bounded_json(text, DeepValues::fail); }

std::optional<json> read_bounded_json(std::string_view text, DeepValues deep) {
  return build_document(text, RepeatedKeys::last_wins, nullptr, deep);
}

std::optional<json> parse_outlined_json(std::string_view body, const JsonOutline& outline) {
  return build_strict(body, &outline);
}

// Each key gets no outline of its own, so by slot_of its value is kept with any container in it
// left empty.
JsonOutline members_outline(std::initializer_list<std::string_view> keys) {
  JsonOutline outline;
  for (const std::string_view key : keys) outline.members.push_back({key});
  return outline;
}

bool read_streamed_list(const json& object, std::string_view key, ListRule rule) {
  bool ok = true;
  const json* value = find_member(object, key, ok);
  if (!ok) return false;
  // A list streamed to its outline's `each` stays empty in the document, so only presence and type
  // are checked; a missing list passes only under empty_when_missing.
  if (value == nullptr) return rule == ListRule::empty_when_missing;
  return value->is_array();
}

const json* find_member(const json& object, std::string_view key, bool& ok) {
  const auto found = object.find(std::string(key));
  if (found == object.end()) return nullptr;
  // A repeated key leaves a mark member; ok then becomes false and nothing is returned. ok is
  // never set back to true, so callers start it at true.
  if (object.contains(duplicate_mark(key))) {
    ok = false;
    return nullptr;
  }
  return &*found;
}

bool u64_value(const json& value, std::uint64_t& out) {
  // Non-negative integers parse as unsigned; a negative integer or any fraction, such as 3.0 or a
  // capped huge number, is refused.
  if (value.is_number_unsigned()) {
    out = value.get<std::uint64_t>();
    return true;
  }
  // "-0" parses as a signed integer; it is not below zero.
  if (value.is_number_integer() && value.get<std::int64_t>() == 0) {
    out = 0;
    return true;
  }
  return false;
}

bool u32_value(const json& value, std::uint32_t& out) {
  std::uint64_t wide = 0;
  if (!u64_value(value, wide) || wide > std::numeric_limits<std::uint32_t>::max()) return false;
  out = static_cast<std::uint32_t>(wide);
  return true;
}

bool read_text(const json& object, std::string_view key, std::string& out) {
  bool ok = true;
  const json* value = find_member(object, key, ok);
  if (value == nullptr || !value->is_string()) return false;
  out = value->get<std::string>();
  return true;
}

bool read_optional_text(const json& object, std::string_view key, std::optional<std::string>& out) {
  bool ok = true;
  const json* value = find_member(object, key, ok);
  // Cleared first: missing or null reads as absent and succeeds, while a repeated key or a
  // non-string fails, leaving out empty.
  out.reset();
  if (!ok) return false;
  if (value == nullptr || value->is_null()) return true;
  if (!value->is_string()) return false;
  out = value->get<std::string>();
  return true;
}

bool read_u64(const json& object, std::string_view key, std::uint64_t& out) {
  bool ok = true;
  const json* value = find_member(object, key, ok);
  // A repeated key also gives nullptr, so it fails like a missing one; out is written only on
  // success.
  return value != nullptr && u64_value(*value, out);
}

bool read_optional_u64(const json& object, std::string_view key, std::optional<std::uint64_t>& out) {
  bool ok = true;
  const json* value = find_member(object, key, ok);
  out.reset();
  if (!ok) return false;
  if (value == nullptr || value->is_null()) return true;
  std::uint64_t number = 0;
  if (!u64_value(*value, number)) return false;
  out = number;
  return true;
}

bool read_u32(const json& object, std::string_view key, std::uint32_t& out) {
  bool ok = true;
  const json* value = find_member(object, key, ok);
  return value != nullptr && u32_value(*value, out);
}

bool read_bool(const json& object, std::string_view key, bool& out) {
  bool ok = true;
  const json* value = find_member(object, key, ok);
  if (value == nullptr || !value->is_boolean()) return false;
  out = value->get<bool>();
  return true;
}

}  // namespace lumen
