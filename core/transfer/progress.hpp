#pragma once

#include <cstdint>
#include <functional>

namespace lumen {

// Progress of one transfer in bytes, called synchronously on the transferring thread and never
// throttled; an empty function means the caller wants no reports.
using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

inline void report(const ProgressFn& on_progress, std::uint64_t done, std::uint64_t total) {
  if (on_progress) on_progress(done, total);
}

}  // namespace lumen
