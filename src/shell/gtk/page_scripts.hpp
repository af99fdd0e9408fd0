#pragma once

#include <string_view>

namespace lumen::gtk {

// The shell's own scripts, injected into the top frame of window "main" at document start.
std::string_view ipc_bridge_script();
std::string_view window_controls_script();

}  // namespace lumen::gtk
