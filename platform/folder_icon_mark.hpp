#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace lumen::platform {

// Asks the desktop to show `folder` with the picture in the file `picture`, the way this desktop
// gives folders their own icons: GIO's metadata::custom-icon, which the file managers read (the
// metadata store is the desktop's, kept outside the folder). Fails when no metadata store
// answers, as where no desktop session runs.
std::expected<void, std::string> mark_folder_icon(const std::filesystem::path& folder, const std::filesystem::path& picture);

}  // namespace lumen::platform
