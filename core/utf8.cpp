#include "core/utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace lumen {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::uint8_t byte_at(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

// Length of the well-formed sequence at i, or 0 with `invalid_len` set to the maximal invalid
// prefix that one U+FFFD replaces (the Unicode "maximal subpart" rule).
std::size_t valid_sequence_length(std::string_view s, std::size_t i, std::size_t& invalid_len) {
  const std::uint8_t lead = byte_at(s, i);
  invalid_len = 1;
  if (lead < 0x80) return 1;
  std::size_t need = 0;
  std::uint8_t lo = 0x80;
  std::uint8_t hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    const std::uint8_t b = byte_at(s, i + k);
    const std::uint8_t low = k == 1 ? lo : std::uint8_t{0x80};
    const std::uint8_t high = k == 1 ? hi : std::uint8_t{0xBF};
    if (b < low || b > high) return 0;
    invalid_len = k + 1;
  }
  return need + 1;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at) {
  std::size_t invalid_len = 1;
  return valid_sequence_length(bytes, at, invalid_len);
}

// Valid stretches are copied whole: the walker converts every name it lists, nearly all valid.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t valid_from = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t invalid_len = 1;
    const std::size_t len = valid_sequence_length(bytes, i, invalid_len);
    if (len > 0) {
      i += len;
      continue;
    }
    out.append(bytes.substr(valid_from, i - valid_from)).append(kReplacement);
    i += invalid_len;
    valid_from = i;
  }
  out.append(bytes.substr(valid_from));
  return out;
}

}  // namespace lumen
