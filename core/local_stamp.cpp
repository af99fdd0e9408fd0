/*
 * Turns a file's stat status into a LocalStamp and compares stamps. matches always checks size and
 * modification time, but checks the change time and inode only where the expectation names them.
 * same_after_own_rename leaves out the change time that a rename resets.
 */
#include "core/local_stamp.hpp"

namespace lumen {
namespace {

struct Time {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
};

Time time_of(const struct timespec& time) {
  // Any time before 1970 reads as zero seconds and zero nanoseconds, so all such times compare
  // equal.
  if (time.tv_sec < 0) return {};
  return {static_cast<std::uint64_t>(time.tv_sec), static_cast<std::uint32_t>(time.tv_nsec)};
}

template <class T>
bool named_and_equal(const std::optional<T>& expected, T now) {
  // A field the caller left unnamed passes whatever the file now holds.
  return !expected || *expected == now;
}

}  // namespace

LocalStamp local_stamp(const struct stat& status) {
  const std::uint64_t size = status.st_size < 0 ? 0 : static_cast<std::uint64_t>(status.st_size);
  const Time modified = time_of(status.st_mtim);
  const Time changed = time_of(status.st_ctim);
  return LocalStamp{size, modified.seconds, modified.nanoseconds, changed.seconds, changed.nanoseconds, status.st_ino};
}

ExpectedStamp expecting(const LocalStamp& stamp) {
  return ExpectedStamp{stamp.size, stamp.mtime, stamp.mtimeNs, stamp.ctime, stamp.ctimeNs, stamp.ino};
}

bool matches(const LocalStamp& now, const ExpectedStamp& expected) {
  return now.size == expected.size && now.mtime == expected.mtime && now.mtimeNs == expected.mtimeNs &&
         named_and_equal(expected.ctime, now.ctime) && named_and_equal(expected.ctimeNs, now.ctimeNs) &&
         named_and_equal(expected.ino, now.ino);
}

bool same_after_own_rename(const LocalStamp& now, const LocalStamp& before) {
  return now.size == before.size && now.mtime == before.mtime && now.mtimeNs == before.mtimeNs && now.ino == before.ino;
}

}  // namespace lumen
