#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace lumen {

using JsonMember = std::pair<std::string_view, nlohmann::json>;

// A request body: one compact JSON object, members in ascending byte order of their keys
// whatever order they are given in. Text that is not valid UTF-8 is written lossily.
std::string json_body(std::initializer_list<JsonMember> members);

// An optional member's value: null when absent, never left out.
template <class T>
nlohmann::json json_optional(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace lumen
