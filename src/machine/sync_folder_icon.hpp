#pragma once

#include <filesystem>
#include <optional>

namespace lumen {

// The product icon as the picture file the desktop reads: folder-icon.png in the app data folder.
std::optional<std::filesystem::path> folder_picture_path();

// Gives the folder the product icon the way this desktop shows folder icons: the picture is kept
// in the app data folder (written unless it is already whole), and the folder's desktop metadata
// names it. Nothing is written into the folder. Never fails; each step's failure is ignored.
void customize_sync_folder(const std::filesystem::path& folder);

}  // namespace lumen
