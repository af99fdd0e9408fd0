#include "src/drivehost/filetime.hpp"

namespace lumen::drivehost {
namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kUnixEpochTicks = 116'444'736'000'000'000;  // 1970-01-01 in FILETIME ticks

}  // namespace

// Times before 1601 cannot be written as a FILETIME; they clamp to its first tick rather
// than to 0, which would read as "no time".
FILETIME filetime_from_timespec(const timespec& time) {
  const std::int64_t ticks = kUnixEpochTicks + static_cast<std::int64_t>(time.tv_sec) * kTicksPerSecond +
                             time.tv_nsec / 100;
  return ticks > 0 ? static_cast<FILETIME>(ticks) : 1;
}

timespec timespec_from_filetime(FILETIME time) {
  const std::int64_t since_epoch = static_cast<std::int64_t>(time) - kUnixEpochTicks;
  std::int64_t seconds = since_epoch / kTicksPerSecond;
  std::int64_t rest = since_epoch % kTicksPerSecond;
  if (rest < 0) {
    rest += kTicksPerSecond;
    --seconds;
  }
  return timespec{static_cast<time_t>(seconds), static_cast<long>(rest * 100)};
}

}  // namespace lumen::drivehost
