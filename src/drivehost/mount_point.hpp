#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <variant>
#include <vector>

namespace lumen::drivehost {

// Where a mount-point text puts a drive: an absolute path as given, otherwise a drive letter
// through the letter's folder. Clears a mount left behind by a process that died, makes a
// letter's folder when it is missing, and refuses a folder that is in use (mounted, or the
// link of a folder mapped onto the letter). Fails with no reason: the caller has one text.
std::expected<std::filesystem::path, std::monostate> prepare_mount_folder(std::string_view mount_point);

// The mount points this process sees, from /proc/self/mountinfo.
std::vector<std::filesystem::path> current_mount_points();
bool is_mount_point(const std::filesystem::path& folder);

// After a drive's mount is gone: a drive letter's folder, made for the mount, goes too when
// nothing is left in it, so the letter is free again. Any other folder stays.
void remove_letter_folder(const std::filesystem::path& folder);

// Takes a mount off the folder at once, even while files on it are open.
bool detach_mount(const std::filesystem::path& folder);

}  // namespace lumen::drivehost
