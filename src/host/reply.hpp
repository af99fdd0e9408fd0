/*
 * Turns a command's reply value into JSON text, choosing the form at compile time: Null becomes
 * null, strings, bools and unsigned 64-bit numbers pass through, optionals become null or their
 * value, and vectors become arrays. Any other type goes to its record_json.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/host/command_result.hpp"
#include "src/shell/json_text.hpp"

namespace lumen {

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;
template <class T>
inline constexpr bool kIsVector = false;
template <class T>
inline constexpr bool kIsVector<std::vector<T>> = true;

// The JSON form of a reply value. Records provide record_json(), which keeps their keys in
// declared order.
template <class T>
nlohmann::ordered_json reply_json(const T& value) {
  if constexpr (std::is_same_v<T, Null>) {
    return nullptr;
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_same_v<T, std::uint64_t>) {
    return value;
  } else if constexpr (kIsOptional<T>) {
    // Recursion handles nesting: an empty std::optional<std::vector<std::string>> gives null, a
    // filled one an array of strings.
    return value ? reply_json(*value) : nlohmann::ordered_json(nullptr);
  } else if constexpr (kIsVector<T>) {
    auto array = nlohmann::ordered_json::array();
    for (const auto& item : value) array.push_back(reply_json(item));
    return array;
  } else {
    // A type with no record_json overload in reach fails to compile here.
    return record_json(value);
  }
}

template <class T>
std::string reply_text(const T& value) {
  return compact_json(reply_json(value));
}

}  // namespace lumen
