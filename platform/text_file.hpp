#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace lumen::platform {

// The whole regular file's bytes, or the system's error text (a folder or other non-regular
// file is refused without being read).
std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path);

// The whole regular file as UTF-8 text; none when it is missing, not a regular file, unreadable
// or not valid UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace lumen::platform
