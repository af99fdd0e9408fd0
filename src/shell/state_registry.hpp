#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace lumen {

// The shell's managed states: one value per type, looked up by type, never replaced.
class StateRegistry {
 public:
  // Registers `value` unless a value of this type is there already; the first one stays.
  // Returns whether this value was registered.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return states_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto found = states_.find(std::type_index(typeid(T)));
    if (found == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(found->second);
  }

 private:
  mutable std::mutex mutex_;  // guards states_; held only for the map operation
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace lumen
