#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/shell/tray.hpp"
#include "src/shell/window.hpp"

namespace lumen {

// What the running shell offers the host's hooks and handlers beyond states and events.
// Every operation is called on the main thread.
class ShellHost {
 public:
  virtual ~ShellHost() = default;

  // The command-line arguments, argument 0 (the program path) included.
  virtual std::vector<std::string> args() const = 0;
  // The window with this label, none when there is no such window.
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
  // The application context's default window icon, none when the context carries none.
  virtual std::optional<Icon> default_window_icon() const = 0;
  // Puts an icon into the notification area; the shell keeps it until the process ends.
  virtual std::expected<void, std::string> build_tray(TraySettings settings) = 0;
  // Whether a tray host (StatusNotifier or XEmbed) was there when the tray was built. Without
  // one the icon is not shown, and a hidden window could not be brought back or quit.
  virtual bool tray_host_present() const = 0;
  // Ends the event loop; the shell then runs the exit hook and ends the process with this code.
  virtual void request_exit(int code) = 0;
};

}  // namespace lumen
