#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace lumen {

// "--automation" hands window "main" to WebKitWebDriver and lets the driving test answer the
// native dialogs. Release builds are compiled with LUMEN_NO_AUTOMATION: their binary has no
// such mode and takes the flag for an ordinary, ignored argument.
#ifdef LUMEN_NO_AUTOMATION
inline constexpr bool kAutomationBuilt = false;
#else
inline constexpr bool kAutomationBuilt = true;
#endif

inline bool automation_requested(const std::vector<std::string>& args) {
  return kAutomationBuilt && std::find(args.begin(), args.end(), "--automation") != args.end();
}

}  // namespace lumen
