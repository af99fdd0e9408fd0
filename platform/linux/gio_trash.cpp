#include <gio/gio.h>

#include "platform/trash.hpp"

namespace lumen::platform {

std::expected<void, std::string> move_to_trash(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const gboolean trashed = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (trashed) return {};
  std::string text = error != nullptr && error->message != nullptr ? error->message : "Could not move to the trash";
  if (error != nullptr) g_error_free(error);
  return std::unexpected(text);
}

}  // namespace lumen::platform
