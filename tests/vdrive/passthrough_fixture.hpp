#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "drivehost/fuse_fixture.hpp"
#include "src/vdrive/passthrough_mount.hpp"

namespace lumen::testing {

// A pass-through drive over a fresh backing folder, mounted on a fresh folder for one test.
class MountedPassthroughTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LUMEN_SKIP_WITHOUT_FUSE();
    auto host = vdrive::mount_passthrough_drive(backing.path.string(), drive.path.string(), 0, 0);
    ASSERT_TRUE(host.has_value()) << host.error();
    mounted = MountGuard(std::move(*host), drive.path);
  }
  std::filesystem::path on_drive(const std::string& name) const { return drive.path / name; }
  std::filesystem::path in_backing(const std::string& name) const { return backing.path / name; }

  TempFolder backing;
  TempFolder drive;
  MountGuard mounted;
};

}  // namespace lumen::testing
