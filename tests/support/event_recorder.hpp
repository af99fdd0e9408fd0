// Records the events an application handle emits, from any thread, and lets a test wait for
// the ones that detached threads emit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/shell/app_handle.hpp"

namespace lumen::testing {

struct RecordedEvent {
  std::string name;
  std::string payload;  // compact JSON exactly as emitted
  nlohmann::json json() const { return nlohmann::json::parse(payload); }
};

class EventRecorder {
 public:
  EventRecorder()
      : core_(std::make_shared<AppCore>(
            [this](const std::string& name, const std::string& payload) { record(name, payload); }, 2)) {}

  AppHandle app() const { return AppHandle(core_); }

  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<RecordedEvent> named(const std::string& name) const {
    std::vector<RecordedEvent> out;
    for (auto& event : events()) {
      if (event.name == name) out.push_back(event);
    }
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

  // Waits until the recorded events satisfy the predicate, which is called with the recorder
  // locked and so must not call back into it; false after the deadline.
  bool wait_until(const std::function<bool(const std::vector<RecordedEvent>&)>& done,
                  std::chrono::milliseconds deadline = std::chrono::seconds(20)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return done(events_); });
  }

 private:
  void record(const std::string& name, const std::string& payload) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({name, payload});
    }
    changed_.notify_all();
  }

  // Guards events_; the sink may be called from several threads at once.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
  std::shared_ptr<AppCore> core_;
};

}  // namespace lumen::testing
