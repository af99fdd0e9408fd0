// Records the events an application handle emits, from any thread, and lets a test wait for
// the ones that detached threads emit. A test may add its commands' answers to the same
// sequence, to check what the page would see first.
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
  std::string name;     // the event's name, or what the test called an entry it added
  std::string payload;  // compact JSON exactly as emitted
  nlohmann::json json() const { return nlohmann::json::parse(payload); }
};

class EventRecorder {
 public:
  // Adds an entry to the sequence; safe from any thread, and after the recorder is gone.
  using EntryWriter = std::function<void(std::string name, std::string payload)>;

  EventRecorder()
      : core_(std::make_shared<AppCore>(
            [log = log_](const std::string& name, const std::string& payload) { log->add(name, payload); }, 2)) {}

  AppHandle app() const { return AppHandle(core_); }
  // True once nothing but the recorder holds the application: every thread has let go.
  bool sole_owner() const { return core_.use_count() == 1; }

  EntryWriter entry_writer() const {
    return [log = log_](std::string name, std::string payload) { log->add(std::move(name), std::move(payload)); };
  }

  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(log_->mutex);
    return log_->entries;
  }
  std::vector<RecordedEvent> named(const std::string& name) const {
    std::vector<RecordedEvent> out;
    for (auto& event : events()) {
      if (event.name == name) out.push_back(event);
    }
    return out;
  }
  void clear() {
    std::lock_guard lock(log_->mutex);
    log_->entries.clear();
  }

  // Waits until the recorded entries satisfy the predicate, which is called with the recorder
  // locked and so must not call back into it; false after the deadline.
  bool wait_until(const std::function<bool(const std::vector<RecordedEvent>&)>& done,
                  std::chrono::milliseconds deadline = std::chrono::seconds(20)) const {
    std::unique_lock lock(log_->mutex);
    return log_->changed.wait_for(lock, deadline, [&] { return done(log_->entries); });
  }

 private:
  // Owned jointly with the sink, so that a thread reporting late never writes to freed memory.
  struct Log {
    void add(std::string name, std::string payload) {
      {
        std::lock_guard lock(mutex);
        entries.push_back({std::move(name), std::move(payload)});
      }
      changed.notify_all();
    }
    std::mutex mutex;  // guards entries; the sink may be called from several threads at once
    std::condition_variable changed;
    std::vector<RecordedEvent> entries;
  };

  std::shared_ptr<Log> log_ = std::make_shared<Log>();
  std::shared_ptr<AppCore> core_;
};

}  // namespace lumen::testing
