#include <fcntl.h>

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
};

// One a thread: nothing shared, so nothing to lock; closed when the thread ends.
thread_local RecentFolder recent;

bool still_usable(const RecentFolder& folder, const PassthroughContext& context, std::uint64_t changes,
                  std::string_view name, Clock::time_point now) {
  return folder.fd.valid() && folder.mount_id == context.mount_id && folder.folder_changes == changes &&
         folder.name == name && now - folder.opened < kRecentFolderLife;
}

}  // namespace

std::expected<int, int> recent_folder(const PassthroughContext& context, std::string_view name) {
  const auto now = Clock::now();
  // Read before the open, and the count raised after each change: a descriptor opened while a
  // change was under way is then not used again.
  const std::uint64_t changes = context.folder_changes.load(std::memory_order_acquire);
  if (still_usable(recent, context, changes, name, now)) return recent.fd.get();
  const int fd = open_beneath(context.root_fd.get(), std::string(name), O_PATH | O_DIRECTORY);
  if (fd < 0) {
    const int error = errno;
    recent.fd.reset();
    return std::unexpected(error);
  }
  recent.mount_id = context.mount_id;
  recent.folder_changes = changes;
  recent.opened = now;
  recent.name = name;
  recent.fd.reset(fd);
  return fd;
}

void note_folder_change(PassthroughContext& context) {
  context.folder_changes.fetch_add(1, std::memory_order_release);
}

}  // namespace lumen::vdrive
