/*
 * Runs shared conformance checks against the pass-through drive that MountedPassthroughTest mounts
 * for each test. The POSIX suite gets two hooks: one writes straight into the backing folder, and
 * one remounts the drive, so the suite can check what the drive shows after outside changes and
 * after a fresh mount. Two seeded random runs follow, one alone and one beside a folder renamer.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "drivehost/conformance/posix_semantics.hpp"
#include "drivehost/conformance/random_exerciser.hpp"
#include "platform/text_file.hpp"
#include "support/byte_difference.hpp"
#include "support/host_env.hpp"
#include "vdrive/passthrough_fixture.hpp"

namespace lumen::testing {
namespace {

using PassthroughConformance = MountedPassthroughTest;

TEST_F(PassthroughConformance, PosixSemantics) {
  const conformance::OutsideHooks hooks{
      .change_elsewhere = [&](const std::filesystem::path& relative, std::string_view bytes)
          -> std::expected<void, std::string> {
        // Goes around the drive, so the suite sees the change only as the backing file now holds
        // it.
        write_file(in_backing(relative.string()), std::string(bytes));
        return {};
      },
      .remount = [&]() -> std::expected<void, std::string> {
        // The old guard is replaced before mounting again on the same folder, because a second
        // mount over a live one there is refused.
        mounted = MountGuard();
        auto again = vdrive::mount_passthrough_drive(backing.path.string(), drive.path.string(), 0, 0);
        if (!again) return std::unexpected(again.error());
        mounted = MountGuard(std::move(*again), drive.path);
        return {};
      },
  };
  EXPECT_THAT(conformance::posix_semantics_failures(drive.path, hooks), ::testing::IsEmpty());
}

TEST_F(PassthroughConformance, RandomOperationsMatchAnInMemoryCopy) {
  ASSERT_EQ(::mkdir(on_drive("random").c_str(), 0755), 0);
  // Each failure message carries the seed, so a failing run can be repeated.
  const auto seed = conformance::exerciser_seed();
  const auto outcome = conformance::exercise_random_operations(on_drive("random"), {.seed = seed});
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  // Each file left in the backing folder is read again by name through the drive, and
  // byte_difference must come back empty for every pair.
  for (const auto& entry : std::filesystem::directory_iterator(in_backing("random"))) {
    const auto name = entry.path().filename();
    const auto in_folder = platform::read_file_bytes(entry.path());
    const auto shown = platform::read_file_bytes(on_drive("random") / name);
    ASSERT_TRUE(in_folder && shown) << "seed " << seed << ": " << name << " cannot be read";
    EXPECT_EQ(byte_difference(*in_folder, *shown), "")
        << "seed " << seed << ": the backing folder's " << name << " differs from the drive's";
  }
}

// fsx's kind of run beside another program renaming folders elsewhere on the drive.
TEST_F(PassthroughConformance, RandomOperationsBesideFolderRenamesMatchAnInMemoryCopy) {
  ASSERT_EQ(::mkdir(on_drive("random").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(on_drive("other").c_str(), 0755), 0);
  const auto seed = conformance::exerciser_seed();
  const auto outcome = conformance::exercise_beside_folder_renames(on_drive("random"), on_drive("other"), {.seed = seed});
  ASSERT_TRUE(outcome.run.has_value()) << outcome.run.error();
  EXPECT_EQ(outcome.renamer_failure, "") << "after " << outcome.rounds << " rounds";
  EXPECT_GT(outcome.rounds, 1);
}

}  // namespace
}  // namespace lumen::testing
