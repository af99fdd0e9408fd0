#include "core/json_surrogates.hpp"

#include <cstdint>

#include "core/hex.hpp"

namespace lumen {
namespace {

constexpr std::size_t kEscapeLength = 6;  // \uXXXX

// The code unit of the \uXXXX escape at position at, or -1 when there is none there.
long escaped_unit(std::string_view text, std::size_t at) {
  if (at + kEscapeLength > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + kEscapeLength; ++i) {
    const int digit = hex_digit_value(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

}  // namespace

std::optional<std::string> with_lone_surrogates_replaced(std::string_view text) {
  std::optional<std::string> out;
  std::size_t copied = 0;
  std::size_t at = text.find('\\');
  while (at != std::string_view::npos && at + 1 < text.size()) {
    const long unit = escaped_unit(text, at);
    std::size_t next = at + 2;  // any other escape, an escaped backslash included, is two characters
    if (unit >= 0) next = at + kEscapeLength;
    if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, next))) {
      next += kEscapeLength;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      if (!out) out.emplace().reserve(text.size());
      out->append(text.substr(copied, at - copied)).append("\\uFFFD");
      copied = next;
    }
    at = text.find('\\', next);
  }
  if (out) out->append(text.substr(copied));
  return out;
}

}  // namespace lumen
