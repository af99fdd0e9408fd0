#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/atomic_file.hpp"

namespace lumen::platform {

// Makes sure `folder` is a folder that only the current user can reach: created with mode 0700
// when missing; an existing one must be a real folder (not a link) owned by this user, and is
// narrowed to 0700. Anything else is refused, so nothing is written where others could read it
// or redirect it. The error is the system's text.
std::expected<void, std::string> ensure_private_folder(const std::filesystem::path& folder);

// For the program's own folders (the configuration folder, the application data folder and the
// folders in them), whose files name the user's files and hold their state: creates `folder`
// and its missing parents, and narrows `folder` itself to 0700 when this user owns it. A folder
// that cannot be made or narrowed is left to the writes that follow to report.
void make_private_folder(const std::filesystem::path& folder);

// config_dir() and app_data_dir() made private as above, for the writes of the program's state;
// none where those give none.
std::optional<std::filesystem::path> private_config_dir();
std::optional<std::filesystem::path> private_data_dir();

// write_file_atomic for the program's state files: the file ends 0600 whatever it was before.
std::expected<void, std::string> write_private_file(const std::filesystem::path& path, std::string_view bytes,
                                                    Durability durability = Durability::durable);

}  // namespace lumen::platform
