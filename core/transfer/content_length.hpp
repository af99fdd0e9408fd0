#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumen {

// The announced length of a download from its Content-Length value: white space around it
// removed, an optional leading '+', then decimal digits within 64 bits. Anything else, and a
// missing header, gives 0 (unknown).
std::uint64_t parse_content_length(std::optional<std::string_view> value);

}  // namespace lumen
