#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace lumen {

// Compact JSON text (no whitespace). Invalid UTF-8 in a string is replaced with U+FFFD
// rather than failing, so encoding a reply or an event never fails.
inline std::string compact_json(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

inline std::string compact_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace lumen
