/*
 * Calls the optional setup hook and ends the process when the hook returns an error.
 */
#include "src/shell/setup_hook.hpp"

#include "src/shell/fatal.hpp"

namespace lumen {

void run_setup_hook(const SetupHook& hook, const AppHandle& app) {
  if (!hook) return;
  auto outcome = hook(app);
  if (!outcome) fatal_exit("Failed to setup app: " + outcome.error());
}

}  // namespace lumen
