#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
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

// What a runner does to the drive from outside it. A hook left empty skips the rules that need it.
struct OutsideHooks {
  // Another program or computer gives the file at `relative` (below the folder the rules run in)
  // these bytes, making it where there is none.
  std::function<std::expected<void, std::string>(const std::filesystem::path& relative, std::string_view bytes)>
      change_elsewhere;
  // The drive is unmounted and mounted again; a plain folder does nothing.
  std::function<std::expected<void, std::string>()> remount;
  // The drive is one view of files others change too (the cloud drive): a change made elsewhere
  // is never overwritten unseen, and what would have gone over it lands beside it as its
  // "(conflict copy)". In a plain folder a rename over a file replaces it, whoever wrote it last.
  bool keeps_changes_made_elsewhere = false;
};

// Runs every case in a sub-folder of its own below `folder`; one line per broken rule.
std::vector<std::string> posix_semantics_failures(const std::filesystem::path& folder, const OutsideHooks& hooks = {});

}  // namespace lumen::testing::conformance
