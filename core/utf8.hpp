#pragma once

#include <string>
#include <string_view>

namespace lumen {

// Length of the well-formed UTF-8 sequence that starts at `at` (below the end), 0 when there is none.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at);

// The bytes as UTF-8 text, each maximal invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace lumen
