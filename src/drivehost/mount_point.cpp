/*
 * Turns a mount-point text into a folder ready for a mount, and clears a drive letter's folder
 * after. prepare_mount_folder resolves the folder with folder_of_mount_point. It detaches a mount
 * whose server is gone, makes a letter's folder, and requires a real directory that mountinfo does
 * not already list. is_mount_point compares against current_mount_points, whose fifth mountinfo
 * field is unescaped. detach_mount unmounts lazily, directly as root or through fusermount3
 * otherwise. remove_letter_folder acts only on folders directly under the drive-letters root.
 */
#include "src/drivehost/mount_point.hpp"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/drive_letter.hpp"
#include "platform/drive_letters.hpp"
#include "platform/process.hpp"

namespace lumen::drivehost {
namespace {

// mountinfo writes blanks, tabs, newlines and backslashes in paths as octal escapes.
std::string unescape_mountinfo(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape is a backslash with three octal digits after it, as in "a\040b", where octal 040
    // is 32 and the result is "a b". A backslash not followed by three octal digits is copied as
    // it stands.
    if (text[i] == '\\' && i + 3 < text.size()) {
      const std::string digits(text.substr(i + 1, 3));
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool is_stale_mount(const std::filesystem::path& folder) {
  struct stat info {};
  // A folder whose FUSE server has died fails stat with ENOTCONN; a missing folder or any other
  // error does not count as stale.
  return ::stat(folder.c_str(), &info) != 0 && errno == ENOTCONN;
}

std::optional<std::filesystem::path> folder_of_mount_point(std::string_view mount_point) {
  // Only a leading "/" marks a path; anything else, the empty text included, must normalise to a
  // drive letter or there is no folder.
  if (!mount_point.empty() && mount_point.front() == '/') return std::filesystem::path(mount_point);
  const auto letter = platform::normalise_drive_letter(mount_point);
  if (!letter) return std::nullopt;
  return platform::drive_letter_folder(*letter);
}

bool make_letter_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder.parent_path(), error);
  // The letter's parent folders are made first; a folder that already exists is accepted here, and
  // prepare_mount_folder's lstat then checks what it is.
  return !error && (::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST);
}

}  // namespace

std::vector<std::filesystem::path> current_mount_points() {
  std::vector<std::filesystem::path> points;
  std::ifstream mountinfo("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mountinfo, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    // The mount point is the fifth space-separated field, after mount ID, parent ID, device and
    // root; shorter lines are skipped.
    if (fields >> id >> parent >> device >> root >> point) points.emplace_back(unescape_mountinfo(point));
  }
  return points;
}

bool is_mount_point(const std::filesystem::path& folder) {
  std::error_code error;
  const auto canonical = std::filesystem::canonical(folder, error);
  // Resolving links lets a linked path match mountinfo's entry; when resolving fails, for instance
  // on a dead mount, the path is compared as given.
  const auto& wanted = error ? folder : canonical;
  const auto points = current_mount_points();
  return std::find(points.begin(), points.end(), wanted) != points.end();
}

bool detach_mount(const std::filesystem::path& folder) {
  // Root can detach directly; other users go through fusermount3 (-u unmount, -z lazy, -q quiet).
  // Success needs exit code 0.
  if (::geteuid() == 0) return ::umount2(folder.c_str(), MNT_DETACH) == 0;
  const auto result = platform::run_process({"fusermount3", "-u", "-z", "-q", folder.string()},
                                            {.capture_output = false, .discard_errors = true});
  return result && result->exit_code == 0;
}

void remove_letter_folder(const std::filesystem::path& folder) {
  const auto root = platform::drive_letters_root();
  // Only a folder directly under the drive-letters root is taken away, so a user's own mount
  // folder is never removed.
  if (!root || folder.parent_path() != *root) return;
  ::rmdir(folder.c_str());  // refused while anything is in it, or while it is still mounted
}

std::expected<std::filesystem::path, std::monostate> prepare_mount_folder(std::string_view mount_point) {
  const auto folder = folder_of_mount_point(mount_point);
  if (!folder) return std::unexpected(std::monostate{});
  // The result is not checked: the lstat and is_mount_point tests below refuse the folder if the
  // stale mount is still there.
  if (is_stale_mount(*folder)) detach_mount(*folder);
  const bool is_letter = mount_point.empty() || mount_point.front() != '/';
  if (is_letter && !make_letter_folder(*folder)) return std::unexpected(std::monostate{});
  struct stat info {};
  // lstat does not follow links, so a link in the folder's place fails S_ISDIR and is refused.
  if (::lstat(folder->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::unexpected(std::monostate{});
  if (is_mount_point(*folder)) return std::unexpected(std::monostate{});
  return *folder;
}

}  // namespace lumen::drivehost
