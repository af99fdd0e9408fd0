#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace lumen::platform {

// Moves the file or folder (with its content) to the user's trash, where it can be restored.
// Never deletes it for good: where the trash cannot take it, the call fails and it stays.
std::expected<void, std::string> move_to_trash(const std::filesystem::path& path);

}  // namespace lumen::platform
