#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>

namespace lumen {

// What sync knows a local file by between listing it and writing over it. An edit that keeps the
// size changes the modification time, but a program may put that back (cp -p, touch -r, rsync -t):
// the change time it cannot set, and a save by rename brings another inode.
struct LocalStamp {
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;    // whole Unix seconds, 0 before 1970
  std::uint32_t mtimeNs = 0;  // the nanoseconds within that second, 0 before 1970
  std::uint64_t ctime = 0;    // the last change of the file or its status: whole Unix seconds, 0 before 1970
  std::uint32_t ctimeNs = 0;  // the nanoseconds within that second, 0 before 1970
  std::uint64_t ino = 0;
  bool operator==(const LocalStamp&) const = default;
};

// The stamp of a file as its status gives it, the one rule for every listing and check.
LocalStamp local_stamp(const struct stat& status);

// The stamp a caller expects a file still to have. Callers from before the change time and the
// inode were part of the stamp name only size and modification time; what is named must match.
struct ExpectedStamp {
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;
  std::uint32_t mtimeNs = 0;
  std::optional<std::uint64_t> ctime{};
  std::optional<std::uint32_t> ctimeNs{};
  std::optional<std::uint64_t> ino{};
};

// Every field of stamp expected.
ExpectedStamp expecting(const LocalStamp& stamp);

// Whether a file that has `now` is the one expected, by each field the caller named.
bool matches(const LocalStamp& now, const ExpectedStamp& expected);

// Whether a file the host itself renamed since it had `before` still holds the same bytes: a
// rename sets the change time anew, so that is left out, and the inode tells a file saved in
// its place.
bool same_after_own_rename(const LocalStamp& now, const LocalStamp& before);

}  // namespace lumen
