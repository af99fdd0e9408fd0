#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace lumen::testing::conformance {

// POSIX rules that hold on any of our drives, checked in a folder where one is mounted (the
// pass-through drive now, the cloud drive once it mounts the same way).
struct SemanticsCase {
  const char* rule;
  // Sets up what it needs inside `folder` (empty and its own); on failure says what was seen.
  std::expected<void, std::string> (*check)(const std::filesystem::path& folder);
};

std::span<const SemanticsCase> posix_semantics_cases();

// Runs every case in a sub-folder of its own below `folder`; one line per broken rule.
std::vector<std::string> posix_semantics_failures(const std::filesystem::path& folder);

}  // namespace lumen::testing::conformance
