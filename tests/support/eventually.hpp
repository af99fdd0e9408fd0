// Waiting in tests for what another thread or process does in its own time.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace lumen::testing {

// Waits up to five seconds for the condition.
inline bool eventually(const std::function<bool()>& condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

}  // namespace lumen::testing
