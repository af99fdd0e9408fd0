#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "drivehost/conformance/posix_semantics.hpp"
#include "drivehost/conformance/random_exerciser.hpp"
#include "drivehost/fuse_fixture.hpp"
#include "support/host_env.hpp"

namespace lumen::testing {
namespace {

// The conformance checks hold on a plain local folder: a drive that fails them differs from
// the system's own file system, not from a mistaken expectation in the table.
TEST(DriveConformanceReference, SemanticsTableHoldsOnAPlainFolder) {
  TempFolder folder;
  const conformance::OutsideHooks hooks{
      .change_elsewhere = [&](const std::filesystem::path& relative, std::string_view bytes)
          -> std::expected<void, std::string> {
        write_file(folder.path / relative, std::string(bytes));
        return {};
      },
      .remount = []() -> std::expected<void, std::string> { return {}; },
  };
  EXPECT_THAT(conformance::posix_semantics_failures(folder.path, hooks), ::testing::IsEmpty());
}

TEST(DriveConformanceReference, RandomOperationsMatchTheCopyOnAPlainFolder) {
  TempFolder folder;
  const auto seed = conformance::exerciser_seed();
  const auto outcome = conformance::exercise_random_operations(folder.path, {.seed = seed, .operations = 5'000});
  EXPECT_TRUE(outcome.has_value()) << outcome.error();
}

}  // namespace
}  // namespace lumen::testing
