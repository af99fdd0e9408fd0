#pragma once

#include <atomic>
#include <cstdint>

#include "core/transfer/download_bound.hpp"

namespace lumen::testing {

// While one lives, every download is told that its disk has `room` bytes free above the reserve
// at its first look, and `later_room` at every look after (another writer taking the space
// meanwhile); the system's answer is back when it goes.
class FakeDisk {
 public:
  static constexpr std::uint64_t kSize = 100ULL * 1024 * 1024 * 1024;

  FakeDisk(std::uint64_t room, std::uint64_t later_room) {
    set_disk_space_query([this, room, later_room](const std::filesystem::path&) -> std::optional<DiskSpace> {
      const std::uint64_t free = disk_reserve(kSize) + (looks_++ == 0 ? room : later_room);
      return DiskSpace{free, kSize};
    });
  }
  explicit FakeDisk(std::uint64_t room) : FakeDisk(room, room) {}
  ~FakeDisk() { set_disk_space_query({}); }
  FakeDisk(const FakeDisk&) = delete;
  FakeDisk& operator=(const FakeDisk&) = delete;

  int looks() const { return looks_.load(); }

 private:
  std::atomic<int> looks_ = 0;
};

}  // namespace lumen::testing
