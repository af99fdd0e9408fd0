#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace lumen::platform {

// Makes sure `folder` is a folder that only the current user can reach: created with mode 0700
// when missing; an existing one must be a real folder (not a link) owned by this user, and is
// narrowed to 0700. Anything else is refused, so nothing is written where others could read it
// or redirect it. The error is the system's text.
std::expected<void, std::string> ensure_private_folder(const std::filesystem::path& folder);

}  // namespace lumen::platform
