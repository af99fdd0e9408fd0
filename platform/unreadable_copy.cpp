/*
 * Saves the bytes under the path plus ".unreadable-" and the current Unix seconds, using
 * write_file_atomic; two calls in the same second produce the same name.
 */
#include "platform/unreadable_copy.hpp"

#include <chrono>

#include "platform/atomic_file.hpp"

namespace lumen::platform {

std::expected<void, std::string> keep_unreadable_copy(const std::filesystem::path& path, std::string_view bytes) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::filesystem::path copy = path;
  copy += ".unreadable-" + std::to_string(seconds);
  return write_file_atomic(copy, bytes);
}

}  // namespace lumen::platform
