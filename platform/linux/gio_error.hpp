#pragma once

#include <gio/gio.h>

#include <string>

namespace lumen::platform {

// Takes the error over (it may be null) and gives its message, or the fallback without one.
inline std::string take_error_text(GError* error, const char* fallback) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : fallback;
  if (error != nullptr) g_error_free(error);
  return text;
}

}  // namespace lumen::platform
