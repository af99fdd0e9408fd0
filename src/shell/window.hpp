#pragma once

#include <expected>
#include <string>

namespace lumen {

// The outcome of one window operation: nothing, or the shell's description of the failure.
using WindowOutcome = std::expected<void, std::string>;

// A window of the shell as the host's handlers see it. The GTK shell implements it; tests
// drive the handlers with their own.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual WindowOutcome hide() = 0;
  virtual WindowOutcome show() = 0;
  virtual WindowOutcome unminimize() = 0;
  virtual WindowOutcome set_focus() = 0;
};

// One event of a window. A close request goes ahead unless a listener prevents it.
struct WindowEvent {
  enum class Kind { close_requested, focused, unfocused, resized, moved, destroyed };

  Kind kind;
  bool close_prevented = false;

  void prevent_close() { close_prevented = true; }
};

}  // namespace lumen
