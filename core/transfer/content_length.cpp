/*
 * Checks the raw header value character by character, trims blanks, drops one '+', then lets
 * from_chars read the digits; every rejection yields 0.
 */
#include "core/transfer/content_length.hpp"

#include <algorithm>
#include <charconv>

namespace lumen {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_header_text(char c) { return is_blank(c) || (c >= 0x21 && c <= 0x7E); }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::uint64_t parse_content_length(std::optional<std::string_view> value) {
  // Any control or non-ASCII byte anywhere, even among the surrounding blanks, rejects the whole
  // value.
  if (!value || !std::all_of(value->begin(), value->end(), is_header_text)) return 0;
  std::string_view digits = trimmed(*value);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  // from_chars reports out-of-range past 64 bits, so 18446744073709551616 gives 0.
  return error == std::errc() && end == digits.data() + digits.size() ? length : 0;
}

}  // namespace lumen
