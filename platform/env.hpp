#pragma once

#include <filesystem>
#include <optional>

namespace lumen::platform {

// The application identifier; names the configuration folder.
inline constexpr const char* kAppIdentifier = "com.lumenhold.drive";

// The user's home folder ($HOME), none when unset or empty.
std::optional<std::filesystem::path> home_dir();

// $XDG_CONFIG_HOME/com.lumenhold.drive, else ~/.config/com.lumenhold.drive. Not created here.
std::optional<std::filesystem::path> config_dir();

// $XDG_DATA_HOME/Lumenhold Drive, else ~/.local/share/Lumenhold Drive; none without HOME.
std::optional<std::filesystem::path> app_data_dir();

// $TMPDIR, else /tmp.
std::filesystem::path temp_dir();

}  // namespace lumen::platform
