#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumen::platform {

// A drive letter as the page sends it: white space removed at both ends, then every trailing
// ':', then upper-cased. Only a single letter A-Z is a drive letter; anything else (empty, two
// letters, a path) is none, so it never reaches the file system.
std::optional<char> normalise_drive_letter(std::string_view text);

// "X:" for the letter X.
std::string drive_name(char letter);

}  // namespace lumen::platform
