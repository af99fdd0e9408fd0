/*
 * Rewrites JSON text so that any number too large for a double becomes the largest double of its
 * sign, scanning only outside strings. Copying is lazy: nothing is allocated until the first such
 * number, and `copied` marks how far the input has been carried over.
 */
#include "core/json_numbers.hpp"

#include <cmath>
#include <cstdlib>

namespace lumen {
namespace {

constexpr std::string_view kLargestDouble = "1.7976931348623157e308";
// A plain integer of up to this many digits is below the largest double.
constexpr std::size_t kSafeDigits = 308;

bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// Where the string that opens at `at` (a quote) ends, just past its closing quote.
std::size_t past_string(std::string_view text, std::size_t at) {
  // A backslash skips the character after it, so an escaped quote does not end the string; an
  // unclosed string runs to the end of the text.
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

bool overflows_double(std::string_view number) {
  const bool plain_integer = number.find_first_of(".eE") == std::string_view::npos;
  // Up to 308 digits stays below 1.797e308, so strtod is skipped; a longer number, or one with a
  // fraction or exponent, overflows when strtod gives infinity.
  if (plain_integer && number.size() <= kSafeDigits) return false;
  const std::string copy(number);
  return std::isinf(std::strtod(copy.c_str(), nullptr));
}

}  // namespace

std::optional<std::string> with_huge_numbers_capped(std::string_view text) {
  std::optional<std::string> out;
  std::size_t copied = 0;
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (c == '"') {
      at = past_string(text, at);
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && is_number_char(text[end])) ++end;
    const std::string_view number = text.substr(at, end - at);
    if (overflows_double(number)) {
      if (!out) out.emplace().reserve(text.size());
      out->append(text.substr(copied, at - copied));
      // For example, {"a":-1e400} becomes {"a":-1.7976931348623157e308}.
      if (number.front() == '-') out->push_back('-');
      out->append(kLargestDouble);
      copied = end;
    }
    at = end;
  }
  if (out) out->append(text.substr(copied));
  return out;
}

}  // namespace lumen
