#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace lumen::platform {

// Drive letters on this system: letter X is the folder $HOME/Lumenhold Drives/X. A mounted
// drive occupies that folder itself; a folder mapped onto a letter (what subst does elsewhere)
// is a symbolic link there. A letter is in use while its folder can be reached.

// $HOME/Lumenhold Drives; none without HOME.
std::optional<std::filesystem::path> drive_letters_root();

// The letter's folder; none without HOME. `letter` is A-Z.
std::optional<std::filesystem::path> drive_letter_folder(char letter);

// Whether the letter's folder (links followed) exists. A link whose target is gone counts as free.
bool drive_letter_in_use(char letter);

// Maps the existing folder `target` onto the letter. Fails when the letter's folder is taken by
// anything but an earlier mapping, or when the target is not a folder. The error is the system's text.
std::expected<void, std::string> map_drive_letter(char letter, const std::filesystem::path& target);

// Removes the letter's mapping. Fails when the letter holds no mapping (nothing is removed then).
std::expected<void, std::string> unmap_drive_letter(char letter);

}  // namespace lumen::platform
