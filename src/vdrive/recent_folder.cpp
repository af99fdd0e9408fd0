#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "src/vdrive/backing_path.hpp"
#include "src/vdrive/passthrough.hpp"

namespace lumen::vdrive {

namespace {

using Clock = std::chrono::steady_clock;

// Short next to the kernel's own second, long next to the time a request takes.
constexpr auto kRecentFolderLife = std::chrono::milliseconds(250);

struct RecentFolder {
  std::uint64_t mount_id = 0;
  std::uint64_t folder_changes = 0;
  Clock::time_point opened;
  std::string name;
  platform::UniqueFd fd;
  // The folder's identity when it was opened, to tell whether its name still leads to it.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// One a thread: nothing shared, so nothing to lock; closed when the thread ends.
thread_local RecentFolder recent;

bool still_usable(const RecentFolder& folder, const PassthroughContext& context, std::uint64_t changes,
                  std::string_view name, Clock::time_point now) {
  return folder.fd.valid() && folder.mount_id == context.mount_id && folder.folder_changes == changes &&
         folder.name == name && now - folder.opened < kRecentFolderLife;
}

// The entry `name` names now, beneath the backing folder, is the folder kept. statx cannot
// refuse a step out, but it only compares here: whatever is acted on is the kept descriptor.
bool still_named(const RecentFolder& folder, const PassthroughContext& context) {
  struct statx now {};
  return ::statx(context.root_fd.get(), folder.name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO, &now) == 0 &&
         makedev(now.stx_dev_major, now.stx_dev_minor) == folder.device && now.stx_ino == folder.inode;
}

std::expected<int, int> open_recent(const PassthroughContext& context, std::string_view name, std::uint64_t changes,
                                    Clock::time_point now) {
  const int fd = open_beneath(context.root_fd.get(), std::string(name), O_PATH | O_DIRECTORY);
  struct stat identity {};
  int error = 0;
  if (fd < 0 || ::fstat(fd, &identity) != 0) {
    error = errno;
  } else if (identity.st_dev != context.root_device) {
    error = EOPNOTSUPP;  // not looked in: see PassthroughContext::root_device
  }
  if (error != 0) {
    if (fd >= 0) ::close(fd);
    recent.fd.reset();
    return std::unexpected(error);
  }
  recent.mount_id = context.mount_id;
  recent.folder_changes = changes;
  recent.opened = now;
  recent.name = name;
  recent.fd.reset(fd);
  recent.device = identity.st_dev;
  recent.inode = identity.st_ino;
  return fd;
}

}  // namespace

std::expected<int, int> recent_folder(const PassthroughContext& context, std::string_view name) {
  const auto now = Clock::now();
  // Read before the open, and the count raised after each change: a descriptor opened while a
  // change was under way is then not used again.
  const std::uint64_t changes = context.folder_changes.load(std::memory_order_acquire);
  if (still_usable(recent, context, changes, name, now)) return recent.fd.get();
  return open_recent(context, name, changes, now);
}

std::expected<int, int> current_folder(const PassthroughContext& context, std::string_view name) {
  const auto now = Clock::now();
  const std::uint64_t changes = context.folder_changes.load(std::memory_order_acquire);
  if (still_usable(recent, context, changes, name, now) && still_named(recent, context)) return recent.fd.get();
  return open_recent(context, name, changes, now);
}

void note_folder_change(PassthroughContext& context) {
  context.folder_changes.fetch_add(1, std::memory_order_release);
}

}  // namespace lumen::vdrive
