/*
 * Keeps one process-wide table of cache names in use. It is a map under one mutex: shared holds
 * count up per name, and an exclusive hold is stored as -1. Shared holders block on a condition
 * variable while the name is held exclusively, and the end of an exclusive hold wakes them.
 */
#include "src/vfs/cache_in_use.hpp"

#include <condition_variable>
#include <map>
#include <mutex>

namespace lumen {
namespace {

// Shared holds count up; an exclusive hold is -1.
struct HeldNames {
  std::mutex mutex;  // taken alone, or last after the drive's own locks
  std::condition_variable released;  // an exclusive hold ended
  std::map<std::string, int, std::less<>> names;
};

HeldNames& held() {
  // A function-local static, built on first use and shared by every hold in the process.
  static HeldNames names;
  return names;
}

bool is_never_evicted(std::string_view name) { return name.starts_with("new-") || name.ends_with(".lhpart"); }

}  // namespace

CacheNameHold::CacheNameHold(std::string name) : name_(std::move(name)) {
  HeldNames& names = held();
  std::unique_lock lock(names.mutex);
  // Only an exclusive hold makes this wait; existing shared holds are joined at once.
  names.released.wait(lock, [&] {
    const auto found = names.names.find(name_);
    return found == names.names.end() || found->second >= 0;
  });
  ++names.names[name_];
}

std::optional<CacheNameHold> CacheNameHold::if_free(std::string name) {
  if (is_never_evicted(name)) return std::nullopt;
  HeldNames& names = held();
  const std::lock_guard lock(names.mutex);
  // Any hold at all, shared or exclusive, refuses the exclusive hold.
  if (names.names.contains(name)) return std::nullopt;
  names.names[name] = -1;
  return CacheNameHold(std::move(name), Exclusive{});
}

std::optional<CacheNameHold> CacheNameHold::unless_cleared(std::string name) {
  HeldNames& names = held();
  const std::lock_guard lock(names.mutex);
  const auto found = names.names.find(name);
  if (found != names.names.end() && found->second < 0) return std::nullopt;
  ++names.names[name];
  return CacheNameHold(std::move(name), Taken{});
}

CacheNameHold::~CacheNameHold() {
  if (!held_) return;
  HeldNames& names = held();
  const std::lock_guard lock(names.mutex);
  const auto found = names.names.find(name_);
  if (found == names.names.end()) return;
  // An exclusive hold removes the entry. A shared one decrements the count and removes the entry
  // at zero.
  if (exclusive_ || --found->second == 0) names.names.erase(found);
  // Only the end of an exclusive hold notifies, since only shared holds ever wait.
  if (exclusive_) names.released.notify_all();
}

bool cache_name_in_use(std::string_view name) {
  if (is_never_evicted(name)) return true;
  HeldNames& names = held();
  const std::lock_guard lock(names.mutex);
  return names.names.contains(name);
}

}  // namespace lumen
