#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumen::platform {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Appends the code point (at most U+10FFFF, no surrogate) in UTF-8.
void append_utf8(std::string& out, char32_t code);

// The text without Unicode white space (White_Space property) at either end. Expects valid UTF-8.
std::string_view trim_unicode_space(std::string_view text);

// The number of UTF-16 code units the text takes. Expects valid UTF-8.
std::size_t utf16_length(std::string_view text);

// Whether the text, lower-cased with full Unicode case mapping, equals the lower-case ASCII
// target. Besides A-Z only the Kelvin sign lower-cases to an ASCII letter ('k'); every other
// non-ASCII character lower-cases to something that is not ASCII.
bool lowercases_to(std::string_view text, std::string_view ascii_target);

}  // namespace lumen::platform
