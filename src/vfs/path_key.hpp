#pragma once

#include <string>
#include <string_view>

namespace lumen {

// The key of a drive path: the path itself, byte for byte. Names are case-sensitive, as on every
// Linux file system and in the cloud, which keeps note.txt and NOTE.txt as two files: a key that
// folded case would let one name reach, hide or delete the other item.
inline std::string path_key(std::string_view path) { return std::string(path); }
inline std::string path_key_in_place(std::string path) { return path; }

}  // namespace lumen
