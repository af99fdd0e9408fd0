#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace lumen::testing::conformance {

struct ExerciserOptions {
  std::uint64_t seed = 0;
  int operations = 20'000;
};

// A seeded run of writes, reads, truncates, appends and reopens on a few files in `folder`,
// every step checked against an in-memory copy. The failure text names the seed and the step
// so that the run can be replayed.
std::expected<void, std::string> exercise_random_operations(const std::filesystem::path& folder,
                                                            const ExerciserOptions& options);

struct BesideFolderRenames {
  std::expected<void, std::string> run;  // the random run's outcome
  std::string renamer_failure;           // empty when every round of the other program went well
  int rounds = 0;
};

// The random run in `folder` while another program, on a thread of its own, makes a folder with
// a file in it in `other`, renames it and removes both, round after round until the run ends.
BesideFolderRenames exercise_beside_folder_renames(const std::filesystem::path& folder,
                                                   const std::filesystem::path& other,
                                                   const ExerciserOptions& options);

// LUMEN_DRIVE_SEED when it is set (to replay a failure), else a fresh random seed.
std::uint64_t exerciser_seed();

}  // namespace lumen::testing::conformance
