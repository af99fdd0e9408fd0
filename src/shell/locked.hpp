#pragma once

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <string_view>
#include <utility>

namespace lumen {

// The text every user of a broken state answers with.
inline constexpr std::string_view kPoisonedLockText = "poisoned lock: another task failed inside";

struct Poisoned {};

// One value behind one mutex, with a poisoned flag: a holder that leaves by an exception
// (or calls poison()) marks the value as no longer trustworthy, and every later lock() fails.
template <class T>
class Locked {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_) owner_->poison();
    }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Locked;
    explicit Guard(Locked& owner) : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}

    Locked* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}

  std::expected<Guard, Poisoned> lock() {
    Guard guard(*this);
    if (poisoned()) return std::unexpected(Poisoned{});
    return guard;
  }

  bool poisoned() const { return poisoned_.load(std::memory_order_acquire); }
  void poison() { poisoned_.store(true, std::memory_order_release); }

 private:
  std::mutex mutex_;
  T value_{};
  std::atomic<bool> poisoned_{false};
};

}  // namespace lumen
