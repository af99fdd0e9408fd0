#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumen {

// Cache file names that hold data the cloud does not have yet, or that a download is writing:
// clearing the cache and pinning leave them alone. Process-wide, since the drive and the cache
// commands share one cache folder.

// Keeps one cache name in use while it lives. A shared hold is the drive's use of the name;
// holds of the same name count. An exclusive hold is a cache command's moment of deleting or
// replacing the file: it is taken only when nothing holds the name, and shared holds wait
// while it lives, so a file is never deleted or replaced under an open that came in between.
class CacheNameHold {
 public:
  // A shared hold; waits while the name is held exclusively (one unlink or one rename).
  explicit CacheNameHold(std::string name);
  // An exclusive hold, when nothing holds the name, checked and taken in one step; none for
  // the names that are never cleared (see cache_name_in_use).
  static std::optional<CacheNameHold> if_free(std::string name);
  // A shared hold at once, unless the name is held exclusively: none then, and no wait.
  static std::optional<CacheNameHold> unless_cleared(std::string name);
  CacheNameHold(CacheNameHold&& other) noexcept
      : name_(std::move(other.name_)), held_(other.held_), exclusive_(other.exclusive_) {
    other.held_ = false;
  }
  CacheNameHold(const CacheNameHold&) = delete;
  CacheNameHold& operator=(const CacheNameHold&) = delete;
  CacheNameHold& operator=(CacheNameHold&&) = delete;
  ~CacheNameHold();

  const std::string& name() const { return name_; }

 private:
  struct Exclusive {};
  struct Taken {};
  CacheNameHold(std::string name, Exclusive) : name_(std::move(name)), exclusive_(true) {}
  CacheNameHold(std::string name, Taken) : name_(std::move(name)) {}

  std::string name_;
  bool held_ = true;
  bool exclusive_ = false;
};

// Held, or by its form never to be evicted: a "new-" file of the drive (created, not uploaded
// yet) or a download's ".lhpart" file.
bool cache_name_in_use(std::string_view name);

}  // namespace lumen
