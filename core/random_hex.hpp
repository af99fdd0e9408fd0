#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace lumen {

// `bytes` random bytes from the system as lower-case hexadecimal, for names no other call makes;
// the errno when the system gives none.
std::expected<std::string, int> random_hex(std::size_t bytes);

}  // namespace lumen
