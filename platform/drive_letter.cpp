#include "platform/drive_letter.hpp"

#include "platform/unicode_text.hpp"

namespace lumen::platform {
namespace {

// The one code point that upper-cases to a letter A-Z, or none. Besides ASCII letters, two
// characters upper-case to ASCII: dotless i (U+0131) to I and long s (U+017F) to S.
std::optional<char> upper_ascii_letter(std::string_view text) {
  if (text.size() == 1) {
    const char c = text[0];
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return c;
    return std::nullopt;
  }
  if (text == "\u0131") return 'I';
  if (text == "\u017F") return 'S';
  return std::nullopt;
}

}  // namespace

std::optional<char> normalise_drive_letter(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  std::string_view rest = trim_unicode_space(text);
  while (!rest.empty() && rest.back() == ':') rest.remove_suffix(1);
  return upper_ascii_letter(rest);
}

std::string drive_name(char letter) { return std::string(1, letter) + ":"; }

}  // namespace lumen::platform
