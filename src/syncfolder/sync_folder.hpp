#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumen {

// The two files earlier versions wrote into the sync folder to give it the product icon. Nothing
// writes them now; where they are left over, they still stay out of sync.
inline constexpr std::string_view kFolderIconName = ".lumenhold.ico";
inline constexpr std::string_view kDesktopIniName = "desktop.ini";

// Whether a file name is one of the customisation's two files, compared without letter case.
bool is_customisation_file(std::string_view name);

// $HOME/Lumenhold Drive; none without HOME.
std::optional<std::filesystem::path> sync_folder_path();

// The folder of one more account beside it: $HOME/Lumenhold Drive (account), the account's text
// made one harmless name (no "/" or control characters, at most 200 bytes of it). None without
// HOME, or when nothing of the account's text is usable: never the plain folder in its place.
std::optional<std::filesystem::path> sync_folder_path(std::string_view account);

// The sync folder that path lies in: $HOME/Lumenhold Drive or an account's folder beside it, as
// the two above name them, when path starts with it followed by "/". None for any other path, and
// for a sync folder itself. Nothing on the disk is looked at.
std::optional<std::string> sync_root_of(std::string_view path);

// The sync folder path lies in, when root (as the page names it, a trailing "/" aside) is that
// folder: a root from the page never widens where a command acts. None otherwise.
std::optional<std::string> sync_root_named(std::string_view path, std::string_view root);

}  // namespace lumen
