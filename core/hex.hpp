#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace lumen {

// The bytes as lower-case hexadecimal digits, two per byte.
inline std::string lower_hex(std::span<const std::uint8_t> bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0xF]);
  }
  return hex;
}

}  // namespace lumen
