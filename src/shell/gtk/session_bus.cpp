/*
 * Reports a reachable session bus when the environment names an address, or when an entry named
 * bus exists under the user's runtime directory. A filesystem error counts as no bus, because the
 * error_code overload does not throw.
 */
#include "src/shell/gtk/session_bus.hpp"

#include <cstdlib>
#include <filesystem>

namespace lumen::gtk {

bool has_session_bus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code error;
  return runtime != nullptr && *runtime != '\0' && std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}

}  // namespace lumen::gtk
