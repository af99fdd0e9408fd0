#include "core/json_reader.hpp"

#include <malloc.h>

#include <limits>
#include <utility>

#include "core/json_numbers.hpp"
#include "core/json_surrogates.hpp"

namespace lumen {
namespace {

using nlohmann::json;

// Keys parsed from JSON text are valid UTF-8, so they never begin with this byte.
constexpr char kDuplicateMark = '\xFF';

std::string duplicate_mark(std::string_view key) {
  std::string mark(1, kDuplicateMark);
  mark.append(key);
  return mark;
}

enum class RepeatedKeys { marked, last_wins };

// Builds the document like nlohmann's own DOM builder, but marks repeated keys when asked and
// stops at the first container opened deeper than kMostJsonDepth.
class MarkingDomBuilder {
 public:
  explicit MarkingDomBuilder(RepeatedKeys repeated) : repeated_(repeated) {}

  bool null() { return place(json(nullptr)); }
  bool boolean(bool value) { return place(json(value)); }
  bool number_integer(json::number_integer_t value) { return place(json(value)); }
  bool number_unsigned(json::number_unsigned_t value) { return place(json(value)); }
  bool number_float(json::number_float_t value, const std::string&) { return place(json(value)); }
  bool string(std::string& value) { return place(json(std::move(value))); }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& key) {
    json& object = *open_.back();
    if (repeated_ == RepeatedKeys::marked && object.contains(key)) object[duplicate_mark(key)] = true;
    pending_ = &object[key];
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  json take() { return std::move(root_); }

 private:
  json* put(json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *pending_ = std::move(value);
    return pending_;
  }
  bool place(json value) { return put(std::move(value)) != nullptr; }
  bool open(json empty) {
    if (open_.size() >= kMostJsonDepth) return false;
    open_.push_back(put(std::move(empty)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  RepeatedKeys repeated_;
  json root_;
  std::vector<json*> open_;  // containers still open, innermost last
  json* pending_ = nullptr;  // the member slot that the next value fills
};

// Below this a failed parse cannot have taken enough memory to be worth handing back.
constexpr std::size_t kTrimAfterFailureFrom = 1 << 20;

std::optional<json> build_document(std::string_view text, RepeatedKeys repeated) {
  std::optional<json> document;
  {
    MarkingDomBuilder builder(repeated);
    if (json::sax_parse(text, &builder, json::input_format_t::json, true, false)) document = builder.take();
  }
  // The partial document is gone with the builder, but the allocator keeps its many small blocks
  // for this process unless told otherwise; a large answer that fails would hold them for good.
  if (!document && text.size() >= kTrimAfterFailureFrom) malloc_trim(0);
  return document;
}

}  // namespace

std::optional<json> parse_strict_json(std::string_view body) {
  const auto repaired = with_lone_surrogates_replaced(body);
  if (repaired) body = *repaired;
  const auto capped = with_huge_numbers_capped(body);
  if (capped) body = *capped;
  return build_document(body, RepeatedKeys::marked);
}

std::optional<json> parse_bounded_json(std::string_view text) { return build_document(text, RepeatedKeys::last_wins); }

const json* find_member(const json& object, std::string_view key, bool& ok) {
  const auto found = object.find(std::string(key));
  if (found == object.end()) return nullptr;
  if (object.contains(duplicate_mark(key))) {
    ok = false;
    return nullptr;
  }
  return &*found;
}

bool u64_value(const json& value, std::uint64_t& out) {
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
