#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace lumen::platform {

// Moves the item `name` of the open folder (a folder with its content) to the user's trash, where
// it can be restored: from that very folder, whatever is renamed or swapped for a link on its path
// meanwhile. shown_path is where the trash says it came from, and its last part the item's name
// in the trash (name may be a passing one). Never deletes it for good: where the trash cannot
// take it (the user's trash is on another file system), the call fails and it stays.
std::expected<void, std::string> move_to_trash_at(int folder, const std::string& name,
                                                  const std::filesystem::path& shown_path);

}  // namespace lumen::platform
