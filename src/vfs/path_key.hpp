#pragma once

#include <string>
#include <string_view>

namespace lumen {

// The case-insensitive key of a drive path: the Unicode default full lower-case mapping (one
// character may become several; a capital sigma that ends a word becomes a final sigma), and
// nothing else folded. Bytes that are not UTF-8 pass through unchanged.
std::string path_key(std::string_view path);
// The same key, made in path's own storage when path is ASCII (most are): no new allocation.
std::string path_key_in_place(std::string path);

}  // namespace lumen
