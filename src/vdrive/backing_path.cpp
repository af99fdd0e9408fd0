/*
 * Turns a drive name into a path beneath the backing folder and reaches it there:
 * relative_backing_path checks and converts the name, then open_beneath, open_parent and
 * entry_statx get the item, its folder or its attributes through descriptors taken below root_fd.
 */
#include "src/vdrive/backing_path.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>

#include <cerrno>
#include <climits>

#include "src/drivehost/names.hpp"

namespace lumen::vdrive {

using drivehost::NTSTATUS;

std::expected<std::string, NTSTATUS> relative_backing_path(std::u16string_view name) {
  if (name.empty() || name.front() != u'\\') return std::unexpected(drivehost::STATUS_OBJECT_NAME_INVALID);
  name.remove_prefix(1);
  // The drive's root alone becomes ".", which open_parent then refuses with EACCES.
  if (name.empty()) return std::string(".");
  const auto text = drivehost::utf8_from_utf16(name);
  if (!text) return std::unexpected(drivehost::STATUS_OBJECT_NAME_INVALID);
  std::string relative;
  std::string_view rest = *text;
  while (true) {
    const auto end = rest.find('\\');
    const std::string_view component = rest.substr(0, end);
    // An empty component comes from a doubled or trailing backslash, so "\a\\b" and "\a\" are both
    // refused.
    if (component.empty() || component == "." || component == ".." ||
        component.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
      return std::unexpected(drivehost::STATUS_OBJECT_NAME_INVALID);
    }
    if (!relative.empty()) relative += '/';
    relative += component;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  // Checked on the joined text, so "\a\b" counts as the three bytes "a/b".
  if (relative.size() >= PATH_MAX) return std::unexpected(drivehost::STATUS_NAME_TOO_LONG);
  return relative;
}

int open_beneath(int root_fd, const std::string& relative, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<__u64>(flags | O_CLOEXEC);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, root_fd, relative.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EAGAIN);
  return static_cast<int>(fd);
}

std::expected<ParentAndLeaf, int> open_parent(int root_fd, const std::string& relative) {
  if (relative == ".") return std::unexpected(EACCES);
  const auto slash = relative.rfind('/');
  // A name with no slash lies in the backing folder itself: nothing is opened, and folder is
  // root_fd, which the caller still owns.
  if (slash == std::string::npos) return ParentAndLeaf{platform::UniqueFd(), root_fd, relative};
  platform::UniqueFd opened(open_beneath(root_fd, relative.substr(0, slash), O_PATH | O_DIRECTORY));
  if (!opened.valid()) return std::unexpected(errno);
  const int folder = opened.get();
  return ParentAndLeaf{std::move(opened), folder, relative.substr(slash + 1)};
}

std::expected<struct statx, int> entry_statx(int folder_fd, const char* name) {
  struct statx info {};
  if (::statx(folder_fd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
    return std::unexpected(errno);
  }
  return info;
}

}  // namespace lumen::vdrive
