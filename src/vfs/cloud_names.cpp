/*
 * Judges a name for a new item the way the storage service would, turns the service's ISO 8601
 * times into FILETIME values and reads the current time as one. The time parser reads fixed-width
 * fields in order with two small helpers that advance a shared position and fail at the first
 * mismatch.
 */
#include "src/vfs/cloud_names.hpp"

#include <time.h>

#include <charconv>
#include <ctime>

#include "src/drivehost/filetime.hpp"

namespace lumen {
namespace {

constexpr std::size_t kMaxNameBytes = 255;

// The cast keeps UTF-8 bytes at 0x80 and above from counting as control characters.
bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// Reads `count` digits at `at` into out and moves past them.
bool digits(std::string_view text, std::size_t& at, std::size_t count, int& out) {
  if (at + count > text.size()) return false;
  const char* first = text.data() + at;
  const auto [end, error] = std::from_chars(first, first + count, out);
  // The check on end rejects a field with fewer digits than count, so "2026-3-01" fails.
  if (error != std::errc() || end != first + count) return false;
  at += count;
  return true;
}

bool separator(std::string_view text, std::size_t& at, char expected) {
  if (at >= text.size() || text[at] != expected) return false;
  ++at;
  return true;
}

}  // namespace

NameVerdict cloud_name_verdict(std::string_view name) {
  // Refusal is checked before length, so an overlong name that also holds a separator is refused,
  // not too_long.
  if (name.empty() || name == "." || name == "..") return NameVerdict::refused;
  for (const char c : name) {
    if (is_control(c) || c == '/' || c == '\\') return NameVerdict::refused;
  }
  return name.size() > kMaxNameBytes ? NameVerdict::too_long : NameVerdict::ok;
}

bool is_listable_cloud_name(std::string_view name) { return cloud_name_verdict(name) == NameVerdict::ok; }

std::optional<std::uint64_t> filetime_from_iso8601(std::string_view text) {
  std::tm parts{};
  std::size_t at = 0;
  int year = 0, month = 0, day = 0;
  if (!digits(text, at, 4, year) || !separator(text, at, '-') || !digits(text, at, 2, month) ||
      !separator(text, at, '-') || !digits(text, at, 2, day) || !separator(text, at, 'T') ||
      !digits(text, at, 2, parts.tm_hour) || !separator(text, at, ':') || !digits(text, at, 2, parts.tm_min) ||
      !separator(text, at, ':') || !digits(text, at, 2, parts.tm_sec)) {
    return std::nullopt;
  }
  long nanoseconds = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    // Each fraction digit is scaled by its place: ".5" gives 500,000,000 ns and ".123" gives
    // 123,000,000 ns; from the tenth digit on the scale is 0, so they add nothing.
    long scale = 100'000'000;
    const std::size_t first = at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      nanoseconds += (text[at] - '0') * scale;
      scale /= 10;
    }
    if (at == first) return std::nullopt;
  }
  long offset_seconds = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const long sign = text[at] == '-' ? -1 : 1;
    ++at;
    int hours = 0, minutes = 0;
    if (!digits(text, at, 2, hours) || !separator(text, at, ':') || !digits(text, at, 2, minutes)) return std::nullopt;
    // "+02:00" gives 7200 seconds, which is subtracted below, so "12:00:00+02:00" becomes 10:00:00
    // UTC.
    offset_seconds = sign * (hours * 3600L + minutes * 60L);
  } else if (!separator(text, at, 'Z')) {
    return std::nullopt;
  }
  // Seconds may reach 60 so that a leap second still parses.
  if (at != text.size() || month < 1 || month > 12 || day < 1 || day > 31 || parts.tm_hour > 23 ||
      parts.tm_min > 59 || parts.tm_sec > 60) {
    return std::nullopt;
  }
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  // timegm reads the fields as UTC, so only the parsed offset shifts the result.
  const time_t seconds = ::timegm(&parts) - offset_seconds;
  return drivehost::filetime_from_timespec(timespec{seconds, nanoseconds});
}

std::uint64_t filetime_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return drivehost::filetime_from_timespec(now);
}

}  // namespace lumen
