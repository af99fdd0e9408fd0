#pragma once

#include <string_view>

#include "src/shell/invocation.hpp"

namespace lumen::gtk {

struct Shell;

// "plugin:dialog|open", "|save" and "|message": native file choosers and message boxes,
// answered when the user closes them. The window stays responsive meanwhile.
void dialog_command(Shell& shell, Invocation call, std::string_view name);

}  // namespace lumen::gtk
