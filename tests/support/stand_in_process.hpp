// Runs the stand-in as a child process of the test binary.
#pragma once

#include <expected>
#include <string>

namespace lumen::testing::detail {

// Starts `node --import tsx testing/service/src/main.ts --port 0` in `source_dir` and returns the
// first line it prints. The child is stopped when the test binary exits (and dies with it).
std::expected<std::string, std::string> start_stand_in(const std::string& source_dir);

}  // namespace lumen::testing::detail
