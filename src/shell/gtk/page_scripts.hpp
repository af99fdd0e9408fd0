#pragma once

#include <string_view>

namespace lumen::gtk {

// The shell's own scripts, injected at document start into the top frame of the app's own
// pages in window "main".
std::string_view ipc_bridge_script();
std::string_view window_controls_script();

}  // namespace lumen::gtk
