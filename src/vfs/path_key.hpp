#pragma once

#include <string>
#include <string_view>

namespace lumen {

// The case-insensitive key of a drive path: the Unicode default full lower-case mapping (one
// character may become several; a capital sigma that ends a word becomes a final sigma), and
// nothing else folded. Bytes that are not UTF-8 pass through unchanged.
std::string path_key(std::string_view path);

}  // namespace lumen
