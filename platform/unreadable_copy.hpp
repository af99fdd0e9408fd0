#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace lumen::platform {

// A state file that could not be read is never silently overwritten: before the next save
// replaces it, its bytes are kept beside it as "<name>.unreadable-<seconds since 1970>".
// The error is the system's text.
std::expected<void, std::string> keep_unreadable_copy(const std::filesystem::path& path, std::string_view bytes);

}  // namespace lumen::platform
