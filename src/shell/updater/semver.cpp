/*
 * Parses semantic version text into major, minor, patch and pre-release identifiers, and orders
 * two versions by semantic versioning precedence. Build metadata after '+' is checked for allowed
 * characters and then dropped, so it never affects is_newer. A leading 'v' is accepted, so
 * "v1.2.0" parses like "1.2.0".
 */
#include "src/shell/updater/semver.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace lumen {
namespace {

// Empty parts are kept: "1..2" splits into "1", "" and "2", and an empty text gives a single empty
// part, which the later checks reject.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_ok(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::optional<unsigned long long> number(std::string_view text) {
  // Leading zeros are refused: "0" is a number, "01" is not.
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  unsigned long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports result_out_of_range for digit strings that do not fit in unsigned long
  // long, and such a version is refused.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// <0, 0 or >0 as a pre-release identifier orders before, with or after another.
int compare_identifier(std::string_view a, std::string_view b) {
  const bool a_numeric = all_digits(a);
  const bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    // Parsed numeric identifiers have no leading zeros, so the longer one is the greater: "10"
    // beats "9"; identifiers of equal length compare as text.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
  }
  // A numeric identifier always orders before an alphanumeric one, so "1" comes before "alpha".
  if (a_numeric != b_numeric) return a_numeric ? -1 : 1;
  return a.compare(b);
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // '+' is split off before '-' is looked for, so a hyphen inside build metadata, as in
  // "1.0.0+build-7", is not taken for a pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (const auto part : split(text.substr(plus + 1), '.')) {
      if (!identifier_ok(part)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  Version version;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    for (const auto part : split(text.substr(dash + 1), '.')) {
      // A numeric pre-release identifier must not start with a zero: "1.0.0-01" is refused, while
      // "1.0.0-0a" is accepted as text.
      if (!identifier_ok(part) || (all_digits(part) && !number(part))) return std::nullopt;
      version.pre_release.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = number(core[0]);
  const auto minor = number(core[1]);
  const auto patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

bool is_newer(const Version& candidate, const Version& running) {
  const auto a = std::tie(candidate.major, candidate.minor, candidate.patch);
  const auto b = std::tie(running.major, running.minor, running.patch);
  if (a != b) return a > b;
  // A release outranks its own pre-releases: 1.0.0 is newer than 1.0.0-rc.1 but not the other way
  // round, and two releases with equal cores are not newer than each other.
  if (candidate.pre_release.empty() || running.pre_release.empty()) {
    return candidate.pre_release.empty() && !running.pre_release.empty();
  }
  const auto common = std::min(candidate.pre_release.size(), running.pre_release.size());
  for (std::size_t i = 0; i < common; ++i) {
    const int order = compare_identifier(candidate.pre_release[i], running.pre_release[i]);
    if (order != 0) return order > 0;
  }
  // When all shared identifiers match, the longer list wins: 1.0.0-alpha.1 is newer than
  // 1.0.0-alpha.
  return candidate.pre_release.size() > running.pre_release.size();
}

}  // namespace lumen
