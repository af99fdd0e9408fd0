#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumen {

// The JSON text with every number too large for a double (1e400, or four hundred digits) written
// as the largest double of its sign; absent when there is none. The JSON parser refuses such a
// number outright, so one odd size would otherwise make a whole reply unreadable, where a field
// reader refuses only the member that holds it (no reader takes a fraction for a count).
std::optional<std::string> with_huge_numbers_capped(std::string_view text);

}  // namespace lumen
