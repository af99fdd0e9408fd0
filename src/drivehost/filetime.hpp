#pragma once

#include <time.h>

#include <cstdint>

namespace lumen::drivehost {

// Times in the callback records are FILETIMEs: 100-nanosecond ticks since 1601-01-01 UTC.
// 0 means "no time" (and "unchanged" where a callback sets times).
using FILETIME = std::uint64_t;

FILETIME filetime_from_timespec(const timespec& time);
timespec timespec_from_filetime(FILETIME time);

}  // namespace lumen::drivehost
