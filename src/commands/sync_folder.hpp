#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace lumen {

// The two files the sync folder's customisation writes into it.
inline constexpr std::string_view kFolderIconName = ".lumenhold.ico";
inline constexpr std::string_view kDesktopIniName = "desktop.ini";
inline constexpr std::string_view kDesktopIniText = "[.ShellClassInfo]\r\nIconResource=.lumenhold.ico,0\r\nConfirmFileOp=0\r\n";

// Whether a file name is one of the customisation's two files, compared without letter case.
bool is_customisation_file(std::string_view name);

// $HOME/Lumenhold Drive; none without HOME.
std::optional<std::filesystem::path> sync_folder_path();

// The folder of one more account beside it: $HOME/Lumenhold Drive (account), the account's text
// made one harmless name (no "/" or control characters, at most 200 bytes of it). None without
// HOME, or when nothing of the account's text is usable: never the plain folder in its place.
std::optional<std::filesystem::path> sync_folder_path(std::string_view account);

// Gives the folder the product icon: writes .lumenhold.ico unless it already has the icon's
// size, and always rewrites desktop.ini. Never fails; each step's failure is ignored.
void customize_sync_folder(const std::filesystem::path& folder);

}  // namespace lumen
