#pragma once

#include "src/shell/app_handle.hpp"
#include "src/shell/builder.hpp"

namespace lumen {

// Calls the setup hook; an error from it ends the process with "Failed to setup app: "
// and the error, exit code 101.
void run_setup_hook(const SetupHook& hook, const AppHandle& app);

}  // namespace lumen
