#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumen {

inline bool is_high_surrogate(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool is_low_surrogate(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The JSON text with every \uD800–\uDFFF escape that is not half of a surrogate pair written as
// \uFFFD; absent when there is none. The JSON parser refuses such escapes outright, and one odd
// name would otherwise make a whole reply unreadable.
std::optional<std::string> with_lone_surrogates_replaced(std::string_view text);

}  // namespace lumen
