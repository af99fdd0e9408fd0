#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "drivehost/conformance/posix_semantics.hpp"
#include "drivehost/conformance/random_exerciser.hpp"
#include "drivehost/fuse_fixture.hpp"

namespace lumen::testing {
namespace {

// The conformance checks hold on a plain local folder: a drive that fails them differs from
// the system's own file system, not from a mistaken expectation in the table.
TEST(DriveConformanceReference, SemanticsTableHoldsOnAPlainFolder) {
  TempFolder folder;
  EXPECT_THAT(conformance::posix_semantics_failures(folder.path), ::testing::IsEmpty());
}

TEST(DriveConformanceReference, RandomOperationsMatchTheCopyOnAPlainFolder) {
  TempFolder folder;
  const auto seed = conformance::exerciser_seed();
  const auto outcome = conformance::exercise_random_operations(folder.path, {.seed = seed, .operations = 5'000});
  EXPECT_TRUE(outcome.has_value()) << outcome.error();
}

}  // namespace
}  // namespace lumen::testing
