#pragma once

#include <string>
#include <vector>

#include "src/shell/builder.hpp"

namespace lumen {

// One running instance per user (per configuration folder), so two processes never write the
// state files side by side. When another instance runs, asks it to show its window (not for
// a start at sign-in, which stays out of sight) and answers true: this start should end.
// Without a configuration folder or a usable lock the start goes on unguarded.
bool handed_over_to_running_instance(const std::vector<std::string>& args);

// The setup hook, remembering the application so that show requests of later starts bring
// window "main" back.
SetupHook showing_window_on_request(SetupHook setup);

}  // namespace lumen
