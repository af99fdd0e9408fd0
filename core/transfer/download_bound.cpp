#include "core/transfer/download_bound.hpp"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace lumen {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kReserveFloor = 256 * kMiB;
constexpr std::uint64_t kReserveCeiling = 2048 * kMiB;
// How often a running download looks at its disk again: often enough that another writer
// cannot take much of the reserve meanwhile, seldom enough to cost nothing beside the writes.
constexpr std::uint64_t kLookEvery = kMiB;

std::mutex query_mutex;  // guards disk_query; held only to copy it
DiskSpaceQuery disk_query;

std::optional<DiskSpace> system_disk_space(const std::filesystem::path& folder) {
  struct statvfs disk {};
  if (::statvfs(folder.c_str(), &disk) != 0) return std::nullopt;
  return DiskSpace{static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize,
                   static_cast<std::uint64_t>(disk.f_blocks) * disk.f_frsize};
}

std::optional<DiskSpace> disk_space(const std::filesystem::path& folder) {
  DiskSpaceQuery query;
  {
    const std::lock_guard lock(query_mutex);
    query = disk_query;
  }
  return query ? query(folder) : system_disk_space(folder);
}

// The bytes above the reserve.
std::uint64_t room(const DiskSpace& space) {
  const std::uint64_t reserve = disk_reserve(space.size);
  return space.free > reserve ? space.free - reserve : 0;
}

}  // namespace

void set_disk_space_query(DiskSpaceQuery query) {
  const std::lock_guard lock(query_mutex);
  disk_query = std::move(query);
}

std::uint64_t disk_reserve(std::uint64_t disk_size) {
  return std::min({std::max(kReserveFloor, disk_size / 50), kReserveCeiling, disk_size / 2});
}

std::expected<DownloadBound, int> download_bound(std::optional<std::uint64_t> announced,
                                                 const std::filesystem::path& dest) {
  DownloadBound bound;
  bound.folder = dest.has_parent_path() ? dest.parent_path() : std::filesystem::path(".");
  bound.announced = announced.has_value();
  bound.max_bytes = announced;
  bound.next_look = kLookEvery;
  const auto space = disk_space(bound.folder);
  if (!space) return bound;
  if (announced && *announced > room(*space)) return std::unexpected(ENOSPC);
  if (!announced) bound.max_bytes = room(*space);
  return bound;
}

BoundCheck admit(DownloadBound& bound, std::uint64_t written, std::uint64_t chunk) {
  if (bound.max_bytes && chunk > *bound.max_bytes - std::min(written, *bound.max_bytes)) {
    return bound.announced ? BoundCheck::past_announced : BoundCheck::disk_full;
  }
  // A retried attempt starts again from byte 0, and is looked at as soon as it passes a MiB.
  const bool due = written + chunk >= bound.next_look || bound.next_look > written + chunk + kLookEvery;
  if (!due) return BoundCheck::fits;
  bound.next_look = written + chunk + kLookEvery;
  const auto space = disk_space(bound.folder);
  if (space && room(*space) < chunk) return BoundCheck::disk_full;
  return BoundCheck::fits;
}

void hold_to_bound(HttpRequest& request, const DownloadBound& bound) {
  if (!bound.max_bytes) return;
  // A stored deflate block costs five bytes per 64 KiB, and gzip adds 18 bytes around it all;
  // the wire's count may also run a receive buffer (64 KiB) ahead of the bytes handed on, so that
  // the decoded bound, which tells a full disk, is met first.
  const std::uint64_t overhead = *bound.max_bytes / 1024 + 128 * 1024;
  request.body_limit = *bound.max_bytes + std::min(overhead, UINT64_MAX - *bound.max_bytes);
  request.content_size = bound.max_bytes;
}

}  // namespace lumen
