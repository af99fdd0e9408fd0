#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/shell/runtime.hpp"
#include "src/shell/shell_host.hpp"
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
  // The running shell's windows, tray and loop; set once by the shell before its setup
  // hook runs, none in tests that need no shell.
  std::shared_ptr<ShellHost> host;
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

  // The shell's window and tray operations; null when no shell runs. Main thread only.
  ShellHost* host() const { return core_->host.get(); }
  // The window with this label, none without a shell or without such a window.
  std::shared_ptr<Window> get_window(std::string_view label) const;
  // The command-line arguments as the shell read them; empty without a shell.
  std::vector<std::string> args() const;
  // Asks the shell to end its loop and the process with `code`; nothing without a shell.
  void request_exit(int code) const;

  // Serialises the payload and hands it to every listener of the event. Fails only for an
  // event name with a character other than letters, digits, '-', '/', ':' and '_'.
  std::expected<void, std::string> emit(std::string_view event, const nlohmann::ordered_json& payload) const;

 private:
  std::shared_ptr<AppCore> core_;
};

bool is_valid_event_name(std::string_view event);

}  // namespace lumen
