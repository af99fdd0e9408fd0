#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "src/drivehost/drive_host.hpp"
#include "src/drivehost/mount_point.hpp"

namespace lumen::testing {

// A fresh folder under the temporary folder, removed with everything in it.
struct TempFolder {
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumen-drive-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

// Tests that mount need the FUSE device; only its absence skips them.
inline bool fuse_device_present() { return ::access("/dev/fuse", F_OK) == 0; }
#define LUMEN_SKIP_WITHOUT_FUSE() \
  if (!::lumen::testing::fuse_device_present()) GTEST_SKIP() << "no /dev/fuse on this machine"

// Owns a mounted drive; always takes it off again, also when the test fails half-way.
struct MountGuard {
  MountGuard() = default;
  MountGuard(std::unique_ptr<DriveHost> mounted, std::filesystem::path at)
      : host(std::move(mounted)), folder(std::move(at)) {}
  MountGuard(MountGuard&&) = default;
  MountGuard& operator=(MountGuard&& other) {
    release();
    host = std::move(other.host);
    folder = std::move(other.folder);
    return *this;
  }
  ~MountGuard() { release(); }
  void release() {
    if (host) drivehost::stop_drive_host(*host);
    host.reset();
    if (!folder.empty() && drivehost::is_mount_point(folder)) ::umount2(folder.c_str(), MNT_DETACH);
  }

  std::unique_ptr<DriveHost> host;
  std::filesystem::path folder;
};

// Runs a drive's stop on a thread of its own and tells whether it returned within the limit.
// A stop still waiting then is freed by `rescue`, so a test of it fails instead of hanging.
inline bool stop_returns_within(const std::function<void()>& stop, const std::function<void()>& rescue,
                                std::chrono::seconds limit) {
  auto stopped = std::async(std::launch::async, stop);
  const bool in_time = stopped.wait_for(limit) == std::future_status::ready;
  if (!in_time) rescue();
  stopped.wait();
  return in_time;
}

// As above, the rescue closing the file held open on the drive.
inline bool stop_returns_within(const std::function<void()>& stop, int held_fd, std::chrono::seconds limit) {
  return stop_returns_within(stop, [held_fd] { ::close(held_fd); }, limit);
}

}  // namespace lumen::testing
