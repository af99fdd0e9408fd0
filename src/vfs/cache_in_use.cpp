#include "src/vfs/cache_in_use.hpp"

#include <map>
#include <mutex>

namespace lumen {
namespace {

// Guards held_names(); taken alone, never while another lock of the cache is held.
std::mutex& held_names_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, int, std::less<>>& held_names() {
  static std::map<std::string, int, std::less<>> names;
  return names;
}

bool is_never_evicted(std::string_view name) { return name.starts_with("new-") || name.ends_with(".lhpart"); }

}  // namespace

CacheNameHold::CacheNameHold(std::string name) : name_(std::move(name)) {
  const std::lock_guard lock(held_names_mutex());
  ++held_names()[name_];
}

std::optional<CacheNameHold> CacheNameHold::if_free(std::string name) {
  if (is_never_evicted(name)) return std::nullopt;
  const std::lock_guard lock(held_names_mutex());
  if (held_names().contains(name)) return std::nullopt;
  ++held_names()[name];
  return CacheNameHold(std::move(name), Adopt{});
}

CacheNameHold::~CacheNameHold() {
  if (!held_) return;
  const std::lock_guard lock(held_names_mutex());
  const auto found = held_names().find(name_);
  if (found != held_names().end() && --found->second == 0) held_names().erase(found);
}

bool cache_name_in_use(std::string_view name) {
  if (is_never_evicted(name)) return true;
  const std::lock_guard lock(held_names_mutex());
  return held_names().contains(name);
}

}  // namespace lumen
