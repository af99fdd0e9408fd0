#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "src/shell/app_handle.hpp"
#include "src/shell/invocation.hpp"
#include "src/shell/window.hpp"

namespace lumen {

// The plugins the shell carries. A plugin's commands ("plugin:<name>|<command>") answer only
// when it is registered.
enum class PluginKind { dialog, notification, updater, process, autostart };

struct Plugin {
  PluginKind kind;
  // Start with the system: the arguments a start at sign-in carries.
  std::vector<std::string> launch_args;
};

using SetupHook = std::function<std::expected<void, std::string>(const AppHandle&)>;
using WindowEventListener = std::function<void(const AppHandle&, Window&, WindowEvent&)>;
// Runs once when the program ends in order (its loop ended, or a restart is about to replace
// it), on the main thread, before the process goes.
using ExitHook = std::function<void(const AppHandle&)>;
// Takes one call of the page; false when the command is unknown, leaving the call unanswered.
using InvokeHandler = std::function<bool(Invocation)>;

// Everything the host configures before the shell runs.
struct ShellBuilder {
  std::vector<Plugin> plugins;
  SetupHook setup;
  std::vector<WindowEventListener> window_listeners;
  InvokeHandler invoke;
  ExitHook before_exit;
  // The rejection of a command the invoke handler does not know.
  std::function<std::string(std::string_view)> unknown_command_text;
  // The rejection of a call whose argument `key` failed to decode, for `reason`.
  std::function<std::string(std::string_view key, std::string_view cmd, std::string_view reason)> invalid_args_text;

  ShellBuilder& plugin(Plugin added) {
    plugins.push_back(std::move(added));
    return *this;
  }
  ShellBuilder& on_setup(SetupHook hook) {
    setup = std::move(hook);
    return *this;
  }
  ShellBuilder& on_window_event(WindowEventListener listener) {
    window_listeners.push_back(std::move(listener));
    return *this;
  }
  ShellBuilder& on_exit(ExitHook hook) {
    before_exit = std::move(hook);
    return *this;
  }
  ShellBuilder& invoke_handler(InvokeHandler handler) {
    invoke = std::move(handler);
    return *this;
  }
};

}  // namespace lumen
