#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/shell/runtime.hpp"
#include "src/shell/state_registry.hpp"

namespace lumen {

// Delivers one event (name, compact JSON payload) to every listener in every web view.
// Called from any thread; must not wait for the listeners.
using EventSink = std::function<void(const std::string& event, const std::string& payload_json)>;

// What the application handle reaches: the managed states, the async runtime and the event
// path. The shell builds one per process; tests build their own.
struct AppCore {
  explicit AppCore(EventSink sink = {}, std::size_t workers = Runtime::default_workers())
      : events(std::move(sink)), runtime(workers) {}

  StateRegistry states;
  EventSink events;
  Runtime runtime;
};

// The application handle: cheap to copy, usable on any thread, valid while the process runs.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  template <class T>
  std::shared_ptr<T> state() const {
    return core_->states.get<T>();
  }
  template <class T>
  bool manage(std::shared_ptr<T> value) const {
    return core_->states.manage<T>(std::move(value));
  }

  Runtime& runtime() const { return core_->runtime; }

  // Serialises the payload and hands it to every listener of the event. Fails only for an
  // event name with a character other than letters, digits, '-', '/', ':' and '_'.
  std::expected<void, std::string> emit(std::string_view event, const nlohmann::ordered_json& payload) const;

 private:
  std::shared_ptr<AppCore> core_;
};

bool is_valid_event_name(std::string_view event);

}  // namespace lumen
