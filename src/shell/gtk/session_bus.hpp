#pragma once

namespace lumen::gtk {

// Whether a session bus can be reached without starting one: an address in the environment
// or the user's bus socket. Client libraries would otherwise try to launch a bus of their own.
bool has_session_bus();

}  // namespace lumen::gtk
