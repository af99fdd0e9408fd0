#pragma once

#include <expected>
#include <string>
#include <vector>

#include "config/app_context.hpp"
#include "src/shell/builder.hpp"

namespace lumen::gtk {

// Builds the application from the context and runs the event loop on the calling thread:
// creates window "main", calls the setup hook once, shows the window unless the hook hid it,
// and runs until an exit is requested, then ends the process with the requested code. A
// failure before the loop starts comes back as an error; a failing setup hook is fatal.
// With "--automation" among the arguments (not in release builds), WebKitWebDriver may drive
// window "main" and the test answers its dialogs.
std::expected<void, std::string> run_app(ShellBuilder builder, config::AppContext context,
                                         std::vector<std::string> args);

}  // namespace lumen::gtk
