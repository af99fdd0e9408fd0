// How two files' bytes differ, told in a line: by sizes and the first byte that differs. Files
// of a random run reach megabytes, and a dump of them pushes the run's seed out of the test log.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace lumen::testing {

// Empty when the two are the same.
inline std::string byte_difference(std::string_view expected, std::string_view actual) {
  if (expected == actual) return "";
  const auto at = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end()).first;
  return std::to_string(expected.size()) + " bytes against " + std::to_string(actual.size()) +
         ", first difference at byte " + std::to_string(at - expected.begin());
}

}  // namespace lumen::testing
