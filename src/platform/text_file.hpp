#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace lumen::platform {

// The whole regular file as UTF-8 text; none when it is missing, not a regular file, unreadable
// or not valid UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace lumen::platform
