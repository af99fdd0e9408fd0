#pragma once

#include <string>

namespace lumen {

// The application version, e.g. "1.1.7"; fixed when the program is built.
std::string app_version();

// "v" + version + " · " + the short commit id + " (" + the build date as YYYY-MM-DD + ")".
std::string app_build_text();

}  // namespace lumen
