#pragma once

#include <string>
#include <string_view>

namespace lumen {

// The bytes as UTF-8 text, each maximal invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace lumen
