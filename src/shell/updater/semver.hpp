#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumen {

// A semantic version: major.minor.patch, an optional pre-release and build part.
struct Version {
  unsigned long long major = 0;
  unsigned long long minor = 0;
  unsigned long long patch = 0;
  std::vector<std::string> pre_release;  // its dot-separated identifiers
};

// Reads "1.2.3", "1.2.3-beta.1+build.5" and the same with a leading "v"; none for anything else.
std::optional<Version> parse_version(std::string_view text);

// Semantic-version precedence: the build part is ignored, a pre-release comes before its release,
// numeric identifiers compare as numbers and before alphanumeric ones.
bool is_newer(const Version& candidate, const Version& running);

}  // namespace lumen
