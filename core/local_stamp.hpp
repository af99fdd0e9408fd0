#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace lumen {

// What sync knows a local file by between listing it and writing over it: any edit that keeps
// the size changes the modification time, which the nanoseconds tell apart within one second.
struct LocalStamp {
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;    // whole Unix seconds, 0 before 1970
  std::uint32_t mtimeNs = 0;  // the nanoseconds within that second, 0 before 1970
  bool operator==(const LocalStamp&) const = default;
};

// The stamp of a file as its status gives it, the one rule for every listing and check.
LocalStamp local_stamp(const struct stat& status);

}  // namespace lumen
