#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace lumen::gtk {

// In automation mode no dialog is shown: a window test cannot reach a native dialog, so it
// queues what the user would have chosen in the file this variable names, one JSON value a
// line, taken in order. A file chooser takes a path, a list of paths, or null for cancel; a
// message box takes the label of the pressed button, or null for closing it.
inline constexpr const char* kDialogAnswersVariable = "LUMEN_AUTOMATION_DIALOG_ANSWERS";

// Takes the first queued answer out of the file; fails when none is queued or it is not JSON.
std::expected<nlohmann::json, std::string> take_dialog_answer();

}  // namespace lumen::gtk
