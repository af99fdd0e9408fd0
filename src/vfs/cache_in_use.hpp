#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumen {

// Cache file names that hold data the cloud does not have yet, or that a download is writing:
// clearing the cache and pinning skip them. Process-wide, since the drive and the cache
// commands share one cache folder.

// Keeps one cache name in use while it lives; holds of the same name count.
class CacheNameHold {
 public:
  explicit CacheNameHold(std::string name);
  // A hold only when nothing else uses the name, checked and taken in one step.
  static std::optional<CacheNameHold> if_free(std::string name);
  CacheNameHold(CacheNameHold&& other) noexcept : name_(std::move(other.name_)), held_(other.held_) {
    other.held_ = false;
  }
  CacheNameHold(const CacheNameHold&) = delete;
  CacheNameHold& operator=(const CacheNameHold&) = delete;
  CacheNameHold& operator=(CacheNameHold&&) = delete;
  ~CacheNameHold();

 private:
  struct Adopt {};
  CacheNameHold(std::string name, Adopt) : name_(std::move(name)) {}

  std::string name_;
  bool held_ = true;
};

// Held, or by its form never to be evicted: a "new-" file of the drive (created, not uploaded
// yet) or a download's ".lhpart" file.
bool cache_name_in_use(std::string_view name);

}  // namespace lumen
