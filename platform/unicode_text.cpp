/*
 * UTF-8 helpers built on one strict decoder. decode_at reads the sequence at a byte and rejects
 * bad lead or continuation bytes, truncation, overlong forms, surrogates and values past U+10FFFF.
 * Validation, trimming, UTF-16 counting and the ASCII case comparison all step through text with
 * it, advancing by the decoded length.
 */
#include "platform/unicode_text.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace lumen::platform {
namespace {

// One decoded code point and the number of bytes it took, 1 to 4.
struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;
};

std::optional<Decoded> decode_at(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1Fu, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0Fu, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07u, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the text is invalid rather than read past the end.
  if (at + length > bytes.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[at + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (next & 0x3Fu);
  }
  // The per-length minimum rejects overlong forms: C0 80 decodes to 0, but a two-byte form must be
  // at least 0x80.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return Decoded{value, length};
}

bool is_unicode_space(char32_t c) {
  // Tab also falls in the 0x09-0x0D range checked below, so listing it here changes nothing.
  static constexpr std::array<char32_t, 10> kSingles = {0x20, 0x85, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0x09};
  if (c >= 0x09 && c <= 0x0D) return true;
  if (c >= 0x2000 && c <= 0x200A) return true;
  for (char32_t single : kSingles) {
    if (c == single) return true;
  }
  return false;
}

// The start of the code point that ends just before `end`.
std::size_t previous_start(std::string_view text, std::size_t end) {
  std::size_t at = end - 1;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

char32_t lower_for_compare(char32_t c) {
  // Every other code point is returned unchanged and so can never equal an ASCII target letter.
  if (c >= U'A' && c <= U'Z') return c + (U'a' - U'A');
  if (c == 0x212A) return U'k';  // KELVIN SIGN
  return c;
}

}  // namespace

void append_utf8(std::string& out, char32_t code) {
  // Branches on the code point's size: one byte below 0x80, two below 0x800, three below 0x10000,
  // otherwise four. For example, U+00E9 gives C3 A9.
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const auto decoded = decode_at(bytes, at);
    if (!decoded) return false;
    at += decoded->length;
  }
  return true;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto decoded = decode_at(text, begin);
    if (!decoded || !is_unicode_space(decoded->code_point)) break;
    begin += decoded->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Walks back one code point at a time; the first one that is not a space, or cannot be
    // decoded, ends the trim.
    const std::size_t start = previous_start(text, end);
    const auto decoded = decode_at(text, start);
    if (!decoded || !is_unicode_space(decoded->code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = decode_at(text, at);
    if (!decoded) {
      // An undecodable byte counts as one unit and decoding resumes at the next byte, so invalid
      // input still gives a finite count.
      ++units, ++at;
      continue;
    }
    // Code points from U+10000 upward need a surrogate pair, which is two units.
    units += decoded->code_point >= 0x10000 ? std::size_t{2} : std::size_t{1};
    at += decoded->length;
  }
  return units;
}

bool lowercases_to(std::string_view text, std::string_view ascii_target) {
  std::size_t at = 0;
  for (char expected : ascii_target) {
    if (at >= text.size()) return false;
    const auto decoded = decode_at(text, at);
    if (!decoded || lower_for_compare(decoded->code_point) != static_cast<char32_t>(expected)) return false;
    at += decoded->length;
  }
  // Text left over once the target is used up means the lengths differ, so "keys" does not match
  // "key".
  return at == text.size();
}

}  // namespace lumen::platform
