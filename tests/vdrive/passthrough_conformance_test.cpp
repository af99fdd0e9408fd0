#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "drivehost/conformance/posix_semantics.hpp"
#include "drivehost/conformance/random_exerciser.hpp"
#include "drivehost/fuse_fixture.hpp"
#include "src/vdrive/passthrough_mount.hpp"

namespace lumen::testing {
namespace {

std::string bytes_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class PassthroughConformance : public ::testing::Test {
 protected:
  void SetUp() override {
    LUMEN_SKIP_WITHOUT_FUSE();
    auto host = vdrive::mount_passthrough_drive(backing.path.string(), drive.path.string(), 0, 0);
    ASSERT_TRUE(host.has_value()) << host.error();
    mounted = MountGuard(std::move(*host), drive.path);
  }

  TempFolder backing;
  TempFolder drive;
  MountGuard mounted;
};

TEST_F(PassthroughConformance, PosixSemantics) {
  EXPECT_THAT(conformance::posix_semantics_failures(drive.path), ::testing::IsEmpty());
}

TEST_F(PassthroughConformance, RandomOperationsMatchAnInMemoryCopy) {
  ASSERT_EQ(::mkdir((drive.path / "random").c_str(), 0755), 0);
  const auto seed = conformance::exerciser_seed();
  const auto outcome = conformance::exercise_random_operations(drive.path / "random", {.seed = seed});
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  for (const auto& entry : std::filesystem::directory_iterator(backing.path / "random")) {
    EXPECT_EQ(bytes_of(entry.path()), bytes_of(drive.path / "random" / entry.path().filename()))
        << "seed " << seed << ": the backing folder's " << entry.path().filename() << " differs from the drive's";
  }
}

}  // namespace
}  // namespace lumen::testing
